#pragma once

#include "core/async/lifetime.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zindle {

class ProviderContainer;
struct Order;
namespace panel {
struct SubscriptionOutcome;
}

// After a payment was reported successful: polls the order until the panel marks it paid, then imports the
// account's subscription as the active remote profile, informing the user over the reporting surface.
// One object per provider container (the app's lives for the process); it works through that container, so
// a loop outlives the page that started it and still imports once the page has closed. Every entry returns
// at once and never throws.
//
// A loop reads the order up to 12 times, 5 s apart, on the timer source. Paid (status 3): the subscription is
// imported, once per loop, the page's callback runs and the loop ends; cancelled (status 2): it ends; after
// the twelfth read it ends with a time-out. The loading overlay is gone whenever a loop ends. With a
// reporting surface the loop tells the user over it while it is shown: the import through
// panel::Subscription::updateSubscription (its own message, at most 10 s waited for; an import still running
// is joined by the next poll, never started again), then "Payment successful" with the import's real
// outcome. "Payment successful" is shown only once a paid status was seen for the order: by the payment flow
// or the store verification (their entries), or by the loop's own read. Without a surface, or once it has
// closed, the loop imports quietly (backgroundImport) and shows nothing but the overlay.
//
// One loop per trade number: an entry for a trade number whose loop runs joins it.
class PostPaymentUpdater
{
public:
    // The pages that ask to be told when an update has finished.
    enum class Page { shop, orders };

    static constexpr int pollCount = 12;
    static constexpr std::chrono::milliseconds pollInterval{5000};
    // How long a poll waits for an import (except a quiet one of a surface that has closed).
    static constexpr std::chrono::milliseconds updateLimit{10000};
    // A subscription answer without its plan or link is asked for again, up to missingDataRuns runs in all.
    static constexpr std::chrono::milliseconds missingDataRetryDelay{20000};
    static constexpr int missingDataRuns = 5;
    // A configuration the core could not read yet is imported again while the run counter is below
    // configFormatRunLimit.
    static constexpr std::chrono::milliseconds configFormatRetryDelay{30000};
    static constexpr int configFormatRunLimit = 3;
    static constexpr std::chrono::milliseconds updatedMessageDuration{2000};
    static constexpr std::chrono::milliseconds notUpdatedMessageDuration{3000};
    static constexpr std::chrono::milliseconds defaultMessageDuration{4000};

    static inline const QString noTokenMessage = QStringLiteral("未找到token");
    static inline const QString incompleteSubscriptionMessage
        = QStringLiteral("多次重试后仍无法获取完整订阅信息");
    static inline const QString configFormatFailure = QStringLiteral("unable to determine config format");
    static inline const QString noTradeNoMessage = QStringLiteral("The order has no trade number");

    // The updater of container, made at the first call; it ends with the container.
    static PostPaymentUpdater& instance(ProviderContainer& container);

    // Plan shop: a successful store purchase or a successful payment in the payment-methods sheet. context:
    // the reporting surface; page: the shop's container (the updater works through its own).
    void _handleGooglePlayPaymentSuccess(const ScreenHandle& context, ProviderContainer& page,
                                         const QString& tradeNo);
    // Order page: a successful payment in the payment-methods sheet opened by Pay. An order without a trade
    // number fails the entry: "Payment succeeded, but the subscription could not be updated: …".
    void _handleGooglePlayPaymentSuccess(const ScreenHandle& context, const Order& order);
    // Order page: the store success action.
    void _handleGooglePlayPaymentSuccessWithTradeNo(const ScreenHandle& context, ProviderContainer& page,
                                                    const QString& tradeNo);
    // Plan shop: the payment web page reported success; context is the web page's surface. Only while it is
    // shown: "Waiting for payment confirmation..." and the overlay, then the loop of tradeNo, or without a
    // trade number _handleWebViewPaymentSuccessWithoutTradeNo.
    void _handleWebViewPaymentSuccess(const ScreenHandle& context, ProviderContainer& page,
                                      std::optional<QString> tradeNo);
    // The loop of the first order the panel lists (with none, or when the list cannot be read, an update at
    // once). Nothing when signed out or once context has closed; the overlay is then removed.
    void _handleWebViewPaymentSuccessWithoutTradeNo(const ScreenHandle& context, ProviderContainer& page);
    // Order page: the payment web page reported success; orderPage is the order page's own surface, over
    // which the loop reports. Only while the order page is shown.
    void _handleWebViewPaymentSuccessInOrderPage(const ScreenHandle& orderPage,
                                                 std::optional<QString> tradeNo);

    // The shop's "rebuild" and the order page's "refresh the order list", run after an update: set when the
    // page is made, cleared (an empty function) when it goes.
    void setPageCallback(Page page, std::function<void()> callback);

    // The import of a loop without a shown surface: the account's subscription ("/api/v1/user/getSubscribe")
    // through panel::Subscription::replaceRemoteProfile, holding a turn of its profile guard, with no message
    // and no "subscription_imported" event; withUrlTest adds the automatic delay test. A subscription without
    // "plan_id" or "subscribe_url" is asked for again missingDataRetryDelay later, up to missingDataRuns
    // runs; a failure naming configFormatFailure is retried configFormatRetryDelay later while fewer than
    // configFormatRunLimit runs were made. Both rules count the same runs. Never throws: a failure is an
    // outcome with its text.
    QCoro::Task<panel::SubscriptionOutcome> backgroundImport(bool withUrlTest);

    // The trade numbers whose loop runs.
    [[nodiscard]] QStringList runningLoops() const { return m_loops.keys(); }

    // Which of the loop's variants runs (defined with the loop).
    struct Variant;

    explicit PostPaymentUpdater(ProviderContainer& container);
    ~PostPaymentUpdater();
    PostPaymentUpdater(const PostPaymentUpdater&) = delete;
    PostPaymentUpdater& operator=(const PostPaymentUpdater&) = delete;

private:
    struct Loop;
    enum class PollEnd { goOn, paid, cancelled };

    // The entry of the store and the payment-methods sheet: a paid status was already seen.
    void paidEntry(const ScreenHandle& context, std::optional<QString> tradeNo, const Variant& onScreen,
                   const Variant& quiet);
    void start(QString tradeNo, const Variant& variant, ScreenHandle surface, bool paidSeen);
    void failedEntry(const ScreenHandle& context, const QString& error);
    void runPageCallback(Page page);

    static QCoro::Task<> runLoop(PostPaymentUpdater* self, LifetimeToken alive, std::shared_ptr<Loop> loop);
    static QCoro::Task<PollEnd> poll(PostPaymentUpdater* self, LifetimeToken alive,
                                     std::shared_ptr<Loop> loop);
    // None: the import failed or ran past its limit, and the poll with it.
    static QCoro::Task<std::optional<panel::SubscriptionOutcome>>
    update(PostPaymentUpdater* self, LifetimeToken alive, std::shared_ptr<Loop> loop);
    static QCoro::Task<> findOrderAndStart(PostPaymentUpdater* self, LifetimeToken alive,
                                           ScreenHandle context);
    void finishLoop(const Loop& loop, PollEnd end, const std::optional<panel::SubscriptionOutcome>& outcome);

    ProviderContainer& m_container;
    QHash<QString, std::shared_ptr<Loop>> m_loops;
    std::function<void()> m_shopCallback;
    std::function<void()> m_ordersCallback;
    Lifetime m_lifetime;
};

} // namespace zindle
