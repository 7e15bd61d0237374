/*
 * Follows an order that may have been paid until the panel reports it paid or cancelled, then
 * imports the subscription and tells the user. The public handlers choose a variant and call
 * start, which registers one loop per trade number in m_loops; runLoop polls at intervals, poll
 * reads the order, update runs or joins the import, and finishLoop reports the end. The coroutines
 * outlive the calls that start them, so after an await they check the lifetime token before
 * touching the updater again. A poll that throws counts as one without a result and leaves the
 * next poll to try again. The loading overlay is shared by all loops, so the end of one hides it
 * for the others too.
 */
#include "features/panel/service/post_payment_updater.h"

#include "core/analytics/analytics_service.h"
#include "core/async/one_shot.h"
#include "core/async/serial_queue.h"
#include "core/async/stream_error.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/router/root_navigator_key.h"
#include "features/panel/data/detail/service_helpers.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/subscription_service.h"
#include "features/panel/model/order.h"
#include "features/panel/service/subscription.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"

namespace zindle {

using namespace panel_detail;
using panel::SubscriptionOutcome;
using Import = panel::Subscription;

// What tells the variants of the loop apart.
struct PostPaymentUpdater::Variant
{
    // Whose callback runs after the update.
    Page page;
    // Reports over its surface while that is shown; without one the loop shows the overlay itself.
    bool withScreen;
    // "purchase" is logged when the loop sees the order paid.
    bool purchaseEvent;
    // An empty trade number updates at once, without reading an order.
    bool updateWithoutTradeNo;
    // The quiet import is followed by the automatic delay test.
    bool urlTest;
};

// State of one running update, owned jointly by m_loops and the coroutine frames working on it.
// start also changes it from outside while the loop runs, so values read before an await can
// differ after it.
struct PostPaymentUpdater::Loop
{
    // Also the key in m_loops. It may be empty when no order is known, and then all such updates
    // share one loop.
    QString tradeNo;
    Variant variant;
    // The reporting surface (the order page for its web-page variant); none without a screen.
    ScreenHandle surface;
    // A paid status was seen for the order, by whoever reported the payment or by a poll.
    bool paidSeen = false;
    // Set before the event is sent, because a paid order is read again by each later poll as long
    // as its import has not ended the loop.
    bool purchaseLogged = false;
    // The loop's import, started by the first paid poll and joined by later ones while it runs.
    std::optional<OneShot<SubscriptionOutcome>> import;
    // The import is panel::Subscription::updateSubscription, which reports for itself: whatever it answers
    // ends the loop. A quiet import ends it only once it imported.
    bool importReports = false;
};

namespace {

Logger& postPaymentLog()
{
    return Logger::get(QStringLiteral("PostPaymentUpdater"));
}

using Variant = PostPaymentUpdater::Variant;
using Page = PostPaymentUpdater::Page;

// The five variants: the plan shop with and without a screen, the order page's store and sheet payments with
// and without one, and the order page's payment web page.
constexpr Variant shopOnScreen{Page::shop, true, true, true, false};
constexpr Variant shopQuiet{Page::shop, false, false, true, false};
// With updateWithoutTradeNo off, the order is read before any import, whatever the trade number.
constexpr Variant ordersOnScreen{Page::orders, true, false, false, true};
constexpr Variant ordersQuiet{Page::orders, false, false, false, true};
// Differs from ordersOnScreen only in the delay test, which matters only when the page closes and
// the import turns quiet.
constexpr Variant ordersWebPage{Page::orders, true, false, false, false};

// The provider's factory is not given the container, so it makes an empty slot and
// PostPaymentUpdater::instance fills it.
struct UpdaterSlot
{
    std::unique_ptr<PostPaymentUpdater> updater;
};

const Provider<std::shared_ptr<UpdaterSlot>> updaterSlotProvider{
    "postPaymentUpdaterProvider", [](Ref&) { return std::make_shared<UpdaterSlot>(); }};

// Does nothing without a current view. A failure is only logged, so a missing overlay cannot stop
// an update.
void showOverlay()
{
    try {
        if (QQuickItem* view = rootNavigatorKey().currentView())
            GlobalLoadingManager::show(view, textByKey(QStringLiteral("order.recovery.pleaseWait")));
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("loading overlay not shown"), ErrorInfo::current().text());
    }
}

// Swallows failures because it also runs in error paths, where a second exception would skip the
// message that follows.
void hideOverlay()
{
    try {
        GlobalLoadingManager::hide();
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("loading overlay not hidden"), ErrorInfo::current().text());
    }
}

