/*
 * Takes a payment page from its first load to at most one outcome. _initializeWebView starts the
 * view, whose events then drive the rest: addresses and script messages go through the shared
 * rules, which may open a payment app or end the payment. Every ending passes through complete(),
 * which sets m_completed and blocks navigation, then remove(), then the opener's callback, so the
 * first outcome wins. Whether the view may show is derived in updateShowing() from the shown,
 * loading, error and dialog state.
 */
#include "features/panel/views/payment_web/payment_web_view_page_state.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/logger/url_for_log.h"
#include "core/utils/uri_utils.h"
#include "payment_web/rules/payment_links.h"

#include <QQuickItem>
#include <cstdio>

namespace zindle {

namespace rules = payment_web;

// Flushed after each line, since stdout is usually block-buffered when it is not a terminal and
// the lines would show up late.
void paymentConsoleLine(const QString& line)
{
    std::fputs(line.toUtf8().append('\n').constData(), stdout);
    std::fflush(stdout);
}

PaymentWebViewPageState::PaymentWebViewPageState(Inputs inputs, std::unique_ptr<PaymentWebView> view,
                                                 QObject* parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
    , m_view(std::move(view))
{ }

// The view reports to this object, so it is closed before the members go. After pageGone() this is
// a second close(), which a view must accept.
PaymentWebViewPageState::~PaymentWebViewPageState()
{
    if (m_view)
        m_view->close();
}

void PaymentWebViewPageState::setRemovePage(std::function<void()> removePage)
{
    m_removePage = std::move(removePage);
}

// With m_shown false, a pending cancel timer or a late remove() does nothing once the page has
// left.
void PaymentWebViewPageState::pageGone()
{
    m_shown = false;
    if (m_view)
        m_view->close();
}

// Runs once until retry() resets m_started. start() may report a failure before it returns, so
// m_viewFailed is checked before loading; a missing view is thrown into the same failure path.
void PaymentWebViewPageState::_initializeWebView()
{
    if (m_started)
        return;
    m_started = true;
    try {
        if (!m_view)
            throw std::runtime_error("no web view");
        m_view->start(this);
        if (!m_viewFailed)
            m_view->load(QUrl(m_inputs.paymentUrl));
    } catch (const std::exception& e) {
        onViewFailed(QString::fromUtf8(e.what()));
    }
}

bool PaymentWebViewPageState::_isPaymentScheme(const QString& link)
{
    return rules::isPaymentScheme(link);
}

bool PaymentWebViewPageState::_isSuccessUrl(const QString& url)
{
    return rules::isSuccessUrl(url);
}

bool PaymentWebViewPageState::onNavigationRequest(const QString& url)
{
    switch (rules::decideNavigation(url, m_completed)) {
    case rules::Navigation::navigate:
        return true;
    case rules::Navigation::blocked:
        return false;
    case rules::Navigation::paymentLink:
        _handlePaymentScheme(url);
        return false;
    case rules::Navigation::success:
        _handlePaymentSuccess(url);
        return false;
    case rules::Navigation::refused:
        logger().info(QStringLiteral("payment page: kept [%1] from the system").arg(urlForLog(url)));
        return false;
    }
    return false;
}

void PaymentWebViewPageState::onPageStarted(const QString& url)
{
    if (m_completed)
        return;
    m_loading = true;
    m_errorText.clear();
    updateShowing();
    emit changed();
    _checkForPaymentCompletion(url);
}

// The error text is left alone, so a page that finishes after an error keeps the view hidden. The
// interceptor is injected again after each load because a script runs only in the current
// document.
void PaymentWebViewPageState::onPageFinished(const QString&)
{
    if (m_completed)
        return;
    m_loading = false;
    updateShowing();
    emit changed();
    _injectSchemeInterceptor();
}

void PaymentWebViewPageState::onResourceError(int code, const QString& description)
{
    logger().info(QStringLiteral("payment page: load failed [%1] [%2]").arg(code).arg(description));
    m_loading = false;
    // The text must not be empty, as empty means no error to updateShowing(): code 7 without a
    // description becomes "error 7".
    m_errorText = description.isEmpty() ? QStringLiteral("error %1").arg(code) : description;
    updateShowing();
    emit changed();
}

void PaymentWebViewPageState::onChannelMessage(const QString& text)
{
    if (_isPaymentScheme(text))
        _handlePaymentScheme(text);
}

void PaymentWebViewPageState::onViewFailed(const QString& description)
{
    logger().warning(QStringLiteral("payment page: no web view"), description);
    // Set first, so that updateShowing() leaves the failed view alone and retry() knows to start
    // it again.
    m_viewFailed = true;
    onResourceError(-1, description);
}

void PaymentWebViewPageState::_handlePaymentScheme(const QString& link)
{
    detached(handlePaymentScheme(link));
}

QCoro::Task<> PaymentWebViewPageState::handlePaymentScheme(QString link)
{
    const std::optional<rules::PaymentApp> app = rules::paymentAppOf(link);
    if (!app)
        co_return;
    const LifetimeToken alive = m_lifetime.token();
    const UriUtils::PaymentAppLaunch outcome
        = co_await UriUtils::launchPaymentApp(QUrl(link), QUrl(rules::probeUrlOf(*app)));
    // The launch may finish after this state is gone; no member may be touched then.
    if (!alive)
        co_return;
    if (outcome == UriUtils::PaymentAppLaunch::notInstalled)
        _showPaymentAppNotInstalledDialog(rules::appNameOf(*app));
    else if (outcome == UriUtils::PaymentAppLaunch::failed)
        _showPaymentLaunchFailedDialog();
}

void PaymentWebViewPageState::_handlePaymentSuccess(const QString& url)
{
    paymentConsoleLine(QStringLiteral("✅ 检测到支付成功URL: ") + url);
    succeed(rules::tradeNumberOf(url));
}

void PaymentWebViewPageState::_checkForPaymentCompletion(const QString& url)
{
    const rules::PageStartCheck check = rules::checkPageStart(url);
    if (check.kind == rules::PageStartCheck::none)
        return;
    if (check.kind == rules::PageStartCheck::success) {
        paymentConsoleLine(QStringLiteral("✅ 检测到支付成功URL: ") + url);
        succeed(check.tradeNo);
        return;
    }
    paymentConsoleLine(QStringLiteral("❌ 检测到支付取消或错误URL: ") + url);
    if (m_completed)
        return;
    // The outcome is fixed before the wait: a success or the close button during cancelDelay finds
    // m_completed set and changes nothing.
    complete();
    const bool cancelled = check.kind == rules::PageStartCheck::cancelled;
    detached(recordFailed(cancelled ? QStringLiteral("cancelled") : QStringLiteral("error"),
                          cancelled ? QStringLiteral("用户取消支付") : QStringLiteral("支付出现错误")));
    // The page stays up for cancelDelay. If it leaves some other way meanwhile, m_shown is false
    // and the opener gets no cancellation call.
    m_cancelTimer = TimerSource::instance().singleShot(cancelDelay, [this] {
        if (!m_shown)
            return;
        remove();
        if (m_inputs.onPaymentCancelled)
            m_inputs.onPaymentCancelled(QStringLiteral("支付已取消或出现错误"));
    });
}

void PaymentWebViewPageState::_injectSchemeInterceptor()
{
    if (m_view)
        m_view->runScript(rules::interceptorScript());
}

void PaymentWebViewPageState::_showPaymentAppNotInstalledDialog(const QString& appName)
{
    m_dialog = QStringLiteral("appNotInstalled");
    m_dialogAppName = appName;
    updateShowing();
    emit changed();
}

void PaymentWebViewPageState::_showPaymentLaunchFailedDialog()
{
    m_dialog = QStringLiteral("launchFailed");
    m_dialogAppName.clear();
    updateShowing();
    emit changed();
}

void PaymentWebViewPageState::dismissDialog()
{
    m_dialog.clear();
    m_dialogAppName.clear();
    updateShowing();
    emit changed();
}

// Unlike a cancelled address, the button removes the page at once; the analytics record is
// detached and does not hold it up.
void PaymentWebViewPageState::closeButton()
{
    if (m_completed)
        return;
    complete();
    detached(recordCancelled());
    remove();
    if (m_inputs.onPaymentCancelled)
        m_inputs.onPaymentCancelled(QStringLiteral("用户取消支付"));
}

void PaymentWebViewPageState::retry()
{
    m_errorText.clear();
    if (m_viewFailed) {
        // The view itself went away: a new one, as on the first show.
        m_viewFailed = false;
        // Without this reset _initializeWebView() would return at its guard. It calls start()
        // again on the same m_view object.
        m_started = false;
        m_loading = true;
        emit changed();
        _initializeWebView();
        return;
    }
    emit changed();
    if (m_view)
        m_view->load(QUrl(m_inputs.paymentUrl));
}

void PaymentWebViewPageState::setViewArea(QQuickItem* area)
{
    if (m_view)
        m_view->setArea(area);
    updateShowing();
}

// One address can arrive twice, as a navigation request and as a page start; the guard lets only
// the first through.
void PaymentWebViewPageState::succeed(std::optional<QString> tradeNo)
{
    if (m_completed)
        return;
    complete();
    remove();
    if (m_inputs.onPaymentSuccess)
        m_inputs.onPaymentSuccess(std::move(tradeNo));
}

// Callers check m_completed first, so this runs once per state. The flag alone is not enough: an
// engine in another process decides navigations without seeing it.
void PaymentWebViewPageState::complete()
{
    m_completed = true;
    if (m_view)
        m_view->blockNavigation();
    emit changed();
}

void PaymentWebViewPageState::remove()
{
    if (!m_shown)
        return;
    // Cleared before the pop, so that a repeated remove() returns at the check above and the page
    // is popped once.
    m_shown = false;
    if (m_view)
        m_view->setShowing(false);
    if (m_removePage)
        m_removePage();
}

void PaymentWebViewPageState::updateShowing()
{
    // For a loaded page without an error, an open "launchFailed" dialog gives false;
    // dismissDialog() empties m_dialog and the same line gives true.
    if (m_view && !m_viewFailed)
        m_view->setShowing(m_shown && !m_loading && m_errorText.isEmpty() && m_dialog.isEmpty());
}

// The texts are held by value and no member is read after the await, so the record may finish
// after the state is gone. A failure ends as a console line and leaves the payment's outcome
// alone.
QCoro::Task<> PaymentWebViewPageState::recordFailed(QString errorCode, QString errorMessage)
{
    try {
        co_await AnalyticsService::instance().logPurchaseFailed(
            errorCode, errorMessage, QString::fromUtf8(itemId), QString::fromUtf8(itemName));
    } catch (const std::exception& e) {
        paymentConsoleLine(QStringLiteral("追踪WebView支付失败事件失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        paymentConsoleLine(QStringLiteral("追踪WebView支付失败事件失败: unknown error"));
    }
}

QCoro::Task<> PaymentWebViewPageState::recordCancelled()
{
    try {
        co_await AnalyticsService::instance().logPurchaseCancelled(QString::fromUtf8(itemId),
                                                                   QString::fromUtf8(itemName));
    } catch (const std::exception& e) {
        paymentConsoleLine(QStringLiteral("追踪用户取消支付事件失败: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        paymentConsoleLine(QStringLiteral("追踪用户取消支付事件失败: unknown error"));
    }
}

} // namespace zindle
