/*
 * Takes purchase updates from the platform store, has the panel verify them, and tells the store
 * when a transaction is done. Live updates go from _initStream to _onPurchaseUpdate, while a
 * pending pass handles the first list and recoverInto matches restored purchases to unpaid orders.
 * These routes meet in _verifyPurchase, which posts to the panel and passes an accepted purchase
 * to _handleSuccessfulPurchase; finishNow then completes it with the store. They share
 * _currentProductId, the product of the flow in progress, and _processedTransactionIds, the
 * transactions already dealt with. Coroutines take a lifetime token before they wait and check it
 * before they touch members again.
 */
#include "features/panel/service/in_app_purchase_service.h"

#include "core/analytics/analytics_service.h"
#include "core/async/one_shot.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/localization/locale_preferences.h"
#include "core/providers/provider_container.h"
#include "features/panel/data/detail/service_helpers.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "gen/translations.h"
#include "platform/package_info/package_info.h"
#include "platform/store/store_backend_provider.h"

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace zindle {

using Json = nlohmann::ordered_json;
using panel_detail::authorization;
using platform::StorePurchase;
using platform::StorePurchaseStatus;
using namespace std::chrono_literals;

namespace {

// The slot is returned by reference so that instance() can fill it and _reset() can empty it. A
// function-local static is built at first use, so other static objects cannot reach it too early.
std::unique_ptr<InAppPurchaseService>& instanceSlot()
{
    static std::unique_ptr<InAppPurchaseService> instance;
    return instance;
}

// Kept outside the service, so a page can set or clear its action before the service exists, and
// creating the service does not disturb it.
InAppPurchaseService::SuccessAction& successAction()
{
    static InAppPurchaseService::SuccessAction action;
    return action;
}

// The default sink writes UTF-8 to standard error. An empty function may be stored as well, and
// diagnose() then drops the line.
std::function<void(const QString&)>& diagnosticSink()
{
    static std::function<void(const QString&)> sink
        = [](const QString& line) { std::fprintf(stderr, "%s\n", line.toUtf8().constData()); };
    return sink;
}

// 86,400,000 ms. Ages divided by it are cut to whole days, so 30 days and 23 hours count as 30.
constexpr qint64 msPerDay = 24LL * 60 * 60 * 1000;

// "tx-1 (plan_month)": what a diagnostic line may say about a transaction.
QString describe(const StorePurchase& p)
{
    // The verification data is left out on purpose, as these lines go to the console. The
    // three-argument arg() fills the places in one pass, so a "%2" inside a transaction id is not
    // replaced in turn.
    return QStringLiteral("[%1] [%2] [%3]")
        .arg(p.transactionId, p.productId, platform::storePurchaseStatusName(p.status));
}

// A JSON string comes back without its quotes, and other values as compact JSON, so 42 gives "42".
// The replace handler swaps invalid UTF-8 for a replacement character, where the default handler
// would throw while an error message is being built.
QString textOf(const Json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// Rethrows the stored exception to choose the text by its type. error must not be null, since
// rethrowing a null exception_ptr is undefined. A StoreVerificationRefused is caught as the
// PanelException it derives from.
QString failureText(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const PanelException& e) {
        return e.text();
    } catch (const platform::StoreError& e) {
        return e.text();
    } catch (...) {
        return errorText(error);
    }
}

// The next list on the stream, or an empty one when none comes within wait. An error or the end of the stream
// fails it with StoreError.
QCoro::Task<QList<StorePurchase>> nextList(Broadcast<QList<StorePurchase>> updates, milliseconds wait)
{
    // The three stream handlers and the timer hold the same next, so the wait ends with whichever
    // of them comes first. A timeout completes it with an empty list instead of failing it, which
    // is why callers test isEmpty() as well as catching.
    const OneShot<QList<StorePurchase>> next;
    Subscription listening
        = updates.listen([next](const QList<StorePurchase>& list) { next.complete(list); },
                         [next](const ErrorInfo& error) {
                             next.fail(std::make_exception_ptr(platform::StoreError(error.text())));
                         },
                         [next] {
                             next.fail(std::make_exception_ptr(
                                 platform::StoreError(QStringLiteral("the purchase stream ended"))));
                         });
    // The deadline and the subscription are locals of the coroutine frame, so both stay alive
    // while it waits below. The timer is skipped if listening has already settled next.
    TimerHandle deadline;
    if (!next.isDone())
        deadline
            = TimerSource::instance().singleShot(wait, [next] { next.complete(QList<StorePurchase>()); });
    QList<StorePurchase> list = co_await next;
    co_return list;
}

// Exceptions from the overlay are caught here because the callers still have a flow to reset and a
// transaction to finish after hiding it.
void hideLoading()
{
    try {
        GlobalLoadingManager::hide();
    } catch (...) {
        diagnosticSink()(QStringLiteral("store: hiding the loading overlay failed: ")
                         + ErrorInfo::current().text());
    }
}

// The strings are taken by value because the caller detaches this coroutine and its own message
// and code may be gone before the report is sent. The purchase handling does not wait for
// analytics, and a failed report costs a diagnostic line.
QCoro::Task<> reportFailed(QString code, QString message, QString productId)
{
    try {
        co_await AnalyticsService::instance().logPurchaseFailed(code, message, productId, productId);
    } catch (...) {
        diagnosticSink()(QStringLiteral("store: purchase_failed not reported: ")
                         + ErrorInfo::current().text());
    }
}

QCoro::Task<> reportCancelled(QString productId)
{
    try {
        co_await AnalyticsService::instance().logPurchaseCancelled(productId, productId);
    } catch (...) {
        diagnosticSink()(QStringLiteral("store: purchase_cancelled not reported: ")
                         + ErrorInfo::current().text());
    }
}

// Whether a getSubscribe answer's "data" object carries a plan.
bool hasPlan(const Json& answer)
{
    // find() on a value that is not an object returns end(), so an answer of another shape counts
    // as having no plan. {"data":{"plan_id":3}} gives true, and a null or absent plan_id gives
    // false. Only null is tested, so a plan_id of 0 would count as a plan.
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_object())
        return false;
    const auto plan = data->find("plan_id");
    return plan != data->end() && !plan->is_null();
}

} // namespace