QString paymentSuccessful()
{
    return textByKey(QStringLiteral("purchase.orderSuccess"));
}

// Hands the import's outcome to done; an import that throws counts as failed.
QCoro::Task<> settle(QCoro::Task<SubscriptionOutcome> import, OneShot<SubscriptionOutcome> done)
{
    // Starts as failed, so an import that throws only has to add its text.
    SubscriptionOutcome outcome{SubscriptionOutcome::Kind::failed, {}, {}};
    try {
        outcome = co_await import;
    } catch (...) {
        outcome.errorText = ErrorInfo::current().text();
    }
    // Reached on both paths. Without it a wait on the import that has no time limit would never
    // end.
    done.complete(outcome);
}

// Gives the time limit a task of its own to wait on. The import runs detached under settle, so a
// wait cut short leaves it running for a later poll to join.
QCoro::Task<SubscriptionOutcome> outcomeOf(OneShot<SubscriptionOutcome> import)
{
    const SubscriptionOutcome outcome = co_await import;
    co_return outcome;
}

// "data"."status" as a whole number; any other kind fails the poll.
qint64 statusOf(const Json& data)
{
    // A status sent as the text "3" or as 3.0 is refused here. The exception ends in the catch of
    // poll, so the order is simply asked for again.
    const auto it = data.find("status");
    if (it == data.end() || !it->is_number_integer())
        throw PanelException::format(QStringLiteral("order status is not a whole number"));
    return it->get<qint64>();
}

// Runs detached, so it takes its texts by value: references to the caller's locals would dangle
// after the first suspension.
QCoro::Task<> reportPurchase(QString tradeNo, QString itemName, double value)
{
    try {
        co_await AnalyticsService::instance().logPurchase(tradeNo, tradeNo, itemName, value,
                                                          QStringLiteral("Google Play"));
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("purchase event not logged"), ErrorInfo::current().text());
    }
}

void logPurchase(const QString& tradeNo, const Json& data)
{
    try {
        // Stands when plan_name is absent or null. A plan_name of another type than text throws
        // below, which drops the event but not the poll.
        QString itemName = QStringLiteral("Google Play Purchase");
        if (const auto name = data.find("plan_name"); name != data.end() && !name->is_null())
            itemName = QString::fromStdString(name->get<std::string>());
        double value = 0;
        // The amount is divided by 100 before it is logged, so 1999 becomes 19.99; absent or null
        // gives 0.
        if (const auto amount = data.find("total_amount"); amount != data.end() && !amount->is_null())
            value = amount->get<double>() / 100;
        detached(reportPurchase(tradeNo, itemName, value));
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("purchase event not logged"), ErrorInfo::current().text());
    }
}

// The subscription link of a getSubscribe answer; none while the panel has no complete subscription yet.
std::optional<QString> completeSubscriptionUrl(const Json& answer)
{
    // The caller treats the two kinds of bad answer differently: an empty result makes
    // backgroundImport ask again after a delay, while an exception ends that import as failed.
    const Json* data = dataOf(answer);
    if (!data || data->is_null())
        return std::nullopt;
    if (!data->is_object())
        throw PanelException::format(QStringLiteral("subscription \"data\" is not an object"));
    // Both fields are needed: a plan_id of 3 with a null subscribe_url still counts as not
    // complete.
    const auto plan = data->find("plan_id");
    const auto url = data->find("subscribe_url");
    if (plan == data->end() || plan->is_null() || url == data->end() || url->is_null())
        return std::nullopt;
    if (!url->is_string())
        throw PanelException::format(QStringLiteral("subscribe_url is not a text"));
    return QString::fromStdString(url->get<std::string>());
}

} // namespace

PostPaymentUpdater::PostPaymentUpdater(ProviderContainer& container)
    : m_container(container)
{ }

