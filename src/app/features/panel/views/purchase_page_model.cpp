/*
 * Drives the shop page: it turns the loaded plans into cards, keeps a banner for an unpaid order,
 * and leads a tap to the purchase sheet or to the payment dialog. Both constructors use attach()
 * to bind the shared plan state and register the page's callbacks, which the destructor clears.
 * Loading the plans is followed by a banner look-up. A tap on the banner first tries to recover a
 * store purchase and asks for payment methods only when none is recovered. Taps work on copies of
 * the plan or order, since the state behind them can change during a wait.
 */
#include "features/panel/views/purchase_page_model.h"

#include "core/async/stream_error.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/message_area.h"
#include "features/app/router/router_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/service/post_payment_updater.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/panel/views/payment_web/payment_web_openers.h"
#include "features/panel/views/purchase_details_view_model.h"
#include "features/panel/views/screen_handles.h"

#include <QQuickItem>

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

Logger& purchasePageLog()
{
    return Logger::get(QStringLiteral("PurchasePage"));
}

// The load as a task with a value, for a result callback.
QCoro::Task<bool> loaded(QCoro::Task<> load)
{
    co_await std::move(load);
    co_return true;
}

// A plain function that gets the screen and container as arguments, so the global callback holds
// no pointer to the page.
void storePurchaseSuccess(const ScreenHandle& context, ProviderContainer& page, const QString& tradeNo)
{
    PostPaymentUpdater::instance(page)._handleGooglePlayPaymentSuccess(context, page, tradeNo);
}

} // namespace

PurchasePageModel::PurchasePageModel(QObject* parent)
    : ViewModel(parent)
{
    attach();
}

PurchasePageModel::PurchasePageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    attach();
}

void PurchasePageModel::attach()
{
    bind(m_state, purchaseViewModelProvider, &PurchasePageModel::plansChanged);
    // A language switch shows the plans' names and descriptions in the new language.
    listen(localePreferencesProvider, [this](const AppLocale&) { emit plansChanged(); });
    // Without a container there is no updater to register with, and the destructor skips its part
    // by the same test.
    if (!hasContainer())
        return;
    InAppPurchaseService::setGlobalGooglePlaySuccessCallback(&storePurchaseSuccess);
    const LifetimeToken alive = lifetime();
    // The updater keeps this callback outside the page, so the token is tested before the page is
    // touched.
    PostPaymentUpdater::instance(container()).setPageCallback(PostPaymentUpdater::Page::shop, [this, alive] {
        if (alive)
            refreshBanner();
    });
}

PurchasePageModel::~PurchasePageModel()
{
    if (!hasContainer())
        return;
    // Empty callbacks replace those set in attach(), which belong to a page that is going away.
    InAppPurchaseService::setGlobalGooglePlaySuccessCallback({});
    PostPaymentUpdater::instance(container()).setPageCallback(PostPaymentUpdater::Page::shop, {});
}

ScreenHandle PurchasePageModel::screen() const
{
    return shownScreen(container(), lifetime());
}

QVariantList PurchasePageModel::plans() const
{
    AppLocale locale = AppLocale::en;
    try {
        locale = container().read(localePreferencesProvider);
    } catch (...) {
        purchasePageLog().debug(QStringLiteral("locale not read, English names shown"), ErrorInfo::current());
    }
    QVariantList cards;
    for (const Plan& plan : m_state.plans) {
        // Can be null; the card then carries an invalid price instead of 0, which would read as
        // free.
        const PlanPeriod* headline = headlinePeriod(plan);
        // A description that is missing or only white space becomes an empty string, so the card
        // has one case to test; other text keeps its spacing.
        const std::optional<QString> content = plan.getLocalizedContent(locale);
        cards.append(QVariantMap{
            {u"name"_qs, plan.getLocalizedName(locale)},
            {u"price"_qs, headline ? QVariant((plan.*headline->price).value()) : QVariant()},
            {u"period"_qs, headlinePeriodSuffix(plan)},
            {u"content"_qs, content && !content->trimmed().isEmpty() ? *content : QString()},
        });
    }
    return cards;
}

QString PurchasePageModel::bannerOrderNumber() const
{
    // The translated line holds the placeholder {orderNo}, which becomes empty text when there is
    // no banner or no trade number.
    QString line = textByKey(u"order.unpaidOrder.orderNumber"_qs);
    return line.replace(u"{orderNo}"_qs, m_banner ? m_banner->tradeNo.value_or(QString()) : QString());
}

void PurchasePageModel::fetchPlans()
{
    // The banner look-up hangs on the load's result callback, and loaded() supplies the value that
    // callback needs.
    run(loaded(container().notifier(purchaseViewModelProvider).fetchPlans()),
        [this](bool) { refreshBanner(); });
}

void PurchasePageModel::refreshBanner()
{
    run(findUnpaidOrder(), [this](std::optional<UnpaidOrder> found) {
        // Stays empty when no unpaid order is found, which removes a banner shown before.
        std::optional<Order> order;
        if (found) {
            order = found->order;
            // Stored before the comparison below, so a tap uses the newest token even when the
            // order is the same.
            m_bannerToken = found->token;
        }
        // An unchanged order sends no signal, so the banner isn't rebuilt at each refresh.
        if (order == m_banner)
            return;
        m_banner = std::move(order);
        emit bannerChanged();
    });
}

void PurchasePageModel::openPurchase(int index, QQuickItem* context)
{
    // The index comes from the view and may no longer fit the list.
    if (index < 0 || index >= m_state.plans.size())
        return;
    run(openPurchaseNow(m_state.plans.at(index), QPointer<QQuickItem>(context)));
}

