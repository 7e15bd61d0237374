/*
 * Runs the purchase sheet of one plan: a billing period sets the price, a coupon check turns into
 * a discount on it, and subscribing prepares an order whose payment methods go to a dialog. Each
 * change of selection passes through setSelectedPrice, which checks an applied coupon again or
 * drops it, so the discount follows the price. Coupon failures travel as exception text and end as
 * a message key that is translated when read. The coroutines that write members take a lifetime
 * token before they suspend and test it afterwards, because the sheet can close while the panel
 * answers.
 */
#include "features/panel/views/purchase_details_view_model.h"

#include "core/async/stream_error.h"
#include "core/async/timer_source.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/message_area.h"
#include "features/panel/data/coupon_service.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/service/payment_flow.h"
#include "features/panel/views/components/dialog/payment_methods_dialog.h"
#include "features/panel/views/payment_web/payment_web_openers.h"
#include "features/panel/views/purchase_view_model.h"
#include "features/panel/views/screen_handles.h"

#include <QQuickItem>
#include <cmath>

namespace zindle {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

Logger& purchaseDetailsLog()
{
    return Logger::get(QStringLiteral("PurchaseDetailsViewModel"));
}

QString t(const QString& key)
{
    return textByKey(key);
}

// The panel's coupon refusals, each with the key it shows as.
struct KnownMessage
{
    // The same refusal in Simplified Chinese, English and Traditional Chinese.
    QStringList texts;
    // The last part of a text key: couponMessage() puts "payments.coupon." in front of it.
    const char* key;
};

// Compared with the whole text, so case and wording must match; _mapErrorToKey() tries these
// before the fragments below.
const QList<KnownMessage>& exactMessages()
{
    static const QList<KnownMessage> table{
        {{u"优惠券不能为空"_qs, u"Coupon cannot be empty"_qs, u"優惠券不能為空"_qs}, "empty"},
        {{u"优惠券无效"_qs, u"Invalid coupon"_qs, u"無效優惠券"_qs}, "invalid"},
        {{u"优惠券已无可用次数"_qs, u"This coupon is no longer available"_qs, u"此優惠券不再可用"_qs},
         "noAvailable"},
        {{u"优惠券还未到可用时间"_qs, u"This coupon has not yet started"_qs, u"此優惠券尚未開始"_qs},
         "notStarted"},
        {{u"优惠券已过期"_qs, u"This coupon has expired"_qs, u"此優惠券已過期"_qs}, "expired"},
        {{u"该订阅无法使用此优惠码"_qs, u"The coupon code cannot be used for this subscription"_qs,
          u"此優惠券代碼不能用於此訂閱"_qs},
         "cannotUseForSubscription"},
        {{u"此优惠券无法用于该付款周期"_qs, u"The coupon code cannot be used for this period"_qs,
          u"此優惠券代碼不能用於此期間"_qs},
         "cannotUseForPeriod"},
        {{u"优惠券使用失败"_qs, u"Coupon failed"_qs, u"優惠券失敗"_qs}, "failed"},
    };
    return table;
}

// Tested in this order against the text's substrings.
const QList<KnownMessage>& containedMessages()
{
    // Shorter fragments recognise a refusal wrapped in other words: "Sorry, coupon expired" equals
    // no exact text but contains "expired".
    static const QList<KnownMessage> table{
        {{u"不能为空"_qs, u"cannot be empty"_qs, u"不能為空"_qs}, "empty"},
        {{u"无可用次数"_qs, u"no longer available"_qs, u"不再可用"_qs}, "noAvailable"},
        {{u"还未到可用时间"_qs, u"has not yet started"_qs, u"尚未開始"_qs}, "notStarted"},
        {{u"已过期"_qs, u"expired"_qs, u"已過期"_qs}, "expired"},
        {{u"无法使用此优惠码"_qs, u"cannot be used for this subscription"_qs, u"不能用於此訂閱"_qs},
         "cannotUseForSubscription"},
        {{u"无法用于该付款周期"_qs, u"cannot be used for this period"_qs, u"不能用於此期間"_qs},
         "cannotUseForPeriod"},
    };
    return table;
}

// Texts that are keys already, such as the "notLoggedIn" and "unsupportedType" thrown in this
// code; _mapErrorToKey() returns them unchanged. A new thrown key has to be listed here, or it
// falls through to "invalid".
const QStringList& failureKeys()
{
    static const QStringList keys{u"enterCode"_qs,
                                  u"selectPlanFirst"_qs,
                                  u"notLoggedIn"_qs,
                                  u"invalid"_qs,
                                  u"unsupportedType"_qs,
                                  u"empty"_qs,
                                  u"noAvailable"_qs,
                                  u"notStarted"_qs,
                                  u"expired"_qs,
                                  u"cannotUseForSubscription"_qs,
                                  u"cannotUseForPeriod"_qs,
                                  u"failed"_qs};
    return keys;
}

// Two decimals, as the amount is shown and charged.
double roundedToCents(double amount)
{
    // Rounding goes through the decimal text, so the number equals what two decimals show: 3.14159
    // becomes "3.14" and then 3.14.
    return QString::number(amount, 'f', 2).toDouble();
}

// Takes its arguments by value, since they must outlive the suspensions below. Each failure leaves
// as an exception, which verifyCouponNow() turns into a message.
QCoro::Task<double> checkCoupon(QString code, qint64 planId, double price)
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        throw std::runtime_error("notLoggedIn");
    CouponService coupons;
    const Json answer = co_await coupons.checkCoupon(code, *token, planId);
    co_return PurchaseDetailsViewModel::couponDiscount(answer, price);
}

} // namespace