PostPaymentUpdater::~PostPaymentUpdater() = default;

// One updater per container, made on first use and owned by the slot. It keeps a reference to the
// container, which must therefore outlive it.
PostPaymentUpdater& PostPaymentUpdater::instance(ProviderContainer& container)
{
    const std::shared_ptr<UpdaterSlot> slot = container.read(updaterSlotProvider);
    if (!slot->updater)
        slot->updater = std::make_unique<PostPaymentUpdater>(container);
    return *slot->updater;
}

// ---- entries ----

void PostPaymentUpdater::_handleGooglePlayPaymentSuccess(const ScreenHandle& context, ProviderContainer&,
                                                         const QString& tradeNo)
{
    // The trade number is passed on even when empty; the shop variants then import at once without
    // reading an order.
    paidEntry(context, tradeNo, shopOnScreen, shopQuiet);
}

void PostPaymentUpdater::_handleGooglePlayPaymentSuccess(const ScreenHandle& context, const Order& order)
{
    // An empty trade number is turned into a missing one, which paidEntry rejects with the failure
    // message instead of starting a loop.
    std::optional<QString> tradeNo = order.tradeNo;
    if (tradeNo && tradeNo->isEmpty())
        tradeNo.reset();
    paidEntry(context, tradeNo, ordersOnScreen, ordersQuiet);
}

void PostPaymentUpdater::_handleGooglePlayPaymentSuccessWithTradeNo(const ScreenHandle& context,
                                                                    ProviderContainer&,
                                                                    const QString& tradeNo)
{
    paidEntry(context, tradeNo, ordersOnScreen, ordersQuiet);
}

// Common path of the payments already reported as paid. The loop starts with paidSeen set, so an
// on-screen one confirms the payment at its end even if no order could be read.
void PostPaymentUpdater::paidEntry(const ScreenHandle& context, std::optional<QString> tradeNo,
                                   const Variant& onScreen, const Variant& quiet)
{
    try {
        if (!tradeNo)
            throw PanelException::app(noTradeNoMessage);
        postPaymentLog().info(QStringLiteral("payment reported for order [%1]").arg(*tradeNo));
        // Has its own try so that a message that cannot be shown does not keep the update from
        // starting.
        try {
            context.showMessage(paymentSuccessful(), MessageTone::plain, defaultMessageDuration);
        } catch (...) {
            postPaymentLog().debug(QStringLiteral("payment message not shown"), ErrorInfo::current());
        }
        // The variant is fixed here by whether the screen is shown now; the quiet one gets an
        // empty handle and will show the overlay itself.
        if (context.shown())
            start(*tradeNo, onScreen, context, true);
        else
            start(*tradeNo, quiet, ScreenHandle(), true);
    } catch (...) {
        failedEntry(context, ErrorInfo::current().text());
    }
}

void PostPaymentUpdater::_handleWebViewPaymentSuccess(const ScreenHandle& context, ProviderContainer& page,
                                                      std::optional<QString> tradeNo)
{
    try {
        // A page that has closed starts no update at all, unlike paidEntry, which goes on quietly.
        if (!context.shown())
            return;
        context.showMessage(textByKey(QStringLiteral("payments.errors.paymentProcessingMessage")),
                            MessageTone::plain, defaultMessageDuration);
        // Shown here because runLoop shows the overlay only for variants without a screen.
        showOverlay();
        // paidSeen is false: the web page's report alone does not count as paid, so the closing
        // confirmation depends on a poll reading the paid status.
        if (tradeNo && !tradeNo->isEmpty())
            start(*tradeNo, shopOnScreen, context, false);
        else
            _handleWebViewPaymentSuccessWithoutTradeNo(context, page);
    } catch (...) {
        failedEntry(context, ErrorInfo::current().text());
    }
}

void PostPaymentUpdater::_handleWebViewPaymentSuccessWithoutTradeNo(const ScreenHandle& context,
                                                                    ProviderContainer&)
{
    detached(findOrderAndStart(this, m_lifetime.token(), context));
}

