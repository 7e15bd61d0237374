/*
 * Loads the signed-in user's orders, turns them into card maps for QML and runs the cancel and pay
 * actions. The static coroutines make the panel calls and turn failures into text or messages; the
 * member functions start them and take the results back. A fetch result counts only if
 * m_generation has not moved on since it began. For a payment, the methods are loaded first, then
 * the request gets its actions and the sheet opens. A reported payment goes to PostPaymentUpdater,
 * and the page callback set in start() brings control back to refresh().
 */
#include "features/panel/views/order/order_page_model.h"

#include "core/async/uncaught_error.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "core/utils/text_clipboard.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/model/panel_exception.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/currency_formatter.h"
#include "features/panel/service/in_app_purchase_service.h"
#include "features/panel/service/post_payment_updater.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/panel/views/payment_web/payment_web_openers.h"
#include "features/panel/views/screen_handles.h"

#include <QDateTime>
#include <QDebug>
#include <QQuickItem>

namespace zindle {

namespace {

QString orderText(const char* key)
{
    return textByKey(QString::fromLatin1(key));
}

QString unknownText()
{
    return orderText("order.statuses.unknown");
}

// A flow's own failure, shown by its message alone.
class OrderFlowError : public std::runtime_error
{
public:
    explicit OrderFlowError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
};

// The text a failure shows: the panel's full text, or the flow's own message.
QString failureText()
{
    // Rethrows the exception being handled to sort it by type, so this may be called only from
    // inside a catch block; with no exception in flight, the bare throw would end the program.
    try {
        throw;
    } catch (const PanelException& e) {
        return e.text();
    } catch (const OrderFlowError& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return ErrorInfo::current().text();
    }
}

// Turns a missing token into an OrderFlowError, so the fetch, cancel and payment flows can await
// it inside their try blocks and go on with a plain string.
QCoro::Task<QString> requireOrderToken()
{
    const std::optional<QString> token = co_await getToken();
    if (!token)
        throw OrderFlowError(orderText("purchase.noAccessToken"));
    co_return *token;
}

void showError(const ScreenHandle& screen, const QString& text)
{
    screen.showMessage(text, MessageTone::error, MessageArea::defaultDuration, QStringLiteral("errorCircle"));
}

QString toneName(OrderStatusTone tone)
{
    switch (tone) {
    case OrderStatusTone::unpaid:
        return QStringLiteral("unpaid");
    case OrderStatusTone::paid:
        return QStringLiteral("paid");
    case OrderStatusTone::muted:
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumerators.
        break;
    }
    return QStringLiteral("muted");
}

// A function-local static holds the opener, so one opener serves all order pages of the process;
// it is empty until setWebPageOpener() fills it.
OrderPageModel::WebPageOpener& webPageOpener()
{
    static OrderPageModel::WebPageOpener opener;
    return opener;
}

// Ends when its item goes: the screen of a card, a sheet row.
class ItemLifetime : public QObject
{
public:
    using QObject::QObject;
    Lifetime life;
};

// Finds or creates the guard object of an item. The guard is the item's child and is destroyed
// with it, which ends the token. A second call for the same item finds the first guard, so its
// tokens share one lifetime and guards do not pile up.
LifetimeToken tokenOf(QQuickItem* item)
{
    if (!item)
        return {};
    // A plain QObject subclass: qobject_cast would take any child for it.
    for (QObject* child : item->children())
        if (auto* guard = dynamic_cast<ItemLifetime*>(child))
            return guard->life.token();
    return (new ItemLifetime(item))->life.token();
}

// Registered in start() as the global Google Play success callback. It has just the trade number
// to pass on, while the actions of the payment sheet carry the whole order.
void storeOrderSuccess(const ScreenHandle& context, ProviderContainer& page, const QString& tradeNo)
{
    PostPaymentUpdater::instance(page)._handleGooglePlayPaymentSuccessWithTradeNo(context, page, tradeNo);
}

} // namespace

OrderPageModel::OrderPageModel(QObject* parent)
    : ViewModel(parent)
{
    start();
}

OrderPageModel::OrderPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    start();
}