PurchaseDetailsViewModel::PurchaseDetailsViewModel(QObject* parent)
    : ViewModel(parent)
{
    // The plan's name depends on the language, so a switch announces the plan again and planName
    // is read anew.
    listen(localePreferencesProvider, [this](const AppLocale&) { emit planChanged(); });
}

PurchaseDetailsViewModel::PurchaseDetailsViewModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    listen(localePreferencesProvider, [this](const AppLocale&) { emit planChanged(); });
}

void PurchaseDetailsViewModel::setPlan(const Plan& plan)
{
    m_plan = plan;
    // Two signals are needed: planName listens to planChanged, the period rows to changed. The
    // selection stays as it was until selectDefault() or selectPeriod() runs.
    emit planChanged();
    notify();
}

void PurchaseDetailsViewModel::setPlanValue(const QVariant& plan)
{
    // Any other value, such as undefined from a binding, leaves the present plan in place.
    if (plan.canConvert<Plan>())
        setPlan(plan.value<Plan>());
}

QString PurchaseDetailsViewModel::planName() const
{
    // English stands in when there is no container or the locale can't be read, so the getter
    // still answers a name.
    AppLocale locale = AppLocale::en;
    if (hasContainer()) {
        try {
            locale = container().read(localePreferencesProvider);
        } catch (...) {
            purchaseDetailsLog().debug(QStringLiteral("locale not read, English names shown"),
                                       ErrorInfo::current());
        }
    }
    return m_plan.getLocalizedName(locale);
}

QVariantList PurchaseDetailsViewModel::rows() const
{
    QVariantList rows;
    for (const PlanPeriod& period : planPeriods) {
        // period.price is a pointer to a member of Plan, so this one loop reads each period's own
        // price field. An empty price means the period is not offered, while a price of 0 still
        // gets a row.
        const std::optional<double> price = m_plan.*period.price;
        if (!price)
            continue;
        const QString key = QString::fromLatin1(period.key);
        rows.append(QVariantMap{{u"key"_qs, key},
                                {u"label"_qs, t(QString::fromLatin1(period.labelKey))},
                                {u"price"_qs, *price},
                                {u"selected"_qs, m_selectedPeriod == key}});
    }
    return rows;
}

QVariant PurchaseDetailsViewModel::amountToPay() const
{
    // An invalid QVariant keeps "nothing selected" apart from a real amount of 0.
    if (!m_selectedPrice)
        return {};
    // After a switch to a cheaper period the old discount stands until the new check answers: 30
    // off a price of 10 would be -20, and the lower bound makes it 0.
    return std::max(0.0, *m_selectedPrice - m_discountAmount.value_or(0.0));
}

void PurchaseDetailsViewModel::setCouponText(const QString& text)
{
    // Writing the same text back must neither signal nor wipe the message that belongs to it.
    if (text == m_couponText)
        return;
    m_couponText = text;
    emit couponTextChanged();
    clearCouponMessage();
}

QString PurchaseDetailsViewModel::couponMessage() const
{
    if (!m_couponMessageKey)
        return {};
    // Only the key is stored, so "expired" is looked up as "payments.coupon.expired" at each read.
    return t(u"payments.coupon."_qs + *m_couponMessageKey);
}

