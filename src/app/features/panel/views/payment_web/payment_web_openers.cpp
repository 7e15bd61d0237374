/*
 * Opens the payment web page and routes what comes of it. An opener clears the loading overlay,
 * checks that the opening screen is still shown, and has makeState build a page state whose
 * callbacks lead to the post-payment update or to MonitorPayStatus. showPage then pushes the page
 * as a detached task, waits for it to leave and lets the state go. The container is captured as a
 * raw pointer in callbacks and tasks that run after the opener has returned.
 */
#include "features/panel/views/payment_web/payment_web_openers.h"

#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/providers/provider_container.h"
#include "core/router/router.h"
#include "features/app/router/router_provider.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/post_payment_updater.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/panel/views/payment_web/helper_web_view.h"
#include "features/panel/views/payment_web/payment_web_view_page_state.h"
#include "features/panel/views/screen_handles.h"

namespace zindle {

namespace {

using Inputs = PaymentWebViewPageState::Inputs;

// One slot for the whole process, built on first use; an empty member means the default route in
// the two functions below.
PaymentWebOpeners::Entries& entries()
{
    static PaymentWebOpeners::Entries slot;
    return slot;
}

// The entry is looked up when the success arrives, not when the page opens, so a replacement also
// reaches pages already open.
void webViewSuccess(const ScreenHandle& webPage, ProviderContainer& page, std::optional<QString> tradeNo)
{
    if (entries().webViewSuccess)
        entries().webViewSuccess(webPage, page, std::move(tradeNo));
    else
        PostPaymentUpdater::instance(page)._handleWebViewPaymentSuccess(webPage, page, std::move(tradeNo));
}

void webViewSuccessInOrderPage(ProviderContainer& page, const ScreenHandle& orderPage,
                               std::optional<QString> tradeNo)
{
    if (entries().webViewSuccessInOrderPage)
        entries().webViewSuccessInOrderPage(orderPage, std::move(tradeNo));
    else
        PostPaymentUpdater::instance(page)._handleWebViewPaymentSuccessInOrderPage(orderPage,
                                                                                   std::move(tradeNo));
}

// Trouble with the overlay must not keep the payment page from opening: a failed hide falls back
// to forceCleanup, and a failure of that is only logged.
void hideOverlayOrCleanUp()
{
    try {
        GlobalLoadingManager::hide();
    } catch (...) {
        try {
            GlobalLoadingManager::forceCleanup();
        } catch (...) {
            Logger::get(QStringLiteral("PaymentWebOpeners"))
                .warning(QStringLiteral("cannot clear the loading overlay"), ErrorInfo::current());
        }
    }
}

// Pushes the page for state, completes when it has left, then lets the state go.
QCoro::Task<> showPage(ProviderContainer* page, PaymentWebViewPageState* state)
{
    // Taken before the push suspends: the state could be destroyed during the wait, and the raw
    // pointer cannot tell.
    const LifetimeToken alive = state->lifetime();
    try {
        const std::shared_ptr<Router> router = page->read(routerProvider);
        if (!router) {
            state->deleteLater();
            co_return;
        }
        // The state stores this callback, so a weak pointer keeps it from prolonging the router's
        // life. The page is popped only while it is on top; otherwise pop() would take away the
        // page above it.
        std::weak_ptr<Router> weakRouter = router;
        state->setRemovePage([weakRouter, state] {
            const std::shared_ptr<Router> r = weakRouter.lock();
            if (r && r->top().properties.value(QStringLiteral("pageState")).value<QObject*>() == state)
                r->pop();
        });
        PageSpec spec;
        spec.source = QString::fromUtf8(PaymentWebOpeners::pageSource);
        spec.properties.insert(QStringLiteral("pageState"), QVariant::fromValue<QObject*>(state));
        spec.name = QStringLiteral("PaymentWebView");
        co_await router->pushPage(std::move(spec), PushTarget::current);
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("PaymentWebOpeners"))
            .warning(QStringLiteral("the payment page failed"), QString::fromUtf8(e.what()));
    }
    // Reached after a normal leave and after a caught exception alike. deleteLater keeps the state
    // valid until control is back in the event loop, because its methods still use their inputs
    // after remove() has popped the page.
    if (alive) {
        state->pageGone();
        state->deleteLater();
    }
}

// A new page state for url. success receives the reported trade number and the web page's screen context;
// failures of either action are ignored.
using Success = std::function<void(std::optional<QString> tradeNo, const ScreenHandle& webPage)>;
// The result is a bare pointer with no parent passed in: hand it to showPage, which deletes it.
PaymentWebViewPageState* makeState(ProviderContainer& page, const QString& url, Success success,
                                   std::function<void()> cancelled)
{
    // The web page's own lifetime, known once its state exists: the screen context of a success.
    auto webPage = std::make_shared<LifetimeToken>();
    ProviderContainer* container = &page;
    Inputs inputs;
    inputs.paymentUrl = url;
    // The token behind webPage is still blank here, because the inputs must be complete before the
    // state is constructed. Capturing the shared pointer lets the callback see the lifetime stored
    // afterwards.
    inputs.onPaymentSuccess
        = [success = std::move(success), webPage, container](std::optional<QString> tradeNo) {
              try {
                  success(std::move(tradeNo), shownScreen(*container, *webPage));
              } catch (...) {
                  Logger::get(QStringLiteral("PaymentWebOpeners"))
                      .warning(QStringLiteral("the payment success action failed"), ErrorInfo::current());
              }
          };
    inputs.onPaymentCancelled = [cancelled = std::move(cancelled)](const QString&) {
        try {
            cancelled();
        } catch (...) {
            Logger::get(QStringLiteral("PaymentWebOpeners"))
                .warning(QStringLiteral("the payment cancel action failed"), ErrorInfo::current());
        }
    };
    auto* state = new PaymentWebViewPageState(std::move(inputs), makePaymentWebView());
    *webPage = state->lifetime();
    return state;
}

} // namespace