// Static, with the updater as a plain pointer, so that alive can be tested before self is used
// after each await.
QCoro::Task<> PostPaymentUpdater::findOrderAndStart(PostPaymentUpdater* self, LifetimeToken alive,
                                                    ScreenHandle context)
{
    try {
        const std::optional<QString> token = co_await getToken();
        if (!alive)
            co_return;
        // Without a login token nothing can be read, so this ends with the overlay hidden and no
        // message.
        if (!token) {
            hideOverlay();
            co_return;
        }
        QList<Order> orders;
        // A failed read leaves the list empty, which leads to an update without an order rather
        // than to an error.
        try {
            OrderService service;
            orders = co_await service.fetchUserOrders(*token);
        } catch (...) {
            postPaymentLog().info(QStringLiteral("orders not read; updating without an order"),
                                  ErrorInfo::current().text());
        }
        if (!alive)
            co_return;
        if (!context.shown()) {
            hideOverlay();
            co_return;
        }
        // Asked for again because another loop may have finished during the awaits and hidden the
        // shared overlay.
        showOverlay();
        // Takes the first order of the list as the panel returned it. An empty list, or a first
        // order without a trade number, gives an empty text, and shopOnScreen then goes straight
        // to the import.
        const QString tradeNo = orders.isEmpty() ? QString() : orders.front().tradeNo.value_or(QString());
        self->start(tradeNo, shopOnScreen, context, false);
    } catch (...) {
        if (alive)
            self->failedEntry(context, ErrorInfo::current().text());
    }
}

void PostPaymentUpdater::_handleWebViewPaymentSuccessInOrderPage(const ScreenHandle& orderPage,
                                                                 std::optional<QString> tradeNo)
{
    try {
        if (!orderPage.shown())
            return;
        orderPage.showMessage(textByKey(QStringLiteral("payments.errors.paymentProcessingMessage")),
                              MessageTone::plain, defaultMessageDuration);
        showOverlay();
        start(tradeNo.value_or(QString()), ordersWebPage, orderPage, false);
    } catch (...) {
        failedEntry(orderPage, ErrorInfo::current().text());
    }
}

// Last stop for the entries' exceptions, before or instead of a loop. It hides the overlay an
// entry may have shown, and it catches a failing message because its callers are already handling
// an error.
void PostPaymentUpdater::failedEntry(const ScreenHandle& context, const QString& error)
{
    postPaymentLog().warning(QStringLiteral("post-payment update not started"), error);
    hideOverlay();
    try {
        context.showMessage(textByKey(QStringLiteral("payments.subscriptionSetup.paidButUpdateFailed"),
                                      {{QStringLiteral("error"), error}}),
                            MessageTone::plain, defaultMessageDuration);
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("update failure message not shown"), ErrorInfo::current());
    }
}

// Each page has one callback, so a new one replaces the old; an empty function removes it.
void PostPaymentUpdater::setPageCallback(Page page, std::function<void()> callback)
{
    (page == Page::shop ? m_shopCallback : m_ordersCallback) = std::move(callback);
}

void PostPaymentUpdater::runPageCallback(Page page)
{
    // A copy: the callback may replace itself.
    const std::function<void()> callback = page == Page::shop ? m_shopCallback : m_ordersCallback;
    if (!callback)
        return;
    // An exception from the page is kept here, so finishLoop still gets to its closing message.
    try {
        callback();
    } catch (...) {
        postPaymentLog().warning(QStringLiteral("page refresh after the update failed"),
                                 ErrorInfo::current().text());
    }
}

// ---- the loop ----

void PostPaymentUpdater::start(QString tradeNo, const Variant& variant, ScreenHandle surface, bool paidSeen)
{
    // A second report of the same order joins the running loop instead of starting another import.
    // The loop keeps its own variant, even if this call asked for a different one.
    if (const auto running = m_loops.find(tradeNo); running != m_loops.end()) {
        Loop& loop = **running;
        // Only ever goes from false to true, so a later report that is not sure of the payment
        // cannot take back a paid one.
        loop.paidSeen = loop.paidSeen || paidSeen;
        // A surface that is still shown reports in place of one that has closed.
        if (loop.variant.withScreen && !loop.surface.shown() && surface.shown())
            loop.surface = std::move(surface);
        postPaymentLog().info(QStringLiteral("the update of order [%1] is already running").arg(tradeNo));
        return;
    }
    auto loop = std::make_shared<Loop>();
    loop->tradeNo = tradeNo;
    loop->variant = variant;
    loop->surface = std::move(surface);
    loop->paidSeen = paidSeen;
    // Registered before the coroutine is started: a QCoro task runs at once up to its first
    // suspension, and runLoop removes the entry itself when it ends.
    m_loops.insert(tradeNo, loop);
    detached(runLoop(this, m_lifetime.token(), loop));
}

