#pragma once

#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

class MonitorPayStatus;
class ProviderContainer;

// Where a payment flow shows itself: over the main window, whatever page is on screen when the outcome
// comes. The app's own draws on the window's message area, its loading overlay and its dialog layer; tests
// give one that records.
class PaymentSurface
{
public:
    enum class Dialog { processing, incomplete };

    virtual ~PaymentSurface() = default;
    // The window's message area; the subscription import after a payment reports there too.
    [[nodiscard]] virtual ScreenHandle screen() = 0;
    virtual void showLoading(const QString& message) = 0;
    // Hides the loading overlay, whoever showed it.
    virtual void hideLoading() = 0;
    // Shows the two-button dialog over the whole window; choice(true) is Continue Waiting, choice(false)
    // Cancel. It stays until closeDialog. False when there is no window to show it on.
    virtual bool openDialog(Dialog dialog, std::function<void(bool keepWaiting)> choice) = 0;
    // Nothing when it is not shown.
    virtual void closeDialog(Dialog dialog) = 0;
};

// The order a flow pays and what it does once paid.
struct PaymentFlowOrder
{
    QString tradeNo;
    // In currency units, for analytics only.
    double totalAmount = 0;
    std::optional<QString> period;
    // Replaces the default success handling (the "Payment successful" message and the subscription update in
    // the background). Called once the flow has ended, its dialogs and the loading overlay gone, with the
    // window's message area.
    std::function<void(const ScreenHandle& surface)> onPaymentSuccess;
};

// The payment of one order, from the checkout to its outcome. It lives in a process-wide registry by trade
// number, independent of the sheet that started it: it checks the order out, opens the payment page in the
// browser with the processing dialog over the window, follows the order with the order-status poller for at
// most paymentTimeout, and reports the outcome on the window. Once it has ended (paid, failed, cancelled,
// timed out) it has left no dialog and no loading overlay behind and is gone from the registry.
//
//   if (!PaymentFlow::isRunning(tradeNo))
//       PaymentFlow::start(container, order, surface, method, std::nullopt);
//
// Everything runs on the GUI thread and on the process-wide timer source. The container must outlive every
// flow (the app's lives for the process; tests end the flows with resetAll first).
class PaymentFlow
    : public std::enable_shared_from_this<PaymentFlow>
    , public AppLogger
{
    struct Token
    {
    };

public:
    static constexpr std::chrono::seconds paymentTimeout{1200};
    // Between the processing dialog and the browser.
    static constexpr std::chrono::milliseconds openDelay{200};
    // The resume check runs at most this often.
    static constexpr std::chrono::seconds resumeCheckInterval{10};
    static constexpr std::chrono::seconds subscriptionUpdateTimeout{30};
    static constexpr std::chrono::milliseconds keepWaitingDuration{2000};
    static inline const QString callbackUrlPrefix = QStringLiteral("zindle://payment/callback?trade_no=");

    PaymentFlow(Token, ProviderContainer& container, PaymentFlowOrder order,
                std::shared_ptr<PaymentSurface> surface);
    ~PaymentFlow() override;
    PaymentFlow(const PaymentFlow&) = delete;
    PaymentFlow& operator=(const PaymentFlow&) = delete;

    // Whether a flow for tradeNo is running now (the user may be paying it in the browser).
    [[nodiscard]] static bool isRunning(const QString& tradeNo);
    // The number of running flows.
    [[nodiscard]] static int runningCount();
    // Starts the flow of the order: the checkout with method (a method record of the panel) and the type
    // chosen for an aggregated method. False, and nothing started, while a flow of the same trade number
    // runs. Returns at once; the outcome shows on the surface.
    static bool start(ProviderContainer& container, PaymentFlowOrder order,
                      std::shared_ptr<PaymentSurface> surface, nlohmann::ordered_json method,
                      std::optional<QString> paymentType);
    // The main window became active: a flow that follows its order asks the panel for it at once, at most
    // once per resumeCheckInterval, one check at a time and never while its incomplete dialog is shown.
    static void windowActivated();
    // Ends every flow without a message (tests).
    static void resetAll();

    // The default success handling's update: the import, then one message by its outcome (or by the time-out,
    // after which the import goes on). Never throws.
    static QCoro::Task<> updateSubscriptionInBackground(ProviderContainer* container, ScreenHandle screen);

private:
    static QCoro::Task<> handlePayment(std::shared_ptr<PaymentFlow> self, nlohmann::ordered_json method,
                                       std::optional<QString> paymentType);
    static QCoro::Task<> openPaymentUrl(std::shared_ptr<PaymentFlow> self, QString url);
    static QCoro::Task<> monitorOrderStatus(std::shared_ptr<PaymentFlow> self);
    static QCoro::Task<> checkOrderStatusOnResume(std::shared_ptr<PaymentFlow> self);

    void showProcessingDialog();
    void showIncompleteDialog();
    void onPollerOutcome(bool paid);
    void stopOrderMonitoring();
    // Stops the monitoring, hides the overlay, shows the message of key (with detail) and ends the flow.
    void forceCloseLoadingAndShowError(const QString& key, const std::optional<QString>& detail = {});
    void succeed();
    // Closes the dialogs, hides the overlay and leaves the registry; the flow does nothing more.
    void end();
    [[nodiscard]] QString itemName() const;

    ProviderContainer* m_container;
    PaymentFlowOrder m_order;
    std::shared_ptr<PaymentSurface> m_surface;
    bool m_ended = false;
    bool m_monitoring = false;
    bool m_processingDialogShowing = false;
    bool m_incompleteDialogShowing = false;
    bool m_resumeChecking = false;
    std::optional<Clock::time_point> m_lastResumeCheck;
    TimerHandle m_orderTimeoutTimer;
    std::shared_ptr<MonitorPayStatus> m_monitorPayStatus;
};

} // namespace zindle