InAppPurchaseService::InAppPurchaseService(std::shared_ptr<platform::StoreBackend> store)
    : m_store(std::move(store))
{ }

// Members are destroyed in reverse order of declaration, so m_lifetime, declared last, goes first,
// ahead of the subscription, the product id and the store its tokens guard. Keep it last when
// adding members.
InAppPurchaseService::~InAppPurchaseService() = default;

InAppPurchaseService& InAppPurchaseService::instance(ScreenHandle context, ProviderContainer& container)
{
    // The store is chosen once, while the slot is empty. If reading the provider fails at that
    // first call, the null backend stays for later calls too, until _reset() empties the slot.
    auto& slot = instanceSlot();
    if (!slot) {
        std::shared_ptr<platform::StoreBackend> store;
        try {
            store = container.read(platform::storeBackendProvider);
        } catch (...) {
            diagnose(QStringLiteral("store: no store backend: ") + ErrorInfo::current().text());
        }
        if (!store)
            store = std::make_shared<platform::NullStoreBackend>();
        // The constructor is private, so std::make_unique could not call it.
        slot.reset(new InAppPurchaseService(std::move(store)));
        InAppPurchaseService* service = slot.get();
        if (service->m_store->exists()) {
            // The lambda holds a plain pointer, and _reset() may destroy the service before the
            // event loop runs it. The token is what tells it that the pointer can still be used.
            const LifetimeToken alive = service->m_lifetime.token();
            // Listening starts once the caller has its service.
            QTimer::singleShot(0, [service, alive] {
                if (alive)
                    service->_initStream();
            });
        } else {
            diagnose(QStringLiteral("store: no store on this platform; not listening"));
        }
    }
    // Done at each call and not just at creation, because the success action and texts() must use
    // the page that asked last.
    slot->_context = std::move(context);
    slot->_container = &container;
    return *slot;
}

QCoro::Task<bool> InAppPurchaseService::isInstalledFromStore() const
{
    co_return false;
}

void InAppPurchaseService::setGlobalGooglePlaySuccessCallback(SuccessAction action)
{
    successAction() = std::move(action);
}

InAppPurchaseService::SuccessAction InAppPurchaseService::globalGooglePlaySuccessCallback()
{
    return successAction();
}

void InAppPurchaseService::setDiagnosticSink(std::function<void(const QString&)> sink)
{
    diagnosticSink() = std::move(sink);
}

void InAppPurchaseService::_reset()
{
    // Waits and timers still running hold lifetime tokens, which keep them from using the
    // destroyed service when they wake.
    instanceSlot().reset();
    successAction() = {};
}

void InAppPurchaseService::diagnose(const QString& line)
{
    if (diagnosticSink())
        diagnosticSink()(line);
}

// Reads the translations anew at each call, so a change of language shows in the next message. The
// fallback set is built once and then shared. Callers keep the returned pointer through their
// waits, so the texts outlast a change in the container.
std::shared_ptr<const Translations> InAppPurchaseService::texts() const
{
    if (_container) {
        try {
            return _container->read(translationsProvider);
        } catch (...) {
            // Without the preferences store the texts are English.
        }
    }
    static const std::shared_ptr<const Translations> english = Translations::build();
    return english;
}