OrderPageModel::~OrderPageModel()
{
    // Whichever page set them: the last page to go leaves none behind.
    InAppPurchaseService::setGlobalGooglePlaySuccessCallback({});
    if (hasContainer())
        PostPaymentUpdater::instance(container()).setPageCallback(PostPaymentUpdater::Page::orders, {});
}

void OrderPageModel::start()
{
    if (!hasContainer()) {
        // The flag starts as true, so it has to be cleared here; without a container no fetch
        // follows that could do it.
        m_loading = false;
        return;
    }
    InAppPurchaseService::setGlobalGooglePlaySuccessCallback(&storeOrderSuccess);
    // The updater keeps the callback beyond this call, so the callback tests the token before it
    // touches the captured this.
    const LifetimeToken alive = lifetime();
    PostPaymentUpdater::instance(container())
        .setPageCallback(PostPaymentUpdater::Page::orders, [this, alive] {
            if (alive)
                refresh();
        });
    // The cards' texts follow the language and the currency.
    const auto redraw = [this](const auto&) { emit changed(); };
    listen(translationsProvider, redraw);
    listen(localePreferencesProvider, redraw);
    listen(currencyCodeProvider, redraw);
    listen(currencySymbolProvider, redraw);
    refresh();
}

// Builds the cards afresh on each read from m_orders. That is why a changed() after a switch of
// language or currency is enough to renew the texts without another fetch.
QVariantList OrderPageModel::orders() const
{
    if (!hasContainer())
        return {};
    const std::shared_ptr<const CurrencyFormatter> formatter = container().read(currencyFormatterProvider);
    const AppLocale locale = container().read(localePreferencesProvider);
    QVariantList cards;
    for (const Order& order : m_orders) {
        // The title is the plan's name with the cycle below it. An order without a usable plan
        // name moves the cycle up: for the period "month_price" the title is then the monthly text
        // and the subtitle is empty, so the cycle is not shown twice.
        const std::optional<QString> planName = _orderPlanName(order, locale);
        const QString cycle = _formatPaymentCycle(order.period);
        QVariantList details;
        for (const OrderDetailItem& item : _detailItems(order))
            details.append(
                QVariantMap{{QStringLiteral("label"), item.label},
                            {QStringLiteral("value"), item.value},
                            {QStringLiteral("copyable"), item.copyable},
                            {QStringLiteral("copyTooltip"), item.copyTooltip},
                            {QStringLiteral("copiedMessage"), item.copiedMessage.value_or(QString())}});
        cards.append(QVariantMap{{QStringLiteral("title"), planName.value_or(cycle)},
                                 {QStringLiteral("subtitle"), planName ? cycle : QString()},
                                 {QStringLiteral("amount"), _orderAmount(order, *formatter)},
                                 {QStringLiteral("statusText"), _getOrderStatusText(order.status)},
                                 {QStringLiteral("statusTone"), toneName(_getStatusTone(order.status))},
                                 {QStringLiteral("timeText"), _formatTimestamp(order.createdAt)},
                                 {QStringLiteral("tradeNoText"), order.tradeNo.value_or(unknownText())},
                                 {QStringLiteral("unpaid"), order.status == Order::unpaid},
                                 {QStringLiteral("canPay"), _canPay(order)},
                                 {QStringLiteral("details"), details}});
    }
    return cards;
}

void OrderPageModel::refresh()
{
    if (!hasContainer())
        return;
    // Marks this fetch as the latest. If refresh() runs twice, the fetches carry 1 and 2; an
    // answer to the first then finds m_generation at 2 and is dropped, and m_loading stays true
    // until the second one answers.
    const quint64 generation = ++m_generation;
    m_loading = true;
    emit changed();
    run(_fetchUserOrders(), [this, generation](OrdersLoad load) {
        if (generation != m_generation)
            return;
        // A failure keeps the list for the next try; the error view hides it meanwhile.
        if (load.orders)
            m_orders = std::move(*load.orders);
        m_error = load.error;
        m_loading = false;
        emit changed();
    });
}