// Polls at once and then after each pollInterval, with no wait after the last poll: a pollCount of
// 3 would give three polls and two waits. Each way out that leaves the updater alive removes the
// loop from m_loops, so a later report can start afresh.
QCoro::Task<> PostPaymentUpdater::runLoop(PostPaymentUpdater* self, LifetimeToken alive,
                                          std::shared_ptr<Loop> loop)
{
    if (!loop->variant.withScreen)
        showOverlay();
    postPaymentLog().info(QStringLiteral("waiting for order [%1] to be paid").arg(loop->tradeNo));
    for (int poll = 1; poll <= pollCount; ++poll) {
        const PollEnd end = co_await PostPaymentUpdater::poll(self, alive, loop);
        // poll answers goOn when the updater has gone, so this test has to come before the answer
        // is used.
        if (!alive)
            co_return;
        if (end != PollEnd::goOn) {
            self->m_loops.remove(loop->tradeNo);
            co_return;
        }
        if (poll < pollCount) {
            co_await sleep(pollInterval);
            if (!alive)
                co_return;
        }
    }
    self->m_loops.remove(loop->tradeNo);
    postPaymentLog().info(QStringLiteral("order [%1] not seen paid; update given up").arg(loop->tradeNo));
    hideOverlay();
    if (loop->variant.withScreen)
        loop->surface.showMessage(textByKey(QStringLiteral("payments.errors.paymentTimeout")),
                                  MessageTone::plain, notUpdatedMessageDuration);
}

// One attempt at the order. It answers goOn for everything that is not final: missing data, a
// status other than paid or cancelled, an import still without success, or an exception. On paid
// and cancelled it has already called finishLoop, and runLoop only has to unregister the loop.
QCoro::Task<PostPaymentUpdater::PollEnd>
PostPaymentUpdater::poll(PostPaymentUpdater* self, LifetimeToken alive, std::shared_ptr<Loop> loop)
{
    try {
        const std::optional<QString> token = co_await getToken();
        if (!alive)
            co_return PollEnd::goOn;
        if (!token)
            throw PanelException::app(noTokenMessage);
        // The order is skipped only if the trade number is empty and the variant allows it; in
        // that case no paid status is recorded and no purchase event is sent.
        if (!loop->tradeNo.isEmpty() || !loop->variant.updateWithoutTradeNo) {
            OrderService orders;
            const Json answer = co_await orders.getOrderDetails(loop->tradeNo, *token);
            if (!alive)
                co_return PollEnd::goOn;
            const Json* data = dataOf(answer);
            if (!data || data->is_null())
                co_return PollEnd::goOn;
            const qint64 status = statusOf(*data);
            if (status == Order::cancelled) {
                self->finishLoop(*loop, PollEnd::cancelled, std::nullopt);
                co_return PollEnd::cancelled;
            }
            if (status != Order::paid)
                co_return PollEnd::goOn;
            loop->paidSeen = true;
            if (loop->variant.purchaseEvent && !loop->purchaseLogged) {
                loop->purchaseLogged = true;
                logPurchase(loop->tradeNo, *data);
            }
        }
        const std::optional<SubscriptionOutcome> outcome = co_await update(self, alive, loop);
        // No outcome means a quiet import that failed; the next poll reads the order again and
        // starts a new import.
        if (!alive || !outcome)
            co_return PollEnd::goOn;
        self->finishLoop(*loop, PollEnd::paid, outcome);
        co_return PollEnd::paid;
    } catch (...) {
        postPaymentLog().debug(QStringLiteral("order [%1]: poll without result").arg(loop->tradeNo),
                               ErrorInfo::current().text());
    }
    co_return PollEnd::goOn;
}