void PaymentWebOpeners::setEntries(Entries replacement)
{
    // The whole set is replaced: giving only webViewSuccess puts webViewSuccessInOrderPage back to
    // its default.
    entries() = std::move(replacement);
}

void PaymentWebOpeners::_launchWebViewPayment(ProviderContainer& page, const ScreenHandle& shop,
                                              const QString& paymentUrl, const QString& tradeNo)
{
    hideOverlayOrCleanUp();
    if (!shop.shown())
        return;
    ProviderContainer* container = &page;
    auto state = makeState(
        page, paymentUrl,
        [container, tradeNo](std::optional<QString> reported, const ScreenHandle& webPage) {
            // The page's own number wins: reported "A1" with tradeNo "B2" passes on "A1", no
            // report passes on "B2". The test is for presence, so a reported but empty text also
            // wins.
            webViewSuccess(webPage, *container, reported ? reported : std::optional(tradeNo));
        },
        [tradeNo] { MonitorPayStatus::forceStopMonitoring(tradeNo); });
    detached(showPage(container, state));
}

void PaymentWebOpeners::_launchWebViewPaymentWithCallback(ProviderContainer& page,
                                                          const ScreenHandle& context,
                                                          const QString& paymentUrl)
{
    hideOverlayOrCleanUp();
    if (!context.shown())
        return;
    ProviderContainer* container = &page;
    // This opener is given no trade number, so a missing one travels on as it is, and a
    // cancellation cannot pick out a single poller.
    auto state = makeState(
        page, paymentUrl,
        [container](std::optional<QString> reported, const ScreenHandle& webPage) {
            webViewSuccess(webPage, *container, reported);
        },
        [] { MonitorPayStatus::forceStopAllMonitoring(); });
    detached(showPage(container, state));
}

void PaymentWebOpeners::_navigateToPurchasePageAndLaunchWebView(ProviderContainer& page,
                                                                const ScreenHandle& orderPage,
                                                                const QString& paymentUrl,
                                                                const QString& tradeNo)
{
    hideOverlayOrCleanUp();
    ProviderContainer* container = &page;
    TimerSource::instance()
        .singleShot(
            orderPageDelay,
            [container, orderPage, paymentUrl, tradeNo] {
                // Checked when the 200 ms are over, since the order page may have been left
                // meanwhile. The state is made only after this, so returning here leaves nothing
                // to clean up.
                if (!orderPage.shown())
                    return;
                auto state = makeState(
                    *container, paymentUrl,
                    [container, orderPage, tradeNo](std::optional<QString> reported, const ScreenHandle&) {
                        // The web page has already been removed when a success is passed on, so
                        // the order page is the screen to update.
                        webViewSuccessInOrderPage(*container, orderPage,
                                                  reported ? reported : std::optional(tradeNo));
                    },
                    [tradeNo] { MonitorPayStatus::forceStopMonitoring(tradeNo); });
                detached(showPage(container, state));
            })
        .release();
}

} // namespace zindle