bool PurchaseDetailsViewModel::canSubscribe() const
{
    // A running coupon check blocks subscribing, because its answer decides which code the order
    // carries.
    return !m_submitting && m_selectedPrice && m_selectedPeriod && m_verifying == 0;
}

std::optional<double> PurchaseDetailsViewModel::findCheapestPrice(const Plan& plan)
{
    std::optional<double> cheapest;
    for (const PlanPeriod& period : planPeriods) {
        const std::optional<double> price = plan.*period.price;
        // The strict comparison keeps the first of equal prices, and the first price found is
        // taken whatever it is.
        if (price && (!cheapest || *price < *cheapest))
            cheapest = price;
    }
    return cheapest;
}

std::optional<QString> PurchaseDetailsViewModel::findCheapestPeriod(const Plan& plan,
                                                                    std::optional<double> price)
{
    if (!price)
        return std::nullopt;
    // Comparing doubles exactly works because selectDefault() passes a price copied from this same
    // plan. A period without a price is an empty optional and can't equal the one sought.
    for (const PlanPeriod& period : planPeriods)
        if (plan.*period.price == price)
            return QString::fromLatin1(period.key);
    return std::nullopt;
}

void PurchaseDetailsViewModel::selectDefault()
{
    // A plan without any price gives two empty values, which clears the selection and leaves
    // canSubscribe() false.
    const std::optional<double> price = findCheapestPrice(m_plan);
    setSelectedPrice(price, findCheapestPeriod(m_plan, price));
}

void PurchaseDetailsViewModel::selectPeriod(const QString& key)
{
    // An unknown key, or one of a period without a price, changes nothing.
    for (const PlanPeriod& period : planPeriods)
        if (key == QLatin1String(period.key) && m_plan.*period.price)
            setSelectedPrice(m_plan.*period.price, key);
}

void PurchaseDetailsViewModel::setSelectedPrice(std::optional<double> price, std::optional<QString> key)
{
    // Price and period are stored before the check starts, since verifyCouponNow() reads both.
    m_selectedPrice = price;
    m_selectedPeriod = std::move(key);
    // A percentage has to be worked out again for the new price: 20 percent is 2.00 on 10 but
    // 20.00 on 100. The check uses the text now in the field, not the code applied before.
    if (m_appliedCouponCode && !m_couponText.isEmpty()) {
        verifyCoupon();
    } else {
        // Without an applied code or any text in the field, no discount may carry over to the new
        // price.
        m_appliedCouponCode.reset();
        m_discountAmount.reset();
        m_couponVerified = false;
    }
    notify();
}

void PurchaseDetailsViewModel::clearCouponMessage()
{
    if (!m_couponMessageKey)
        return;
    m_couponMessageKey.reset();
    notify();
}

void PurchaseDetailsViewModel::verifyCoupon()
{
    run(verifyCouponNow());
}

double PurchaseDetailsViewModel::couponDiscount(const Json& answer, double price)
{
    // An answer without "data" is a refusal. Its "message" is thrown as it stands when it is a
    // string, for _mapErrorToKey() to recognise; otherwise the text is "invalid".
    if (!answer.is_object() || !answer.contains("data")) {
        const Json message = answer.is_object() ? answer.value("message", Json()) : Json();
        throw std::runtime_error(message.is_string() ? message.get<std::string>() : std::string("invalid"));
    }
    const Json& data = answer["data"];
    // The types are tested before get() reads them, so a malformed answer fails as "invalid" and
    // not with the JSON library's own error text.
    if (!data.is_object() || !data.contains("type") || !data["type"].is_number_integer()
        || !data.contains("value") || !data["value"].is_number())
        throw std::runtime_error("invalid");
    const qint64 type = data["type"].get<qint64>();
    const double value = data["value"].get<double>();
    double discount = 0;
    // Type 1 is a fixed amount: 250 takes off 2.50.
    if (type == 1)
        discount = value / 100.0; // cents, like every amount of the panel
    else if (type == 2)
        discount = roundedToCents(price * value / 100.0);
    else
        throw std::runtime_error("unsupportedType");
    // A negative discount would raise the price, and a non-finite one would spoil each sum made
    // with it.
    if (!std::isfinite(discount) || discount < 0)
        throw std::runtime_error("invalid");
    // A fixed 15 off a price of 10 counts as 10, so the discount never exceeds the price.
    return std::min(discount, price);
}