QCoro::Task<> PurchasePageModel::openPurchaseNow(Plan plan, QPointer<QQuickItem> context)
{
    const LifetimeToken alive = lifetime();
    const ScreenHandle shown = screen();
    GlobalLoadingManager::show(context);
    std::optional<QString> token;
    try {
        // The token only shows that the user is logged in; it isn't passed on. A failed read
        // leaves it empty and ends in the same message as a missing one.
        token = co_await getToken();
    } catch (...) {
        purchasePageLog().warning(
            QStringLiteral("token not read: [%1]").arg(zindle::errorText(std::current_exception())));
    }
    // Hidden before the lifetime test, because otherwise the loading display would stay after the
    // page has gone.
    GlobalLoadingManager::hide();
    if (!alive)
        co_return;
    if (!token) {
        shown.showMessage(textByKey(u"userInfo.noAccessToken"_qs), MessageTone::error,
                          MessageArea::defaultDuration, u"errorCircle"_qs);
        co_return;
    }
    emit purchaseRequested(QVariant::fromValue(plan));
}

PaymentMethodsRequest PurchasePageModel::bannerPaymentRequest(const Order& order, Json methods)
{
    PaymentMethodsRequest request;
    request.tradeNo = order.tradeNo.value_or(QString());
    // Anything but an array becomes an empty one, so the dialog gets the same type each time.
    request.paymentMethods = methods.is_array() ? std::move(methods) : Json::array();
    // The order's total is in cents: 1999 becomes 19.99, and a missing total becomes 0.
    request.totalAmount = order.totalAmount.value_or(0) / 100.0;
    request.period = order.period;
    request.closeParentSheet = true;
    return request;
}

QCoro::Task<bool> PurchasePageModel::recoverStorePurchase(ScreenHandle screen, ProviderContainer* container)
{
    try {
        QList<QVariantMap> records
            = co_await InAppPurchaseService::instance(screen, *container).recoverUnverifiedOrders();
        for (const QVariantMap& record : records) {
            // One recovered record is enough: the user is told once and the remaining records
            // aren't looked at.
            if (record.value(u"status"_qs).toString() == QLatin1String("recovered")) {
                screen.showMessage(textByKey(u"payments.inAppPurchase.recoveredRefreshing"_qs),
                                   MessageTone::notice, MessageArea::defaultDuration, u"checkCircle"_qs);
                co_return true;
            }
        }
    } catch (...) {
        purchasePageLog().debug(
            QStringLiteral("store recovery failed: [%1]").arg(zindle::errorText(std::current_exception())));
    }
    // A failed recovery counts as nothing recovered, so the tap goes on to the normal payment.
    co_return false;
}

QCoro::Task<std::optional<PaymentMethodsRequest>>
PurchasePageModel::unpaidOrderPayment(ScreenHandle screen, QPointer<QQuickItem> context, Order order,
                                      QString token)
{
    GlobalLoadingManager::show(context, textByKey(u"purchase.processingPayment"_qs));
    QString failure;
    try {
        PurchaseService purchases;
        Json methods = co_await purchases.getPaymentMethods(token);
        // The loading display is hidden on this path and again after the catch, so neither outcome
        // leaves it on screen.
        GlobalLoadingManager::hide();
        co_return bannerPaymentRequest(order, std::move(methods));
    } catch (...) {
        failure = zindle::errorText(std::current_exception());
    }
    GlobalLoadingManager::hide();
    screen.showMessage(textByKey(u"payments.inAppPurchase.paymentError"_qs, {{u"error"_qs, failure}}),
                       MessageTone::error, MessageArea::defaultDuration, u"errorCircle"_qs);
    // The user has seen the error by now, so an empty result tells the caller to stop without a
    // message.
    co_return std::nullopt;
}

void PurchasePageModel::bannerTapped(QQuickItem* context)
{
    if (!m_banner || !payableFromBanner(*m_banner))
        return;
    // Order and token are passed as copies, since a banner refresh can replace both members during
    // the wait.
    run(bannerTappedNow(*m_banner, m_bannerToken, QPointer<QQuickItem>(context)));
}

QCoro::Task<> PurchasePageModel::bannerTappedNow(Order order, QString token, QPointer<QQuickItem> context)
{
    const LifetimeToken alive = lifetime();
    const ScreenHandle shown = screen();
    // The payment callbacks below may run after the page is gone, so they capture this pointer and
    // not the page.
    ProviderContainer* owner = &container();
    const bool recovered = co_await recoverStorePurchase(shown, owner);
    if (!alive)
        co_return;
    if (recovered) {
        // The recovered purchase may have settled the order, so the banner is looked up again and
        // no dialog opens.
        refreshBanner();
        co_return;
    }
    std::optional<PaymentMethodsRequest> request = co_await unpaidOrderPayment(shown, context, order, token);
    // The page, the request and the item to show it over must all still be there after the wait.
    if (!alive || !request || !context)
        co_return;
    // Copied out first, because both callbacks need it and the request itself is moved into the
    // dialog.
    const QString tradeNo = request->tradeNo;
    request->onPaymentSuccess = [owner, tradeNo](const ScreenHandle& surface) {
        PostPaymentUpdater::instance(*owner)._handleGooglePlayPaymentSuccess(surface, *owner, tradeNo);
    };
    request->onWebPagePayment = [owner, shown, tradeNo](const QString& url) {
        PaymentWebOpeners::_launchWebViewPayment(*owner, shown, url, tradeNo);
    };
    showPaymentMethodsDialog(context, *owner, std::move(*request));
}

void PurchasePageModel::openOrders()
{
    run(container().read(routerProvider)->push(u"/order"_qs));
}

} // namespace zindle
