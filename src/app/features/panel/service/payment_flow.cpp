/*
 * Takes an order from checkout to its outcome: it submits the order, opens the payment page in the
 * browser and waits for the payment. The wait has three sources, the status poller, a timeout
 * timer and a check made when the application becomes active again, and whichever settles first
 * ends the flow. Each outcome passes through end(), which sets m_ended; coroutines and callbacks
 * test that flag after every wait before they act. A map keyed by trade number keeps a running
 * flow alive and allows one per order.
 */
#include "features/panel/service/payment_flow.h"

#include "core/analytics/analytics_service.h"
#include "core/async/stream_error.h"
#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/logger/url_for_log.h"
#include "core/notification/message_area.h"
#include "core/utils/uri_utils.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/subscription.h"

#include <QGuiApplication>
#include <map>

namespace zindle {

using Json = nlohmann::ordered_json;

namespace {

// Owns the running flows. A coroutine holds its own reference as well, so a flow removed from here
// lives on until its last coroutine returns.
std::map<QString, std::shared_ptr<PaymentFlow>>& paymentFlows()
{
    static std::map<QString, std::shared_ptr<PaymentFlow>> flows;
    return flows;
}

QString errorText(const QString& key)
{
    return textByKey(QStringLiteral("payments.errors.") + key);
}

// The main window's activation reaches every flow; installed with the first flow, kept for the process.
void followWindowActivation()
{
    static bool installed = false;
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // Without a QGuiApplication nothing is marked as installed, so the next start() tries again.
    if (installed || !app)
        return;
    installed = true;
    QObject::connect(app, &QGuiApplication::applicationStateChanged, app, [](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            PaymentFlow::windowActivated();
    });
}

// Analytics never stops a payment.
QCoro::Task<> quietly(QCoro::Task<> event)
{
    // The failure must end here: handlePayment() awaits its first event outside its try block, and
    // onPollerOutcome() does not wait for its event at all.
    try {
        co_await std::move(event);
    } catch (...) {
        Logger::get(QStringLiteral("PaymentFlow"))
            .debug(QStringLiteral("payment event not sent to analytics"), ErrorInfo::current());
    }
}

QString methodIdText(const Json& method)
{
    // A method without an id, such as the sheet's defaults, checks out as "null": the panel refuses it.
    if (!method.is_object() || !method.contains("id"))
        return QStringLiteral("null");
    // The contains() test above is required, since operator[] on a const object needs an existing
    // key. A text id is taken as it is because dump() would add quotes: both 7 and "7" become 7.
    const Json& id = method["id"];
    return id.is_string() ? QString::fromStdString(id.get<std::string>()) : QString::fromStdString(id.dump());
}

QString methodText(const Json& method, const char* key)
{
    // A missing key, a null and an empty text all give an empty string, which lets handlePayment()
    // fall back from "name" to "payment" and then to "unknown".
    if (!method.is_object() || !method.contains(key))
        return {};
    const Json& value = method[key];
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return value.is_null() ? QString() : QString::fromStdString(value.dump());
}

bool isNumber(const Json& value, double number)
{
    // Compared as a double, so 1 and 1.0 both match. A missing type arrives as null and matches no
    // number.
    return value.is_number() && value.get<double>() == number;
}

// A payment page is a web page: other links the launcher would take (mail, Telegram, files) are refused.
bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

} // namespace

// The container is kept as a plain pointer, so it must outlive the flow and also the subscription
// update that runs after the flow has ended.
PaymentFlow::PaymentFlow(Token, ProviderContainer& container, PaymentFlowOrder order,
                         std::shared_ptr<PaymentSurface> surface)
    : m_container(&container)
    , m_order(std::move(order))
    , m_surface(std::move(surface))
{ }

PaymentFlow::~PaymentFlow() = default;

bool PaymentFlow::isRunning(const QString& tradeNo)
{
    return paymentFlows().contains(tradeNo);
}

int PaymentFlow::runningCount()
{
    return int(paymentFlows().size());
}

bool PaymentFlow::start(ProviderContainer& container, PaymentFlowOrder order,
                        std::shared_ptr<PaymentSurface> surface, Json method,
                        std::optional<QString> paymentType)
{
    if (isRunning(order.tradeNo)) {
        loggerForObject(typeid(PaymentFlow))
            .info(QStringLiteral("a payment of order [%1] is already running").arg(order.tradeNo));
        return false;
    }
    followWindowActivation();
    auto flow = std::make_shared<PaymentFlow>(Token{}, container, std::move(order), std::move(surface));
    // The key is read from the flow because order has been moved from. The entry must exist before
    // handlePayment() runs: a flow that ended at once would otherwise find nothing to erase and be
    // registered afterwards as running.
    paymentFlows()[flow->m_order.tradeNo] = flow;
    detached(handlePayment(flow, std::move(method), std::move(paymentType)));
    return true;
}

void PaymentFlow::windowActivated()
{
    const Clock::time_point now = TimerSource::instance().now();
    // A copy, because a check can end its flow, and end() erases from the map being walked.
    std::vector<std::shared_ptr<PaymentFlow>> flows;
    for (const auto& [tradeNo, flow] : paymentFlows())
        flows.push_back(flow);
    for (const std::shared_ptr<PaymentFlow>& flow : flows) {
        // Skips flows that have ended, do not monitor yet, have a check under way or are already
        // asking the user, so switching windows back and forth cannot stack requests or dialogs.
        if (flow->m_ended || !flow->m_monitoring || flow->m_resumeChecking || flow->m_incompleteDialogShowing)
            continue;
        if (flow->m_lastResumeCheck && now - *flow->m_lastResumeCheck < resumeCheckInterval)
            continue;
        // Both fields are set before the launch. The interval therefore runs from the start of a
        // check, and a check that fails counts too.
        flow->m_lastResumeCheck = now;
        flow->m_resumeChecking = true;
        detached(checkOrderStatusOnResume(flow));
    }
}

void PaymentFlow::resetAll()
{
    std::vector<std::shared_ptr<PaymentFlow>> flows;
    for (const auto& [tradeNo, flow] : paymentFlows())
        flows.push_back(flow);
    // end() stops the poller and closes the dialogs without a message, and removes the flow from
    // the map, hence the copied list.
    for (const std::shared_ptr<PaymentFlow>& flow : flows)
        flow->end();
    paymentFlows().clear();
}

QString PaymentFlow::itemName() const
{
    return m_order.period.value_or(QStringLiteral("subscription"));
}

// A static coroutine that takes the flow by shared pointer: its frame keeps the flow alive even if
// end() drops the registry's reference during an await.
QCoro::Task<> PaymentFlow::handlePayment(std::shared_ptr<PaymentFlow> self, Json method,
                                         std::optional<QString> paymentType)
{
    const QString tradeNo = self->m_order.tradeNo;
    co_await quietly(
        AnalyticsService::instance().logBeginCheckout(tradeNo, self->itemName(), self->m_order.totalAmount));
    if (self->m_ended)
        co_return;
    try {
        const std::optional<QString> token = co_await getToken();
        if (self->m_ended)
            co_return;
        if (!token) {
            self->forceCloseLoadingAndShowError(QStringLiteral("noAccessToken"));
            co_return;
        }

        Json answer;
        std::optional<QString> refusal;
        // This inner try gives a refused order its own message, "submitOrderFailed" with the
        // panel's text. The outer one reports all other failures as "paymentProcessingFailed".
        try {
            PurchaseService purchases;
            std::optional<Json> type;
            if (paymentType)
                type = Json(paymentType->toStdString());
            answer = co_await purchases.submitOrder(tradeNo, Json(methodIdText(method).toStdString()), *token,
                                                    callbackUrlPrefix + tradeNo, type);
        } catch (...) {
            refusal = ErrorInfo::current().text();
        }
        // Tested before the refusal, so a flow that ended during the request shows no error for
        // it.
        if (self->m_ended)
            co_return;
        if (refusal) {
            self->forceCloseLoadingAndShowError(QStringLiteral("submitOrderFailed"), refusal);
            co_return;
        }

        QString paidWith = methodText(method, "name");
        if (paidWith.isEmpty())
            paidWith = methodText(method, "payment");
        if (paidWith.isEmpty())
            paidWith = QStringLiteral("unknown");
        co_await quietly(AnalyticsService::instance().logAddPaymentInfo(tradeNo, self->itemName(), paidWith));
        if (self->m_ended)
            co_return;

        // value() throws on JSON that is not an object, so such answers leave both fields null and
        // end as "paymentResponseInvalid".
        const bool isObject = answer.is_object();
        const Json type = isObject ? answer.value("type", Json()) : Json();
        const Json data = isObject ? answer.value("data", Json()) : Json();
        // Null data is tested first, whatever the type: {"type": 1} is reported as empty. {"type":
        // -1, "data": true} is paid at once with no page to open, while -1 with false matches no
        // case and is invalid.
        if (isObject && data.is_null()) {
            self->forceCloseLoadingAndShowError(QStringLiteral("paymentResponseEmpty"));
        } else if (isNumber(type, -1) && data.is_boolean() && data.get<bool>()) {
            self->succeed();
        } else if (isNumber(type, 1) && data.is_string()) {
            // The two run side by side, so polling does not wait for the browser. Either can end
            // the flow, and the other notices through m_ended after its next await.
            detached(openPaymentUrl(self, QString::fromStdString(data.get<std::string>())));
            detached(monitorOrderStatus(self));
        } else if (isNumber(type, 0) && data.is_object()) {
            // A store purchase, which this platform does not make.
            self->logger().info(QStringLiteral("order [%1] asks for a store purchase").arg(tradeNo));
            self->end();
        } else {
            self->forceCloseLoadingAndShowError(QStringLiteral("paymentResponseInvalid"));
        }
    } catch (...) {
        const QString text = ErrorInfo::current().text();
        // If the flow had already ended when the exception came, its outcome has been handled and
        // a second message would contradict it.
        if (!self->m_ended)
            self->forceCloseLoadingAndShowError(QStringLiteral("paymentProcessingFailed"), text);
    }
}

QCoro::Task<> PaymentFlow::openPaymentUrl(std::shared_ptr<PaymentFlow> self, QString url)
{
    try {
        // An overlay that cannot be hidden is only logged, since the payment itself can go on.
        self->m_surface->hideLoading();
    } catch (...) {
        self->logger().debug(QStringLiteral("loading overlay not hidden"), ErrorInfo::current());
    }
    try {
        self->showProcessingDialog();
        co_await sleep(openDelay);
        // Cancelled meanwhile: the browser stays shut.
        if (self->m_ended)
            co_return;
        // Strict parsing leaves a malformed address invalid instead of repairing it, so it fails
        // isWebUrl() and ends as "cannotOpenPaymentPage".
        const QUrl uri(url, QUrl::StrictMode);
        bool opened = false;
        if (isWebUrl(uri)) {
            opened = co_await UriUtils::tryLaunch(uri);
        } else {
            self->logger().warning(
                QStringLiteral("not a web payment page [%1]").arg(urlForLog(uri.toString())));
        }
        // The launch is awaited, and the poller or the user may have ended the flow meanwhile; a
        // failed launch is then no longer worth an error.
        if (self->m_ended)
            co_return;
        if (!opened)
            self->forceCloseLoadingAndShowError(QStringLiteral("cannotOpenPaymentPage"));
    } catch (...) {
        const QString text = ErrorInfo::current().text();
        if (!self->m_ended)
            self->forceCloseLoadingAndShowError(QStringLiteral("openPaymentPageFailed"), text);
    }
}

QCoro::Task<> PaymentFlow::monitorOrderStatus(std::shared_ptr<PaymentFlow> self)
{
    std::optional<QString> token;
    try {
        // A failed read is logged and leaves token empty, so it ends in the same "noAccessToken"
        // error as having no token.
        token = co_await getToken();
    } catch (...) {
        self->logger().warning(QStringLiteral("cannot read the token for the order status"),
                               ErrorInfo::current());
    }
    if (self->m_ended)
        co_return;
    if (!token) {
        self->forceCloseLoadingAndShowError(QStringLiteral("noAccessToken"));
        co_return;
    }
    // From here on, returning to the window may trigger a status check; windowActivated() passes
    // over flows that have not come this far.
    self->m_monitoring = true;
    const std::weak_ptr<PaymentFlow> weak = self;
    // The poller reaches its own limit without calling back, so this timer is what tells the user
    // about a timeout. It holds the flow weakly and does not prolong its life.
    self->m_orderTimeoutTimer = TimerSource::instance().singleShot(paymentTimeout, [weak] {
        if (auto flow = weak.lock(); flow && !flow->m_ended)
            flow->forceCloseLoadingAndShowError(QStringLiteral("paymentTimeout"));
    });
    try {
        self->m_monitorPayStatus
            = MonitorPayStatus::monitorOrderStatus(self->m_order.tradeNo, *token, [weak](bool paid) {
                  if (auto flow = weak.lock(); flow && !flow->m_ended)
                      flow->onPollerOutcome(paid);
              });
    } catch (...) {
        // A poller that was registered before the exception is still removed: with no handle kept,
        // stopOrderMonitoring() force-stops by trade number.
        const QString text = ErrorInfo::current().text();
        self->m_orderTimeoutTimer.cancel();
        self->m_monitorPayStatus.reset();
        self->forceCloseLoadingAndShowError(QStringLiteral("orderMonitoringFailed"), text);
    }
}

void PaymentFlow::onPollerOutcome(bool paid)
{
    m_orderTimeoutTimer.cancel();
    // The poller has already halted and unregistered itself before this call, and report() keeps
    // it alive until the callback returns, so the handle can be dropped here.
    m_monitorPayStatus.reset();
    if (!paid) {
        forceCloseLoadingAndShowError(QStringLiteral("paymentProcessingFailed"),
                                      errorText(QStringLiteral("orderPaymentFailedOrCancelled")));
        return;
    }
    detached(quietly(AnalyticsService::instance().logPurchase(m_order.tradeNo, m_order.tradeNo, itemName(),
                                                              m_order.totalAmount,
                                                              QStringLiteral("online_payment"))));
    succeed();
}

QCoro::Task<> PaymentFlow::checkOrderStatusOnResume(std::shared_ptr<PaymentFlow> self)
{
    std::optional<qint64> status;
    try {
        const std::optional<QString> token = co_await getToken();
        // The second test spares the request if the flow ended while the token was being read.
        if (token && !self->m_ended) {
            OrderService orders;
            const Json answer = co_await orders.getOrderDetails(self->m_order.tradeNo, *token);
            const Json* data = answer.is_object() && answer.contains("data") ? &answer["data"] : nullptr;
            if (data && data->is_object() && data->contains("status")
                && (*data)["status"].is_number_integer())
                status = (*data)["status"].get<qint64>();
        }
    } catch (...) {
        self->logger().warning(QStringLiteral("order [%1] could not be checked on return: %2")
                                   .arg(self->m_order.tradeNo, ErrorInfo::current().text()));
    }
    // Reached after success and failure alike, and placed before the early return; left set, it
    // would keep windowActivated() from ever checking this flow again.
    self->m_resumeChecking = false;
    // An empty status covers a missing token, a failed request and an answer without an integer
    // status. None of these settles the order, so the poller goes on.
    if (self->m_ended || !self->m_monitoring || !status)
        co_return;
    // The same meanings as in the poller: 3 is paid and 2 is cancelled. On 0 the user is asked
    // whether to keep waiting, and other values are left to the poller.
    if (*status == 3) {
        self->stopOrderMonitoring();
        self->succeed();
    } else if (*status == 2) {
        self->forceCloseLoadingAndShowError(QStringLiteral("paymentProcessingFailed"),
                                            errorText(QStringLiteral("orderPaymentFailedOrCancelled")));
    } else if (*status == 0) {
        self->showIncompleteDialog();
    }
}

void PaymentFlow::showProcessingDialog()
{
    const std::weak_ptr<PaymentFlow> weak = weak_from_this();
    // The result tells end() whether there is a dialog to close. The callback holds the flow
    // weakly, because the flow owns the surface and a strong reference kept there would form a
    // cycle.
    m_processingDialogShowing = m_surface->openDialog(
        PaymentSurface::Dialog::processing, [weak](bool keepWaiting) {
            auto flow = weak.lock();
            if (!flow || flow->m_ended)
                return;
            // Choosing to wait shows a message and leaves this dialog open. The other choice ends
            // the flow without an error text.
            if (keepWaiting) {
                flow->m_surface->screen().showMessage(textByKey(QStringLiteral("purchase.processingPayment")),
                                                      MessageTone::plain, keepWaitingDuration);
                return;
            }
            flow->end();
        });
}

void PaymentFlow::showIncompleteDialog()
{
    if (m_incompleteDialogShowing)
        return;
    const std::weak_ptr<PaymentFlow> weak = weak_from_this();
    m_incompleteDialogShowing
        = m_surface->openDialog(PaymentSurface::Dialog::incomplete, [weak](bool keepWaiting) {
              auto flow = weak.lock();
              if (!flow || flow->m_ended)
                  return;
              if (!keepWaiting) {
                  flow->end();
                  return;
              }
              // Cleared so that a later return to the window can ask again. Polling ran on behind
              // the dialog and needs no restart.
              flow->m_incompleteDialogShowing = false;
              flow->m_surface->closeDialog(PaymentSurface::Dialog::incomplete);
          });
}

void PaymentFlow::stopOrderMonitoring()
{
    // Also makes a resume check that is still waiting for its answer drop the result.
    m_monitoring = false;
    const QString& tradeNo = m_order.tradeNo;
    if (m_monitorPayStatus) {
        m_monitorPayStatus->stopMonitoring();
        // Ours stays registered after a stop: take it out, but leave a newer poller of the order alone.
        if (MonitorPayStatus::_activeInstances().value(tradeNo) == m_monitorPayStatus)
            MonitorPayStatus::forceStopMonitoring(tradeNo);
        m_monitorPayStatus.reset();
    } else {
        // With no handle, the trade number is the only way to reach a poller. This branch also
        // runs when end() repeats the stop after an error, and then it normally finds nothing.
        MonitorPayStatus::forceStopMonitoring(tradeNo);
    }
    m_orderTimeoutTimer.cancel();
}

void PaymentFlow::forceCloseLoadingAndShowError(const QString& key, const std::optional<QString>& detail)
{
    stopOrderMonitoring();
    QString message = errorText(key);
    if (detail)
        message += QStringLiteral(": ") + *detail;
    logger().warning(QStringLiteral("payment of order [%1] ended: %2").arg(m_order.tradeNo, key));
    // Copied because end() can release the registry's reference to the flow. After that call only
    // locals are used, which is why the catch block takes its logger by name.
    const std::shared_ptr<PaymentSurface> surface = m_surface;
    end();
    try {
        surface->screen().showMessage(message, MessageTone::error, MessageArea::defaultDuration);
    } catch (...) {
        Logger::get(QStringLiteral("PaymentFlow"))
            .debug(QStringLiteral("payment error not shown"), ErrorInfo::current());
    }
}

void PaymentFlow::succeed()
{
    // What follows needs the surface, the action and the container after the flow is over, so they
    // are copied before end().
    const std::shared_ptr<PaymentSurface> surface = m_surface;
    const auto action = m_order.onPaymentSuccess;
    ProviderContainer* container = m_container;
    logger().info(QStringLiteral("order [%1] is paid").arg(m_order.tradeNo));
    end();
    const ScreenHandle screen = surface->screen();
    try {
        // A caller's own action replaces the default handling completely: neither the success
        // message nor the subscription update follows it.
        if (action) {
            action(screen);
            return;
        }
        screen.showMessage(textByKey(QStringLiteral("purchase.orderSuccess")), MessageTone::success,
                           MessageArea::defaultDuration);
        detached(updateSubscriptionInBackground(container, screen));
    } catch (...) {
        logger().warning(QStringLiteral("success handling failed: ") + ErrorInfo::current().text());
        surface->hideLoading();
        screen.showMessage(errorText(QStringLiteral("verificationError")), MessageTone::error,
                           MessageArea::defaultDuration);
    }
}

void PaymentFlow::end()
{
    if (m_ended)
        return;
    // Set before any clean-up, so that a dialog callback fired by the closing below returns at
    // once and a nested end() does nothing.
    m_ended = true;
    // Held until the end of this call: the registry may hold the last reference.
    const std::shared_ptr<PaymentFlow> keep = shared_from_this();
    stopOrderMonitoring();
    if (m_incompleteDialogShowing)
        m_surface->closeDialog(PaymentSurface::Dialog::incomplete);
    if (m_processingDialogShowing)
        m_surface->closeDialog(PaymentSurface::Dialog::processing);
    m_incompleteDialogShowing = false;
    m_processingDialogShowing = false;
    m_surface->hideLoading();
    auto& flows = paymentFlows();
    // Erased last, so start() refuses the same order until the dialogs are closed. The pointer
    // comparison leaves alone an entry that belongs to another flow.
    if (auto it = flows.find(m_order.tradeNo); it != flows.end() && it->second.get() == this)
        flows.erase(it);
}

// Takes the container and the screen instead of the flow, which has ended by now and may be gone.
QCoro::Task<> PaymentFlow::updateSubscriptionInBackground(ProviderContainer* container, ScreenHandle screen)
{
    bool timedOut = false;
    bool imported = false;
    try {
        const panel::SubscriptionOutcome outcome = co_await withTimeout(
            panel::Subscription::updateSubscription(*container, screen), subscriptionUpdateTimeout);
        imported = outcome.kind == panel::SubscriptionOutcome::Kind::imported;
    } catch (const TimeoutError&) {
        // Kept apart from other failures because the user is told something different: the update
        // is described as still running, not as something to do by hand.
        timedOut = true;
    } catch (...) {
        Logger::get(QStringLiteral("PaymentFlow"))
            .warning(QStringLiteral("subscription not updated after the payment"), ErrorInfo::current());
    }
    // The default tail serves both an exception and an outcome other than imported. The message
    // keeps its success tone in every case, since the order is paid whatever happens to the
    // subscription.
    QString tail = QStringLiteral("purchase.pleaseRefreshSubscriptionManually");
    std::chrono::milliseconds duration{3000};
    if (timedOut) {
        tail = QStringLiteral("purchase.subscriptionUpdatingInBackground");
    } else if (imported) {
        tail = QStringLiteral("purchase.subscriptionUpdated");
        duration = std::chrono::milliseconds(2000);
    }
    screen.showMessage(textByKey(QStringLiteral("purchase.orderSuccess")) + QStringLiteral(", ")
                           + textByKey(tail),
                       MessageTone::success, duration);
}

} // namespace zindle