void InAppPurchaseService::_initStream()
{
    try {
        // This method also runs again from the end handler below, so the old subscription is
        // dropped before a new one takes its place. Otherwise one update could be handled twice.
        _purchaseSubscription.cancel();
        const Broadcast<Purchases> updates = m_store->purchaseUpdates();
        // The end handler calls this method again. Stopping at a closed stream keeps a store whose
        // stream is gone for good from sending the two round in circles.
        if (updates.isClosed()) {
            diagnose(QStringLiteral("store: the purchase stream is closed; not listening"));
            return;
        }
        // The pending pass listens first, so the first list reaches it before the update handler.
        detached(_handlePendingPurchases(updates));
        // The handlers capture this, and the subscription may call them late, so each checks the
        // token before using the service.
        const LifetimeToken alive = m_lifetime.token();
        _purchaseSubscription = updates.listen(
            [this, alive](const Purchases& purchases) {
                if (alive)
                    detached(_onPurchaseUpdate(purchases));
            },
            [this, alive](const ErrorInfo& error) {
                if (alive)
                    _onError(error);
            },
            [this, alive] {
                if (!alive)
                    return;
                diagnose(QStringLiteral("store: the purchase stream ended; listening again"));
                _initStream();
            });
        diagnose(QStringLiteral("store: listening to purchase updates"));
    } catch (...) {
        diagnose(QStringLiteral("store: listening failed: ") + ErrorInfo::current().text());
    }
}

// QCoro tasks run at once up to their first suspension, so nextList is already listening when
// _initStream goes on to add its own handler. The pass looks at one list only, and an empty list
// or five seconds without one ends it.
QCoro::Task<> InAppPurchaseService::_handlePendingPurchases(Broadcast<Purchases> updates)
{
    const LifetimeToken alive = m_lifetime.token();
    try {
        const Purchases purchases = co_await nextList(updates, 5s);
        if (!alive || purchases.isEmpty())
            co_return;
        const std::optional<QString> token = co_await getToken();
        if (!alive)
            co_return;
        // Without a token the panel cannot be asked about a plan or a purchase, so the
        // transactions stay with the store.
        if (!token) {
            diagnose(QStringLiteral("store: pending pass skipped: not signed in"));
            co_return;
        }
        HttpService http;
        const Json subscribe
            = co_await http.getRequest(QStringLiteral("/api/v1/user/getSubscribe"), authorization(*token));
        if (!alive)
            co_return;
        // This depends on the answer just fetched, so an exception from the request skips both
        // branches and finishes no transaction.
        if (hasPlan(subscribe)) {
            // The user already has a plan: purchases awaiting completion are finished without verification.
            for (const StorePurchase& p : purchases) {
                if (_processedTransactionIds.contains(p.transactionId))
                    continue;
                if (p.status == StorePurchaseStatus::purchased && p.awaitingCompletion) {
                    diagnose(QStringLiteral("store: finishing unverified, the user has a plan: ")
                             + describe(p));
                    co_await finishNow(p);
                    if (!alive)
                        co_return;
                }
            }
            co_return;
        }
        for (const StorePurchase& p : purchases) {
            if (_processedTransactionIds.contains(p.transactionId))
                continue;
            if (p.status != StorePurchaseStatus::purchased) {
                if (p.awaitingCompletion) {
                    co_await finishNow(p);
                    if (!alive)
                        co_return;
                }
                continue;
            }
            if (!p.awaitingCompletion)
                continue;
            // Set when verification returned normally or there was no verification data to send.
            // An exception, a refusal included, leaves it false, and the transaction is not
            // finished in this pass.
            bool handled = false;
            try {
                if (!p.verificationData.isEmpty())
                    co_await _verifyPurchase(p, std::nullopt);
                handled = true;
            } catch (...) {
                diagnose(QStringLiteral("store: pending purchase not verified, left unfinished: ")
                         + describe(p) + QStringLiteral(": ") + failureText(std::current_exception()));
            }
            if (!alive)
                co_return;
            if (!handled)
                continue;
            // Success handling may have finished it already.
            if (!_processedTransactionIds.contains(p.transactionId)) {
                co_await finishNow(p);
                if (!alive)
                    co_return;
            }
            // Spaces out the panel requests when several purchases are pending. Entries skipped by
            // a continue above do not wait.
            co_await sleep(500ms);
            if (!alive)
                co_return;
        }
    } catch (...) {
        diagnose(QStringLiteral("store: pending pass ended: ") + failureText(std::current_exception()));
    }
}