// Starts the loop's import or joins the one already there, then waits for it. Returns nothing when
// the loop should poll again.
QCoro::Task<std::optional<SubscriptionOutcome>>
PostPaymentUpdater::update(PostPaymentUpdater* self, LifetimeToken alive, std::shared_ptr<Loop> loop)
{
    // Worked out anew at each poll, since the page can close or be replaced through start in
    // between.
    const bool onScreen = loop->variant.withScreen && loop->surface.shown();
    bool startImport = !loop->import;
    // A finished quiet import is repeated unless it imported. If one outlasts the time limit of a
    // poll but succeeds before the next, that next poll finds it done and takes its result without
    // importing twice. A reporting import is not repeated, as the user has already been told its
    // result.
    if (loop->import && loop->import->isDone() && !loop->importReports) {
        const OneShot<SubscriptionOutcome> previous = *loop->import;
        const SubscriptionOutcome earlier = co_await previous;
        startImport = earlier.kind != SubscriptionOutcome::Kind::imported;
    }
    if (startImport) {
        // Copies of a OneShot share one result: settle completes its copy, and the one kept in the
        // loop lets later polls wait for the same import.
        const OneShot<SubscriptionOutcome> done;
        loop->import = done;
        // Describes how this import was started and stays with it, even if the surface closes
        // while it runs.
        loop->importReports = onScreen;
        if (onScreen) {
            postPaymentLog().info(
                QStringLiteral("order [%1] paid; updating the subscription").arg(loop->tradeNo));
            detached(settle(Import::updateSubscription(self->m_container, loop->surface), done));
        } else {
            postPaymentLog().info(
                QStringLiteral("order [%1] paid; importing the subscription quietly").arg(loop->tradeNo));
            detached(settle(self->backgroundImport(loop->variant.urlTest), done));
        }
    }
    const OneShot<SubscriptionOutcome> running = *loop->import;
    const bool reports = loop->importReports;
    SubscriptionOutcome outcome;
    // A surface that has closed waits for its quiet import however long it takes.
    if (onScreen || !loop->variant.withScreen) {
        QCoro::Task<SubscriptionOutcome> waiting = outcomeOf(running);
        outcome = co_await withTimeout(std::move(waiting), updateLimit);
    } else {
        outcome = co_await running;
    }
    if (!alive)
        co_return std::nullopt;
    // Only a quiet import that failed is retried. A reporting one that failed is returned as it is
    // and ends the loop with the advice to refresh by hand.
    if (!reports && outcome.kind != SubscriptionOutcome::Kind::imported) {
        postPaymentLog().info(QStringLiteral("order [%1]: quiet import failed").arg(loop->tradeNo),
                              outcome.errorText);
        co_return std::nullopt;
    }
    co_return outcome;
}

// Runs once the order is cancelled or the import has ended the loop. A cancelled order gives only
// its message, without the page callback; a paid one refreshes the page first and then reports.
void PostPaymentUpdater::finishLoop(const Loop& loop, PollEnd end,
                                    const std::optional<SubscriptionOutcome>& outcome)
{
    hideOverlay();
    if (end == PollEnd::cancelled) {
        postPaymentLog().info(QStringLiteral("order [%1] was cancelled").arg(loop.tradeNo));
        if (loop.variant.withScreen)
            loop.surface.showMessage(textByKey(QStringLiteral("order.messages.orderCancelSuccess")),
                                     MessageTone::plain, defaultMessageDuration);
        return;
    }
    const bool imported = outcome && outcome->kind == SubscriptionOutcome::Kind::imported;
    postPaymentLog().info(
        QStringLiteral("order [%1]: update done, %2")
            .arg(loop.tradeNo, imported ? QStringLiteral("imported") : QStringLiteral("not imported")));
    runPageCallback(loop.variant.page);
    // Without a paid status seen there is no payment to confirm: the import's own message has said it all.
    if (!loop.variant.withScreen || !loop.paidSeen)
        return;
    // An exception leaving this function would land in the catch of poll, which answers goOn, and
    // the finished loop would poll and report again.
    try {
        if (imported)
            loop.surface.showMessage(paymentSuccessful() + QStringLiteral(", ")
                                         + textByKey(QStringLiteral("purchase.subscriptionUpdated")),
                                     MessageTone::plain, updatedMessageDuration);
        else
            loop.surface.showMessage(
                paymentSuccessful() + QStringLiteral(", ")
                    + textByKey(QStringLiteral("purchase.pleaseRefreshSubscriptionManually")),
                MessageTone::plain, notUpdatedMessageDuration);
    } catch (...) {
        hideOverlay();
    }
}