// Returns a copy, because the flows run on after the call and a refresh may replace m_orders
// meanwhile. An index below 0 or at or past the end gives no order, so a click from an outdated
// card does nothing.
std::optional<Order> OrderPageModel::orderAt(int index) const
{
    if (index < 0 || index >= m_orders.size())
        return std::nullopt;
    return m_orders[index];
}

// Needs a container, so callers test hasContainer() first. The handle follows the life of the
// item, not that of the page.
ScreenHandle OrderPageModel::screenOf(QQuickItem* item) const
{
    return shownScreen(container(), tokenOf(item));
}

void OrderPageModel::cancelOrder(int index, QQuickItem* card)
{
    const std::optional<Order> order = orderAt(index);
    if (!order || !hasContainer())
        return;
    run(_cancelOrder(screenOf(card), *order), [this](bool cancelled) {
        if (cancelled)
            refresh();
    });
}

void OrderPageModel::payOrder(int index, QQuickItem* card)
{
    const std::optional<Order> order = orderAt(index);
    if (!order || !hasContainer() || !_canPay(*order))
        return;
    // The card can be destroyed while the payment methods load. The guarded pointer then turns
    // null, and both the overlay and the sheet are skipped.
    QPointer<QQuickItem> context(card);
    Overlay overlay{[context] {
                        if (context)
                            GlobalLoadingManager::show(context, orderText("purchase.processingPayment"));
                    },
                    [] { GlobalLoadingManager::hide(); }};
    ProviderContainer* ref = &container();
    // Two screens are in use: the card's for messages while loading, and this one, bound to the
    // model's lifetime, for the actions that report a payment after the sheet has opened.
    const ScreenHandle page = shownScreen(container(), lifetime());
    const Order paid = *order;
    run(_loadPaymentRequest(screenOf(card), paid, std::move(overlay)),
        [ref, page, paid, context](std::optional<PaymentMethodsRequest> request) {
            if (!request || !context)
                return;
            // The actions must be attached before the request is moved into the dialog;
            // _loadPaymentRequest() leaves them unset.
            _attachPaymentActions(*request, paid, *ref, page);
            showPaymentMethodsDialog(context, *ref, std::move(*request));
        });
}

void OrderPageModel::copy(const QString& value, const QString& message, QQuickItem* row)
{
    if (!hasContainer())
        return;
    const ScreenHandle screen = screenOf(row);
    try {
        container().read(textClipboardProvider)->setText(value);
    } catch (...) {
        // A failed write is reported and ends the call here, so the message about a successful
        // copy is not shown for text that never reached the clipboard.
        reportUncaughtError(ErrorInfo::current());
        return;
    }
    if (!message.isEmpty())
        screen.showMessage(message, MessageTone::notice, MessageArea::defaultDuration,
                           QStringLiteral("checkCircle"));
}

// Applies to sheets that are already open as well, since their web-page action looks the opener up
// when it runs. An empty function brings back the route through PaymentWebOpeners.
void OrderPageModel::setWebPageOpener(WebPageOpener opener)
{
    webPageOpener() = std::move(opener);
}

// An absent status equals none of the three constants, so it ends at the unknown text together
// with numbers that have no text here.
QString OrderPageModel::_getOrderStatusText(std::optional<qint64> status)
{
    if (status == Order::unpaid)
        return orderText("order.statuses.unpaid");
    if (status == Order::paid)
        return orderText("order.statuses.paid");
    if (status == Order::cancelled)
        return orderText("order.statuses.cancelled");
    return unknownText();
}

OrderStatusTone OrderPageModel::_getStatusTone(std::optional<qint64> status)
{
    if (status == Order::unpaid)
        return OrderStatusTone::unpaid;
    if (status == Order::paid)
        return OrderStatusTone::paid;
    // Cancelled, absent and unrecognised statuses share this tone; only their texts tell them
    // apart.
    return OrderStatusTone::muted;
}

QString OrderPageModel::_orderAmount(const Order& order, const CurrencyFormatter& formatter)
{
    if (!order.totalAmount)
        return unknownText();
    return formatter.format(*order.totalAmount / 100);
}