// The list is taken by value because the coroutine is detached and waits for the panel between
// purchases, when the stream's own list may be gone. Purchases are handled one after another.
QCoro::Task<> InAppPurchaseService::_onPurchaseUpdate(Purchases purchases)
{
    const LifetimeToken alive = m_lifetime.token();
    for (const StorePurchase& p : purchases) {
        // Taken before any wait, so it tells whether the purchase belonged to the flow as it was
        // delivered. _verifyPurchase may fill or change _currentProductId later without altering
        // this answer.
        const bool current = _currentProductId && p.productId == *_currentProductId;
        switch (p.status) {
        // Payment is still undecided, so the overlay and the current flow are left as they are
        // until a later update for the same purchase.
        case StorePurchaseStatus::pending:
            break;
        case StorePurchaseStatus::error: {
            hideLoading();
            // Analytics and the reset apply only to the flow in progress. A late error for another
            // product must not end the present one, though it is still logged and finished.
            if (current) {
                const auto t = texts();
                QString message = p.error && p.error->message
                    ? *p.error->message
                    : t->payments().inAppPurchase().purchaseFailed();
                // StoreKit's raw text for a product already in the queue means little to a user,
                // so it is replaced by the translated notice of a pending transaction. The code
                // sent to analytics is not changed.
                if (message.contains(QLatin1String("storekit_duplicate_product_object")))
                    message = t->payments().inAppPurchase().pendingTransaction();
                const QString code = p.error ? p.error->code : QStringLiteral("unknown");
                detached(reportFailed(code, message, p.productId));
                _currentProductId.reset();
            }
            diagnose(QStringLiteral("store: purchase failed: ") + describe(p));
            if (p.awaitingCompletion)
                _delayedCompletePurchase(p);
            break;
        }
        case StorePurchaseStatus::canceled:
            hideLoading();
            if (current) {
                detached(reportCancelled(p.productId));
                _currentProductId.reset();
            }
            diagnose(QStringLiteral("store: purchase cancelled: ") + describe(p));
            if (p.awaitingCompletion)
                _delayedCompletePurchase(p);
            break;
        case StorePurchaseStatus::purchased:
        case StorePurchaseStatus::restored: {
            // Settled: the panel refused it in so many words, or it cannot be verified at all; only then may
            // the store forget it. A verification that got no answer leaves it for the next delivery.
            bool settled = true;
            if (!p.verificationData.isEmpty()) {
                try {
                    co_await _verifyPurchase(p, std::nullopt);
                    if (!alive)
                        co_return;
                    // Leaves the switch and goes on to the next purchase. A normal return means
                    // _verifyPurchase has already seen to the completion, so the steps below must
                    // not schedule a second one.
                    break;
                } catch (const StoreVerificationRefused& e) {
                    // This handler has to stand before the general one. It leaves settled true, so
                    // a refused transaction is completed below, while the general handler clears
                    // it and the store keeps the transaction.
                    diagnose(QStringLiteral("store: verification refused: ") + describe(p)
                             + QStringLiteral(": ") + e.text());
                } catch (...) {
                    settled = false;
                    diagnose(QStringLiteral("store: verification got no answer, left unfinished: ")
                             + describe(p) + QStringLiteral(": ") + failureText(std::current_exception()));
                }
                // The exception may have arrived after the service was destroyed, so the token is
                // checked again before the members used below.
                if (!alive)
                    co_return;
            } else {
                diagnose(QStringLiteral("store: purchase without verification data: ") + describe(p));
            }
            if (current)
                hideLoading();
            if (settled && p.awaitingCompletion)
                _delayedCompletePurchase(p);
            break;
        }
        }
    }
}

// The error names no transaction, so whatever flow is in progress is given up. The subscription
// stays as it is, and only the end of the stream leads to listening again.
void InAppPurchaseService::_onError(const ErrorInfo& error)
{
    diagnose(QStringLiteral("store: purchase stream error: ") + error.text());
    hideLoading();
    _currentProductId.reset();
}