// ---- the quiet import ----

QCoro::Task<SubscriptionOutcome> PostPaymentUpdater::backgroundImport(bool withUrlTest)
{
    using Kind = SubscriptionOutcome::Kind;
    // Taken before the first await, because this is a member coroutine and this may be gone
    // whenever it resumes.
    const LifetimeToken alive = m_lifetime.token();
    const SubscriptionOutcome gone{Kind::failed, {}, QStringLiteral("the app is closing")};
    // One counter serves both kinds of retry: after two incomplete answers, a first unreadable
    // configuration is already run 3 when it is compared with configFormatRunLimit.
    for (int run = 1;; ++run) {
        bool incomplete = false;
        QString failure;
        {
            // The guard makes profile changes take turns. The hold is scoped to this block so that
            // it does not last through the retry delays below.
            SerialQueue& guard = Import::profileGuard(m_container);
            SerialQueue::Hold turn = co_await guard.turn();
            if (!alive || !turn.holds())
                co_return gone;
            const std::optional<QString> token = co_await getToken();
            if (!alive)
                co_return gone;
            if (!token)
                co_return SubscriptionOutcome{Kind::noToken, {}, noTokenMessage};
            std::optional<QString> url;
            bool readFailed = false;
            try {
                HttpService http;
                // The time in milliseconds makes the address differ between runs, so a cache keyed
                // by address does not answer with an earlier reply.
                const QString path = SubscriptionService::getSubscribePath + QStringLiteral("?t=")
                    + QString::number(wallClockNowMs());
                const Json answer = co_await http.getRequest(path, authorization(*token));
                url = completeSubscriptionUrl(answer);
            } catch (...) {
                readFailed = true;
                failure = ErrorInfo::current().text();
            }
            if (!alive)
                co_return gone;
            // A failed request is not retried here; the outcome goes back to update, and the next
            // poll starts a new import.
            if (readFailed)
                co_return SubscriptionOutcome{Kind::failed, {}, failure};
            if (!url) {
                incomplete = true;
            } else {
                try {
                    const ProfileEntity profile = co_await Import::replaceRemoteProfile(m_container, *url);
                    if (!alive)
                        co_return gone;
                    // The profile is replaced by now, so the turn is given up before the delay
                    // test is triggered.
                    turn.release();
                    if (withUrlTest)
                        Import::triggerAutoSpeedTest(m_container);
                    postPaymentLog().info(QStringLiteral("subscription imported quietly"));
                    co_return SubscriptionOutcome{Kind::imported, profile.id(), {}};
                } catch (...) {
                    // Only the text is kept, since C++ allows no co_await inside a handler; the
                    // retry is decided after the block.
                    failure = ErrorInfo::current().text();
                }
                if (!alive)
                    co_return gone;
            }
        }
        if (incomplete) {
            // With missingDataRuns at 3, runs 1 and 2 would wait and ask again, and run 3 would
            // fail.
            if (run >= missingDataRuns)
                co_return SubscriptionOutcome{Kind::failed, {}, incompleteSubscriptionMessage};
            postPaymentLog().info(
                QStringLiteral("subscription not complete yet; asking again (run %1)").arg(run));
            co_await sleep(missingDataRetryDelay);
        } else if (failure.contains(configFormatFailure) && run < configFormatRunLimit) {
            postPaymentLog().info(
                QStringLiteral("subscription not readable yet; importing again (run %1)").arg(run));
            co_await sleep(configFormatRetryDelay);
        } else {
            // Reached by any other import failure at once, and by an unreadable configuration when
            // its runs are used up.
            co_return SubscriptionOutcome{Kind::failed, {}, failure};
        }
        // The next run reads m_container first, so the updater must be known to exist after the
        // sleep.
        if (!alive)
            co_return gone;
    }
}

} // namespace zindle