// The static map holds text keys and not the texts themselves, so a change of language takes
// effect on the next call. A period that is not in the map is shown as the panel sent it, and an
// absent one as the unknown text.
QString OrderPageModel::_formatPaymentCycle(const std::optional<QString>& period)
{
    if (!period)
        return unknownText();
    static const QHash<QString, QString> keys{
        {QStringLiteral("month_price"), QStringLiteral("purchase.monthPrice")},
        {QStringLiteral("quarter_price"), QStringLiteral("purchase.quarterPrice")},
        {QStringLiteral("half_year_price"), QStringLiteral("purchase.halfYearPrice")},
        {QStringLiteral("year_price"), QStringLiteral("purchase.yearPrice")},
        {QStringLiteral("two_year_price"), QStringLiteral("purchase.twoYearPrice")},
        {QStringLiteral("three_year_price"), QStringLiteral("purchase.threeYearPrice")},
        {QStringLiteral("onetime_price"), QStringLiteral("purchase.onetimePrice")}};
    const auto key = keys.constFind(*period);
    return key == keys.cend() ? *period : textByKey(*key);
}

std::optional<QString> OrderPageModel::_orderPlanName(const Order& order, AppLocale locale)
{
    if (!order.plan)
        return std::nullopt;
    const QString name = order.plan->getLocalizedName(locale).trimmed();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QString OrderPageModel::_formatTimestamp(std::optional<qint64> createdAt)
{
    // Only an absent time gives the unknown text. A value of 0 is a real time: with the local zone
    // set to UTC it reads 1970-01-01 00:00:00.
    if (!createdAt)
        return unknownText();
    return QDateTime::fromSecsSinceEpoch(*createdAt)
        .toLocalTime()
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QList<OrderDetailItem> OrderPageModel::_detailItems(const Order& order)
{
    // Keeps the placeholder from being copied: an absent trade number shows the unknown text and
    // an empty one shows nothing, and neither row offers the copy action.
    const bool hasTradeNo = order.tradeNo && !order.tradeNo->isEmpty();
    return {OrderDetailItem{.label = orderText("order.orderDetails.orderNumber"),
                            .value = order.tradeNo.value_or(unknownText()),
                            .copyable = hasTradeNo,
                            .copyTooltip = orderText("general.addToClipboard"),
                            .copiedMessage = orderText("order.orderNumberCopied")},
            OrderDetailItem{.label = orderText("order.orderDetails.orderTime"),
                            .value = _formatTimestamp(order.createdAt),
                            .copyable = false,
                            .copyTooltip = {},
                            .copiedMessage = std::nullopt},
            OrderDetailItem{.label = orderText("order.orderDetails.paymentCycle"),
                            .value = _formatPaymentCycle(order.period),
                            .copyable = false,
                            .copyTooltip = {},
                            .copiedMessage = std::nullopt}};
}

// Tests that an amount is present, not that it is above zero, so an unpaid order with a trade
// number and an amount of 0 passes.
bool OrderPageModel::_canPay(const Order& order)
{
    return order.status == Order::unpaid && order.tradeNo && !order.tradeNo->isEmpty() && order.totalAmount;
}

// Failures of the token or the request end up in load.error, so refresh() gets a result either way
// and can clear the loading flag. An empty list counts as success, because load.orders then holds
// a value.
QCoro::Task<OrdersLoad> OrderPageModel::_fetchUserOrders()
{
    OrdersLoad load;
    try {
        const QString token = co_await requireOrderToken();
        OrderService service;
        QList<Order> orders = co_await service.fetchUserOrders(token);
        load.orders = std::move(orders);
    } catch (...) {
        load.error = failureText();
    }
    co_return load;
}

QCoro::Task<bool> OrderPageModel::_cancelOrder(ScreenHandle card, Order order)
{
    QString token;
    // The token has a try block of its own because its failure is shown with its own text. A
    // failure of the cancel itself is logged in detail below, and the user sees one fixed message.
    try {
        token = co_await requireOrderToken();
    } catch (...) {
        showError(card, failureText());
        co_return false;
    }
    try {
        // Thrown inside the try block, so an order without a trade number ends like a refused
        // cancel: this text goes to the log and the fixed message to the screen.
        if (!order.tradeNo)
            throw OrderFlowError(QStringLiteral("the order has no trade number"));
        OrderService service;
        co_await service.cancelOrder(*order.tradeNo, token);
    } catch (...) {
        qDebug() << "order page: cancel failed:" << failureText();
        showError(card, orderText("order.messages.orderCancelFailed"));
        co_return false;
    }
    // The card may have gone while the request was under way, so its screen is tested again before
    // it is used.
    if (!card.shown())
        co_return false;
    card.showMessage(orderText("order.messages.orderCancelSuccess"), MessageTone::notice,
                     MessageArea::defaultDuration, QStringLiteral("checkCircle"));
    co_return true;
}

QCoro::Task<std::optional<PaymentMethodsRequest>>
OrderPageModel::_loadPaymentRequest(ScreenHandle card, Order order, Overlay overlay)
{
    // Between this call and overlay.hide() there is no co_return, and the catch blocks take the
    // errors of the loading steps, so a shown overlay is taken down on both paths.
    if (overlay.show)
        overlay.show();
    std::optional<PaymentMethodsRequest> request;
    QString failure;
    try {
        const QString token = co_await requireOrderToken();
        PurchaseService service;
        nlohmann::ordered_json methods = co_await service.getPaymentMethods(token);
        // Filled in completely before it is moved into request, so request holds a value only when
        // the loading steps have succeeded.
        PaymentMethodsRequest loaded;
        loaded.tradeNo = order.tradeNo.value_or(QString());
        loaded.paymentMethods = std::move(methods);
        // Divides by the same 100 as _orderAmount(), so the sheet and the card start from the same
        // figure.
        loaded.totalAmount = order.totalAmount.value_or(0) / 100;
        loaded.period = order.period;
        loaded.closeParentSheet = false;
        request = std::move(loaded);
    } catch (const OrderFlowError& e) {
        // The flow's own message, such as the one for a missing token, is shown as it stands; the
        // catch below wraps other errors in the payment error text.
        failure = QString::fromStdString(e.what());
    } catch (...) {
        failure = textByKey(QStringLiteral("payments.inAppPurchase.paymentError"),
                            {{QStringLiteral("error"), failureText()}});
    }
    // Whatever happened, and also once the card has gone: nothing else would take the overlay down.
    if (overlay.hide)
        overlay.hide();
    if (!card.shown())
        co_return std::nullopt;
    if (!request)
        showError(card, failure);
    co_return request;
}

// The actions run long after this function has returned, so they hold copies of the order, the
// page handle and the trade number. The container is held by pointer and must outlive the request.
void OrderPageModel::_attachPaymentActions(PaymentMethodsRequest& request, const Order& order,
                                           ProviderContainer& ref, const ScreenHandle& page)
{
    ProviderContainer* container = &ref;
    // Reports on the surface that the caller passes in, whereas the Google Play action below
    // ignores its argument and reports on the order page.
    request.onPaymentSuccess = [container, order](const ScreenHandle& surface) {
        PostPaymentUpdater::instance(*container)._handleGooglePlayPaymentSuccess(surface, order);
    };
    request.onGooglePlaySuccess = [container, order, page](const QString&) {
        PostPaymentUpdater::instance(*container)._handleGooglePlayPaymentSuccess(page, order);
    };
    const QString tradeNo = order.tradeNo.value_or(QString());
    request.onWebPagePayment = [container, page, tradeNo](const QString& paymentUrl) {
        const WebPageOpener& open = webPageOpener();
        // Without an installed opener the payment page is launched through PaymentWebOpeners,
        // which gets the same page, URL and trade number.
        if (!open) {
            PaymentWebOpeners::_navigateToPurchasePageAndLaunchWebView(*container, page, paymentUrl, tradeNo);
            return;
        }
        // The update receives the trade number that the opener reports, which may be absent; the
        // number captured above is not put in its place.
        open(*container, paymentUrl, tradeNo, [container, page](std::optional<QString> paidTradeNo) {
            PostPaymentUpdater::instance(*container)
                ._handleWebViewPaymentSuccessInOrderPage(page, paidTradeNo);
        });
    };
}

} // namespace zindle