QCoro::Task<> PurchaseDetailsViewModel::verifyCouponNow()
{
    const QString code = m_couponText.trimmed();
    if (code.isEmpty()) {
        // An empty code and a missing selection are answered here, without asking the panel.
        m_couponMessageKey = u"enterCode"_qs;
        m_couponVerified = false;
        notify();
        co_return;
    }
    if (!m_selectedPrice || !m_selectedPeriod) {
        m_couponMessageKey = u"selectPlanFirst"_qs;
        m_couponVerified = false;
        notify();
        co_return;
    }
    // A counter and not a flag, because a change of period can start a second check while the
    // first still runs; isVerifyingCoupon() turns false when the last one ends.
    ++m_verifying;
    m_couponMessageKey.reset();
    notify();
    const LifetimeToken alive = lifetime();
    std::optional<double> discount;
    // The catch block only keeps the text, so that members are written after the lifetime test
    // below.
    QString failure;
    try {
        discount = co_await checkCoupon(code, m_plan.id, *m_selectedPrice);
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    if (!alive)
        co_return;
    if (discount) {
        m_discountAmount = discount;
        m_couponVerified = true;
        // The trimmed code as it was checked; handleSubscribe() sends this one with the order,
        // whatever the field holds by then.
        m_appliedCouponCode = code;
        m_couponMessageKey = u"success"_qs;
    } else {
        // Without the prefix the text can match a table entry whole: "Exception: Invalid coupon"
        // becomes "Invalid coupon" and gives "invalid".
        m_couponMessageKey = _mapErrorToKey(failure.replace(u"Exception: "_qs, QString()));
        m_couponVerified = false;
        // A refusal also takes away a coupon applied earlier, so amountToPay() returns to the full
        // price.
        m_appliedCouponCode.reset();
        m_discountAmount.reset();
    }
    --m_verifying;
    notify();
}

QString PurchaseDetailsViewModel::_mapErrorToKey(const QString& text)
{
    // From strict to loose: a ready key, then a whole known text, then a known fragment. A text
    // that matches nothing is shown as "invalid".
    if (failureKeys().contains(text))
        return text;
    for (const KnownMessage& known : exactMessages())
        if (known.texts.contains(text))
            return QString::fromLatin1(known.key);
    for (const KnownMessage& known : containedMessages())
        for (const QString& part : known.texts)
            if (text.contains(part))
                return QString::fromLatin1(known.key);
    return u"invalid"_qs;
}

QCoro::Task<PreparedOrder> PurchaseDetailsViewModel::prepareOrder(qint64 planId, QString period,
                                                                  std::optional<QString> couponCode)
{
    // Starts with an empty method list and no trade number, which callers read as failure, so the
    // early returns below need no error of their own.
    PreparedOrder prepared;
    try {
        // This static coroutine works on copied arguments and touches no view model, so it can
        // finish after the sheet has closed.
        const std::optional<QString> token = co_await getToken();
        if (!token)
            co_return prepared;
        OrderService orders;
        PurchaseService purchases;
        const QList<Order> list = co_await orders.fetchUserOrders(*token);
        const bool withCoupon = couponCode && !couponCode->isEmpty();
        // A new order carries an applied coupon: an existing one would drop it.
        if (!withCoupon) {
            for (const Order& order : list) {
                if (order.status == Order::unpaid && order.planId == planId && order.period == period
                    && order.tradeNo) {
                    // The trade number is set before the methods are fetched. If that fetch
                    // throws, the number stays and the emptied list marks the failure.
                    prepared.tradeNo = order.tradeNo;
                    Json methods = co_await purchases.getPaymentMethods(*token);
                    prepared.paymentMethods = std::move(methods);
                    co_return prepared;
                }
            }
        }
        // Set once a cancellation has succeeded; without one there is nothing to wait for before
        // ordering.
        bool cancelled = false;
        for (const Order& order : list) {
            if (order.status != Order::unpaid || !order.tradeNo)
                continue;
            // The user may be paying it in the browser right now.
            if (PaymentFlow::isRunning(*order.tradeNo))
                continue;
            // Each order has its own try block, so one refused cancellation stops neither the
            // others nor the new order.
            try {
                co_await orders.cancelOrder(*order.tradeNo, *token);
                cancelled = true;
            } catch (const std::exception& e) {
                purchaseDetailsLog().debug(QStringLiteral("order [%1] not cancelled: [%2]")
                                               .arg(*order.tradeNo, QString::fromUtf8(e.what())));
            }
        }
        // The panel processes cancellations before it takes a new order.
        if (cancelled)
            co_await sleep(2s);
        const std::optional<QString> tradeNo
            = co_await purchases.createOrder(planId, period, *token, couponCode);
        if (!tradeNo)
            co_return prepared;
        prepared.tradeNo = tradeNo;
        Json methods = co_await purchases.getPaymentMethods(*token);
        prepared.paymentMethods = std::move(methods);
    } catch (const std::exception& e) {
        purchaseDetailsLog().debug(
            QStringLiteral("order not prepared: [%1]").arg(QString::fromUtf8(e.what())));
        prepared.paymentMethods = Json::array();
    }
    co_return prepared;
}

QCoro::Task<Json> PurchaseDetailsViewModel::handleSubscribe()
{
    // The sheet can close while the order is prepared: the trade number is then not stored, but
    // the methods still go to the caller.
    const LifetimeToken alive = lifetime();
    const PreparedOrder prepared
        = co_await prepareOrder(m_plan.id, m_selectedPeriod.value_or(QString()), m_appliedCouponCode);
    if (alive)
        m_tradeNo = prepared.tradeNo;
    co_return prepared.paymentMethods;
}

void PurchaseDetailsViewModel::subscribe(QQuickItem* context)
{
    // Ignores a second tap while the first is at work, which could otherwise create another order.
    if (m_submitting)
        return;
    // QPointer becomes null if the item is destroyed during the wait.
    run(subscribeNow(QPointer<QQuickItem>(context)));
}

QCoro::Task<> PurchaseDetailsViewModel::subscribeNow(QPointer<QQuickItem> context)
{
    const ScreenHandle screen = shownScreen(container(), lifetime());
    const LifetimeToken alive = lifetime();
    // Set before the first suspension, so that subscribe() and canSubscribe() see it at once.
    m_submitting = true;
    notify();
    if (!m_selectedPrice || !m_selectedPeriod) {
        screen.showMessage(t(u"payments.noSuchPlan"_qs), MessageTone::error, MessageArea::defaultDuration,
                           u"errorCircle"_qs);
        m_submitting = false;
        notify();
        co_return;
    }
    // Copied now because the selection can change during the wait, and the dialog has to show what
    // was ordered.
    const double price = *m_selectedPrice;
    const QString period = *m_selectedPeriod;
    QString failure;
    try {
        const Json methods = co_await handleSubscribe();
        if (!alive)
            co_return;
        // Methods without a trade number, or the reverse, can't be paid, so both must be there.
        const bool noMethods = !methods.is_array() || methods.empty();
        if (noMethods || !m_tradeNo) {
            screen.showMessage(t(u"purchase.addSubscriptionError"_qs), MessageTone::error,
                               MessageArea::defaultDuration, u"errorCircle"_qs);
        } else {
            emit orderReady();
            // Handlers of orderReady run first and may close the sheet or destroy the item, so
            // both are tested again.
            if (alive && context) {
                PaymentMethodsRequest request;
                request.tradeNo = *m_tradeNo;
                request.paymentMethods = methods;
                // The full price: the coupon travels with the order.
                request.totalAmount = price;
                request.period = period;
                request.closeParentSheet = true;
                // This sheet is a popup of its own, not a route the router could close.
                request.closeParent = [this, alive] {
                    if (alive)
                        emit sheetCloseRequested();
                };
                // Captures the container and a copy of the screen handle but not this view model,
                // so it doesn't depend on the sheet, which may be closed by then. The container
                // has to outlive the dialog.
                request.onWebPagePayment = [ref = &container(), screen](const QString& url) {
                    PaymentWebOpeners::_launchWebViewPaymentWithCallback(*ref, screen, url);
                };
                showPaymentMethodsDialog(context, container(), std::move(request));
            }
        }
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    if (!alive)
        co_return;
    if (!failure.isEmpty())
        screen.showMessage(t(u"purchase.addSubscriptionError"_qs) + u' ' + failure, MessageTone::error,
                           MessageArea::defaultDuration, u"errorCircle"_qs);
    // Success, missing methods and exceptions all meet here, so the button works again while the
    // sheet exists.
    m_submitting = false;
    notify();
}

} // namespace zindle
