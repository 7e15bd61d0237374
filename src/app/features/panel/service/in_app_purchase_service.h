#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "features/panel/model/panel_exception.h"
#include "features/panel/notifier/screen_handle.h"
#include "platform/store/store_backend.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <vector>

namespace zindle {

class ProviderContainer;
class Translations;

// The panel answered a verification (status 200) and refused the transaction. Unlike a verification that got
// no answer, this lets the store be told the transaction is done.
class StoreVerificationRefused : public PanelException
{
public:
    explicit StoreVerificationRefused(const QString& message)
        : PanelException(Kind::app, message)
    { }
};

// The app's one handler of the platform store's in-app purchases. It listens to the store's purchase updates,
// has every paid transaction verified by the panel (POST "/api/v1/user/googleplay/verify"), finishes
// transactions with the store, and hands a verified purchase that a recovery run matched to a panel order to
// the success action a page registered. The app never starts a store purchase itself.
//
// Without a store (NullStoreBackend) the service listens to nothing and a recovery answers [] at once.
// A paid transaction is finished only after a panel answer: a verification that got none (time-outs, a
// transport failure, a status other than 200, no token) leaves it with the store, which delivers it again.
// Diagnostics go to the debug console only (setDiagnosticSink), never with verification data or a token.
// Everything runs on the GUI thread; waits and the delayed completions use TimerSource.
class InAppPurchaseService
{
public:
    // The store success action: called with the screen and provider container given to the latest factory
    // call and the trade number of the order a recovery run matched.
    using SuccessAction
        = std::function<void(const ScreenHandle& context, ProviderContainer& page, const QString& tradeNo)>;

    static inline const QString verifyPath = QStringLiteral("/api/v1/user/googleplay/verify");
    static constexpr std::chrono::milliseconds completionDelay{30000};
    static constexpr std::chrono::milliseconds retryDelay{3000};
    static constexpr int verifyAttempts = 3;

    // The factory. Makes the one service at the first call (its store is read from container then) and
    // starts listening after the call returned; every call replaces the screen and container the service
    // uses for texts and for the success action. container must outlive its use by the service (the app's
    // container lives for the whole process).
    static InAppPurchaseService& instance(ScreenHandle context, ProviderContainer& container);
    // Whether the app came from a store. Always false on this platform, so no page offers Restore Purchases.
    [[nodiscard]] QCoro::Task<bool> isInstalledFromStore() const;
    // Stores the success action (an empty function: none), replacing the previous one. The plan shop and the
    // order page set theirs when made and clear it when they go.
    static void setGlobalGooglePlaySuccessCallback(SuccessAction action);
    // The stored success action; empty when none is set.
    [[nodiscard]] static SuccessAction globalGooglePlaySuccessCallback();

    // Looks for a store purchase paid but never verified, matches it to one of the user's unpaid orders and
    // has the panel verify it for that order. One record per store transaction looked at, each a map with
    // "product_id", "purchase_id", "status" ("recovered", "failed", "skipped" or "not_purchased"), "message"
    // and, for "recovered" and "failed", "trade_no". Never fails: a failure ends the run with the records
    // gathered so far. The first "recovered" record ends the walk.
    QCoro::Task<QList<QVariantMap>> recoverUnverifiedOrders();

    // False for an empty transaction id or verification data, an unreadable or future purchase instant, or a
    // purchase 31 whole days old or older.
    [[nodiscard]] static bool _isValidPurchaseReceipt(const platform::StorePurchase& purchase);
    // The transaction date (epoch milliseconds as text) in local time; none when absent or unreadable.
    [[nodiscard]] static std::optional<QDateTime> _getPurchaseTime(const platform::StorePurchase& purchase);
    // Sorts orders by "created_at", newest first (none counts as 0), and answers the first created at most 30
    // whole minutes ago, else the newest; none for an empty list.
    [[nodiscard]] static std::optional<nlohmann::ordered_json>
    _findMatchingUnpaidOrder(std::vector<nlohmann::ordered_json>& orders);
    // Whether a refusal's text says the panel already handled the order.
    [[nodiscard]] static bool _isOrderAlreadyProcessedError(const QString& text);

    // Where diagnostic lines go: the debug console (standard error) by default.
    static void setDiagnosticSink(std::function<void(const QString&)> sink);
    // Drops the service and the success action, as in a fresh process (tests).
    static void _reset();

    ~InAppPurchaseService();
    InAppPurchaseService(const InAppPurchaseService&) = delete;
    InAppPurchaseService& operator=(const InAppPurchaseService&) = delete;

private:
    using Purchases = QList<platform::StorePurchase>;

    explicit InAppPurchaseService(std::shared_ptr<platform::StoreBackend> store);

    void _initStream();
    QCoro::Task<> _handlePendingPurchases(Broadcast<Purchases> updates);
    QCoro::Task<> _onPurchaseUpdate(Purchases purchases);
    void _onError(const ErrorInfo& error);
    // matchedTradeNo: the order a recovery run matched; it serves this one verification and its success
    // action.
    QCoro::Task<> _verifyPurchase(platform::StorePurchase purchase, std::optional<QString> matchedTradeNo);
    QCoro::Task<> _handleSuccessfulPurchase(platform::StorePurchase purchase,
                                            std::optional<QString> matchedTradeNo);
    void _delayedCompletePurchase(const platform::StorePurchase& purchase);
    // Finishes the transaction and records its id; a failure is logged and leaves it with the store.
    QCoro::Task<> finishNow(platform::StorePurchase purchase);
    QCoro::Task<> recoverInto(QList<QVariantMap>* records);
    [[nodiscard]] std::shared_ptr<const Translations> texts() const;
    static void diagnose(const QString& line);

    std::shared_ptr<platform::StoreBackend> m_store;
    Subscription _purchaseSubscription;
    std::optional<QString> _currentProductId;
    QSet<QString> _processedTransactionIds;
    ScreenHandle _context;
    ProviderContainer* _container = nullptr;
    Lifetime m_lifetime;
};

} // namespace zindle