// Returns normally when the transaction has been dealt with or the service is gone, and throws
// otherwise. A StoreVerificationRefused means the panel answered no; other exceptions mean there
// was no usable answer. Callers decide by that difference whether the store may drop the
// transaction.
QCoro::Task<> InAppPurchaseService::_verifyPurchase(StorePurchase purchase,
                                                    std::optional<QString> matchedTradeNo)
{
    const LifetimeToken alive = m_lifetime.token();
    // The same transaction can arrive through the first list, a later update and a recovery run,
    // so ids already recorded are not posted again.
    if (_processedTransactionIds.contains(purchase.transactionId))
        co_return;
    // Gives the comparison below a value to dereference and makes this purchase the flow in
    // progress when there was none.
    if (!_currentProductId)
        _currentProductId = purchase.productId;
    if (purchase.productId != *_currentProductId) {
        diagnose(QStringLiteral("store: another flow's purchase, finished without verification: ")
                 + describe(purchase));
        if (purchase.awaitingCompletion)
            co_await finishNow(purchase);
        co_return;
    }
    const auto t = texts();
    // In a recovery run this is the trade number of the matched panel order. Otherwise the store's
    // transaction id is sent as the trade number, so an empty id fails here before any request.
    const QString tradeNo = matchedTradeNo.value_or(purchase.transactionId);
    if (tradeNo.isEmpty())
        throw PanelException::app(t->payments().inAppPurchase().missingOrderNumber());

    // A catch block cannot contain co_await, so failures are kept here and judged after the
    // handlers. That allows the retry delay and the success handling to be awaited.
    std::exception_ptr failure;
    const std::optional<QString> token = co_await getToken();
    if (!alive)
        co_return;
    if (!token) {
        failure = std::make_exception_ptr(PanelException::app(t->purchase().noAccessToken()));
    } else {
        Json body = Json::object();
        body["product_id"] = purchase.productId.toStdString();
        body["trade_no"] = tradeNo.toStdString();
        body["purchase_token"] = purchase.verificationData.toStdString();
        body["package_name"] = platform::PackageInfo::packageName().toStdString();
        // Only a timeout is retried. With three attempts, timeouts at 1 and 2 each wait three
        // seconds and go round again, while one at 3 becomes the verificationTimeout failure.
        // Another PanelException ends the loop at once, and an exception of a different type
        // leaves the method directly.
        for (int attempt = 1; attempt <= verifyAttempts; ++attempt) {
            diagnose(QStringLiteral("store: verifying %1, attempt %2").arg(describe(purchase)).arg(attempt));
            bool timedOut = false;
            Json answer;
            try {
                HttpService http;
                answer = co_await http.postRequest(verifyPath, body, authorization(*token));
            } catch (const PanelException& e) {
                if (e.kind() != PanelException::Kind::timeout)
                    failure = std::current_exception();
                else if (attempt == verifyAttempts)
                    failure = std::make_exception_ptr(
                        PanelException::app(t->payments().inAppPurchase().verificationTimeout()));
                else
                    timedOut = true;
            }
            if (!alive)
                co_return;
            if (timedOut) {
                co_await sleep(retryDelay);
                if (!alive)
                    co_return;
                continue;
            }
            if (failure)
                break;
            const auto data = answer.find("data");
            // Only a JSON true counts as acceptance. A 1, the string "true" or a missing field
            // falls through to the refusal.
            if (data != answer.end() && data->is_boolean() && data->get<bool>()) {
                co_await _handleSuccessfulPurchase(purchase, matchedTradeNo);
                co_return;
            }
            const auto messageField = answer.find("message");
            const QString message = messageField != answer.end() && !messageField->is_null()
                ? textOf(*messageField)
                : t->payments().errors().unknownError();
            // The panel may have accepted an earlier attempt whose answer was lost in a timeout.
            // The retry then hears that the order is already paid, which has to count as success.
            if (_isOrderAlreadyProcessedError(message)) {
                diagnose(QStringLiteral("store: the panel already handled ") + describe(purchase));
                co_await _handleSuccessfulPurchase(purchase, matchedTradeNo);
                co_return;
            }
            // The one place that throws this type. Using it for a transport failure would let
            // _onPurchaseUpdate complete a transaction the panel has not judged.
            failure = std::make_exception_ptr(
                StoreVerificationRefused(t->payments().inAppPurchase().verificationFailed({message})));
            break;
        }
    }
    // failure is set whenever this point is reached: the last attempt cannot end as a retry, and
    // the other ways out of the loop return or store a failure first. The text is tested again
    // because a failure that was thrown did not pass the message check in the loop.
    if (_isOrderAlreadyProcessedError(failureText(failure))) {
        diagnose(QStringLiteral("store: the panel already handled ") + describe(purchase));
        co_await _handleSuccessfulPurchase(purchase, matchedTradeNo);
        co_return;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<> InAppPurchaseService::_handleSuccessfulPurchase(StorePurchase purchase,
                                                              std::optional<QString> matchedTradeNo)
{
    // Recorded before any wait, so a second delivery of the same transaction stops at the check in
    // _verifyPurchase while the store is still finishing this one.
    _processedTransactionIds.insert(purchase.transactionId);
    diagnose(QStringLiteral("store: verified ") + describe(purchase));
    // A cancelled or failed update, or a stream error, can clear the product while the panel
    // request is under way.
    if (!_currentProductId) {
        // The flow was given up while the panel answered.
        if (purchase.productId.isEmpty() || purchase.status != StorePurchaseStatus::purchased) {
            if (purchase.awaitingCompletion)
                co_await finishNow(purchase);
            co_return;
        }
        _currentProductId = purchase.productId;
    }
    // Another product became current during the request. The transaction is still completed, but
    // after the delay, and the success action is not called for it.
    if (purchase.productId != *_currentProductId) {
        if (purchase.awaitingCompletion)
            _delayedCompletePurchase(purchase);
        co_return;
    }
    // A copy, so the action may replace or clear the stored one while it runs without destroying
    // the function being called.
    const SuccessAction action = successAction();
    // Live updates and the pending pass give no matched trade number, so the action runs only for
    // a purchase from a recovery run.
    if (action && _container && matchedTradeNo) {
        try {
            action(_context, *_container, *matchedTradeNo);
        } catch (...) {
            diagnose(QStringLiteral("store: the success action failed: ") + ErrorInfo::current().text());
        }
    }
    // Comes after the action, whose exceptions are caught above, so a failing page does not keep
    // the transaction open.
    if (purchase.awaitingCompletion)
        co_await finishNow(purchase);
}

// Waits 30 seconds before finishing. The lambda keeps its own copy of the purchase, since the
// caller's list will be gone, and the token covers a service destroyed in the meantime. The id is
// not recorded here; finishNow does that once the store has completed it.
void InAppPurchaseService::_delayedCompletePurchase(const StorePurchase& purchase)
{
    const LifetimeToken alive = m_lifetime.token();
    TimerSource::instance()
        .singleShot(completionDelay,
                    [this, alive, purchase] {
                        if (alive)
                            detached(finishNow(purchase));
                    })
        .release();
}

QCoro::Task<> InAppPurchaseService::finishNow(StorePurchase purchase)
{
    const LifetimeToken alive = m_lifetime.token();
    try {
        co_await m_store->completePurchase(purchase);
        if (!alive)
            co_return;
        // For a transaction finished without verification, this is what makes later passes skip
        // it. A failed completion jumps over this line, so the id is not added here.
        _processedTransactionIds.insert(purchase.transactionId);
        diagnose(QStringLiteral("store: finished ") + describe(purchase));
    } catch (...) {
        diagnose(QStringLiteral("store: finishing failed, left with the store: ") + describe(purchase)
                 + QStringLiteral(": ") + failureText(std::current_exception()));
    }
}

bool InAppPurchaseService::_isOrderAlreadyProcessedError(const QString& text)
{
    // Only the panel's own words: a bare status such as 500 says nothing about the order.
    static const QStringList phrases{
        QStringLiteral("订单不存在或已支付"), QStringLiteral("order does not exist or has been paid"),
        QStringLiteral("已支付"), QStringLiteral("已处理"), QStringLiteral("已存在")};
    // Lowering the text lets the English phrase match in any case, so phrases added to the list
    // must be lower case themselves. The match is by substring, so a longer message around a
    // phrase still counts.
    const QString lower = text.toLower();
    return std::any_of(phrases.begin(), phrases.end(), [&](const QString& p) { return lower.contains(p); });
}

std::optional<QDateTime> InAppPurchaseService::_getPurchaseTime(const StorePurchase& purchase)
{
    if (!purchase.transactionDate || purchase.transactionDate->isEmpty())
        return std::nullopt;
    bool ok = false;
    // Reads the text as a decimal number and clears ok for anything else, including a number too
    // large for 64 bits. "86400000" gives the instant one day after the epoch, shown in local
    // time. The limit below is 100,000,000 days either side of it, both ends included.
    const qint64 ms = purchase.transactionDate->toLongLong(&ok);
    // About ±275,000 years either way, the range of a JavaScript date.
    constexpr qint64 limit = 8'640'000'000'000'000LL;
    if (!ok || ms < -limit || ms > limit)
        return std::nullopt;
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

bool InAppPurchaseService::_isValidPurchaseReceipt(const StorePurchase& purchase)
{
    try {
        if (purchase.transactionId.isEmpty() || purchase.verificationData.isEmpty())
            return false;
        const std::optional<QDateTime> time = _getPurchaseTime(purchase);
        if (!time)
            return false;
        const qint64 age = time->msecsTo(wallClockNow());
        // Tested before the division, which rounds towards zero: a purchase one hour in the future
        // would otherwise come out as 0 days and pass.
        if (age < 0)
            return false;
        return age / msPerDay <= 30;
    } catch (...) {
        return false;
    }
}

std::optional<Json> InAppPurchaseService::_findMatchingUnpaidOrder(std::vector<Json>& orders)
{
    // Gives a value only for an integer in an object. A missing, null, textual or fractional time
    // counts as none, so a malformed order sorts as 0 instead of throwing.
    const auto createdAt = [](const Json& order) -> std::optional<qint64> {
        if (!order.is_object())
            return std::nullopt;
        const auto it = order.find("created_at");
        if (it == order.end() || !it->is_number_integer())
            return std::nullopt;
        return it->get<qint64>();
    };
    // Reorders the caller's own vector. The stable sort keeps orders with equal times in the order
    // the panel sent them.
    std::stable_sort(orders.begin(), orders.end(), [&](const Json& a, const Json& b) {
        return createdAt(a).value_or(0) > createdAt(b).value_or(0);
    });
    if (orders.empty())
        return std::nullopt;
    const qint64 now = wallClockNow().toSecsSinceEpoch();
    for (const Json& order : orders) {
        const auto created = createdAt(order);
        // Times are in epoch seconds. With now at 10000, an order from 8150 is 1850 s old, which
        // is 30 whole minutes and matches; one from 8140 is 1860 s old, 31 minutes, and does not.
        if (created && (now - *created) / 60 <= 30)
            return order;
    }
    return orders.front();
}

QCoro::Task<QList<QVariantMap>> InAppPurchaseService::recoverUnverifiedOrders()
{
    // The list belongs to this frame and recoverInto fills it through a pointer, so records made
    // before an exception survive it. The pointer stays valid because this coroutine waits for
    // recoverInto to end.
    QList<QVariantMap> records;
    if (!m_store->exists())
        co_return records;
    try {
        co_await recoverInto(&records);
    } catch (...) {
        diagnose(QStringLiteral("store: recovery ended: ") + failureText(std::current_exception()));
    }
    co_return records;
}

QCoro::Task<> InAppPurchaseService::recoverInto(QList<QVariantMap>* records)
{
    const LifetimeToken alive = m_lifetime.token();
    bool available = false;
    // Asks up to three times. A plain no waits 500, 1000 and then 1500 ms, while a check that
    // threw is repeated at once. A third check that throws ends the run.
    for (int check = 1; check <= 3 && !available; ++check) {
        bool failed = false;
        try {
            available = co_await m_store->isAvailable();
        } catch (...) {
            failed = true;
            diagnose(QStringLiteral("store: availability check failed: ")
                     + failureText(std::current_exception()));
        }
        if (!alive)
            co_return;
        if (failed) {
            if (check == 3)
                co_return;
            continue;
        }
        if (!available) {
            co_await sleep(500ms * check);
            if (!alive)
                co_return;
        }
    }
    if (!available) {
        diagnose(QStringLiteral("store: recovery stopped: the store cannot take payments"));
        co_return;
    }

    const std::optional<QString> token = co_await getToken();
    if (!alive || !token)
        co_return;
    HttpService http;
    const Json subscribe
        = co_await http.getRequest(QStringLiteral("/api/v1/user/getSubscribe"), authorization(*token));
    // A user who already has a plan has no order to recover, so the store is not asked to restore
    // anything.
    if (!alive || hasPlan(subscribe))
        co_return;
    const Json fetched
        = co_await http.getRequest(QStringLiteral("/api/v1/user/order/fetch"), authorization(*token));
    if (!alive)
        co_return;
    const auto data = fetched.find("data");
    if (data == fetched.end() || !data->is_array())
        throw PanelException::format(QStringLiteral("the order list is not a list"));
    std::vector<Json> unpaid;
    for (const Json& order : *data) {
        if (!order.is_object())
            continue;
        const auto status = order.find("status");
        // Orders with status 0 are the unpaid ones. Comparing as a double accepts both 0 and 0.0,
        // and the text "0" is passed over.
        if (status != order.end() && status->is_number() && status->get<double>() == 0)
            unpaid.push_back(order);
    }
    if (unpaid.empty()) {
        diagnose(QStringLiteral("store: recovery: no unpaid order"));
        co_return;
    }

    try {
        // The unpaid orders were gathered first because restoring is of no use without one to
        // match. A failure of this first restore ends the run, unlike one of the second restore
        // below.
        co_await m_store->restorePurchases();
    } catch (...) {
        diagnose(QStringLiteral("store: restoring purchases failed: ")
                 + failureText(std::current_exception()));
        co_return;
    }
    if (!alive)
        co_return;
    QList<StorePurchase> purchases;
    // The second restore follows after three seconds, and two more pass before up to eight seconds
    // of listening. An exception on the way sets this flag for one more five-second wait. Eight
    // quiet seconds are not an exception: they give an empty list, and the run ends without the
    // extra wait.
    bool fallback = false;
    try {
        co_await sleep(3s);
        if (!alive)
            co_return;
        std::exception_ptr second;
        try {
            co_await m_store->restorePurchases();
        } catch (...) {
            second = std::current_exception();
        }
        if (!alive)
            co_return;
        if (second) {
            const QString text = failureText(second);
            // Failures with either of these texts are ignored and the wait goes on. Any other is
            // rethrown to the outer handler and leads to the fallback.
            if (!text.contains(QLatin1String("Service not registered"))
                && !text.contains(QLatin1String("IllegalArgumentException")))
                std::rethrow_exception(second);
            diagnose(QStringLiteral("store: second restore failed, ignored: ") + text);
        }
        co_await sleep(2s);
        if (!alive)
            co_return;
        purchases = co_await nextList(m_store->purchaseUpdates(), 8s);
    } catch (...) {
        diagnose(QStringLiteral("store: restoring purchases failed, taking the next list: ")
                 + failureText(std::current_exception()));
        fallback = true;
    }
    if (!alive)
        co_return;
    // Awaited here because the handler above cannot contain co_await. An exception from this wait
    // is not caught in this method and ends the run in recoverUnverifiedOrders.
    if (fallback)
        purchases = co_await nextList(m_store->purchaseUpdates(), 5s);
    if (!alive || purchases.isEmpty())
        co_return;

    const auto t = texts();
    const auto record = [](const StorePurchase& p, const QString& status, const QString& message) {
        return QVariantMap{{QStringLiteral("product_id"), p.productId},
                           {QStringLiteral("purchase_id"), p.transactionId},
                           {QStringLiteral("status"), status},
                           {QStringLiteral("message"), message}};
    };
    for (const StorePurchase& p : purchases) {
        // Purchases that match neither this test nor the "subscription" one below leave no record,
        // for example a "plan_month" that is still pending.
        if (p.status == StorePurchaseStatus::purchased && p.productId.startsWith(QLatin1String("plan_"))) {
            if (!_isValidPurchaseReceipt(p)) {
                records->append(record(p, QStringLiteral("skipped"),
                                       t->order().recovery().statusMessages().invalidReceipt()));
                continue;
            }
            // The receipt check has just read this same date, so the optional holds a value. A
            // purchase 7 days and 23 hours old counts as 7 and goes on; from 8 whole days it is
            // skipped as too old, and from 31 the receipt check has already rejected it.
            const qint64 days = _getPurchaseTime(p)->msecsTo(wallClockNow()) / msPerDay;
            if (days > 7) {
                records->append(record(p, QStringLiteral("skipped"),
                                       t->order().recovery().statusMessages().tooOld().replace(
                                           QLatin1String("{days}"), QString::number(days))));
                continue;
            }
            // unpaid cannot be empty here, as the run stopped earlier in that case, so match holds
            // an order and may be dereferenced.
            const std::optional<Json> match = _findMatchingUnpaidOrder(unpaid);
            const auto tradeField = match->find("trade_no");
            std::optional<QString> tradeNo;
            if (tradeField != match->end() && tradeField->is_string())
                tradeNo = QString::fromStdString(tradeField->get<std::string>());
            // Makes this purchase the flow in progress, replacing any other. Without it,
            // _verifyPurchase would compare the product with an earlier one and could finish the
            // transaction without asking the panel.
            _currentProductId = p.productId;
            std::exception_ptr failure;
            if (!tradeNo) {
                failure = std::make_exception_ptr(
                    PanelException::app(QStringLiteral("the matched order has no trade number")));
            } else {
                diagnose(
                    QStringLiteral("store: recovery matched %1 to order [%2]").arg(describe(p), *tradeNo));
                try {
                    // A normal return is recorded as recovered, including the early return for a
                    // transaction id already dealt with. A failure is kept so that the loop can
                    // record it and try the next purchase.
                    co_await _verifyPurchase(p, tradeNo);
                } catch (...) {
                    failure = std::current_exception();
                }
                if (!alive)
                    co_return;
            }
            QVariantMap made;
            if (!failure) {
                made = record(p, QStringLiteral("recovered"), t->order().recovery().statuses().recovered());
            } else {
                made = record(p, QStringLiteral("failed"),
                              t->order().recovery().recoveryError().replace(QLatin1String("{error}"),
                                                                            failureText(failure)));
            }
            // The key is present even without a trade number, with an invalid QVariant as its
            // value, so readers should test the value and not just the key.
            made.insert(QStringLiteral("trade_no"), tradeNo ? QVariant(*tradeNo) : QVariant());
            records->append(made);
            if (!failure)
                co_return;
            continue;
        }
        if (p.productId == QLatin1String("subscription")) {
            QString message;
            switch (p.status) {
            case StorePurchaseStatus::pending:
                message = t->order().recovery().statusMessages().paymentPending();
                break;
            case StorePurchaseStatus::error:
                message = t->order().recovery().statusMessages().paymentError();
                break;
            case StorePurchaseStatus::restored:
                message = t->payments().inAppPurchase().restoredRecord();
                break;
            case StorePurchaseStatus::canceled:
                message = t->order().recovery().statusMessages().paymentCancelled();
                break;
            case StorePurchaseStatus::purchased:
                message = t->payments().inAppPurchase().unknownPurchaseStatus(
                    {platform::storePurchaseStatusName(p.status)});
                break;
            }
            records->append(record(p, QStringLiteral("not_purchased"), message));
        }
    }
}

} // namespace zindle
