#pragma once

#include "core/async/lifetime.h"
#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

namespace zindle {

// The order-status poller: after the user was sent to a payment page, asks the panel for the order's status
// every 10 s, for at most 1200 s, and reports paid (true) or cancelled (false) once. One poller per trade
// number, registered process-wide so that any screen can stop it by its trade number.
//
//   auto onOutcome = [alive = lifetime(), this](bool paid) {
//       if (alive)
//           onPaymentOutcome(paid);
//   };
//   auto poller = MonitorPayStatus::monitorOrderStatus(tradeNo, token, onOutcome);
//   ...
//   MonitorPayStatus::forceStopMonitoring(tradeNo); // the screen's silent cancel
//
// Rules:
// - The callback runs at most once, on the GUI thread, never after a stop. The poller may outlive its caller:
//   the callback must guard itself (a LifetimeToken or QPointer, as above). The poller keeps nothing else of
//   the caller's, and lets go of the callback once it has ended.
// - One request at a time: a tick that finds the previous request unanswered sends nothing (the time still
//   counts). Status 0 and any other value, a status that is not an integer, an answer without "data", a
//   refusal or an unreachable panel: it polls on. Status 2 reports false, status 3 true.
// - The time limit ends it silently: the tick 1210 s after the start, after at most 120 requests.
// - Everything runs on the GUI thread and on the process-wide timer source.
class MonitorPayStatus
    : public std::enable_shared_from_this<MonitorPayStatus>
    , public InfraLogger
{
    struct Token
    {
    };

public:
    using Callback = std::function<void(bool paid)>;
    using Registry = QMap<QString, std::shared_ptr<MonitorPayStatus>>;

    static constexpr std::chrono::seconds interval{10};
    static constexpr std::chrono::seconds limit{1200};

    // Made only by monitorOrderStatus.
    explicit MonitorPayStatus(Token);
    ~MonitorPayStatus() override;
    MonitorPayStatus(const MonitorPayStatus&) = delete;
    MonitorPayStatus& operator=(const MonitorPayStatus&) = delete;

    // Registers a new poller under tradeNo and starts it; returns at once, before any status is known. An
    // earlier poller of the same trade number is stopped first, without a report. The registry keeps the
    // poller until it ends or is force-stopped; the caller may keep it too, to stop it.
    static std::shared_ptr<MonitorPayStatus> monitorOrderStatus(QString tradeNo, QString token,
                                                                Callback callback);
    // The order detail answer, over an OrderService of its own.
    static QCoro::Task<nlohmann::ordered_json> getOrderDetails(QString tradeNo, QString token);

    // Stops this poller without a report; it stays registered until a force stop or a newer poller of its
    // trade number. Nothing when it is not running.
    void stopMonitoring();
    // Stops and unregisters the poller of tradeNo; nothing when there is none.
    static void forceStopMonitoring(const QString& tradeNo);
    // Stops and unregisters every poller.
    static void forceStopAllMonitoring();
    // The order is known to be paid (the payment return link): its running poller reports true once and
    // ends. False when no poller of tradeNo is running.
    static bool completeAsPaid(const QString& tradeNo);

    // The registered pollers by trade number.
    [[nodiscard]] static const Registry& _activeInstances();
    // Stops every poller and empties the registry without a log line (tests).
    static void resetRegistry();

    [[nodiscard]] const QString& tradeNo() const { return m_tradeNo; }
    // Until it reported, reached its time limit or was stopped.
    [[nodiscard]] bool isRunning() const { return m_running; }
    // A status request is on its way.
    [[nodiscard]] bool awaitingAnswer() const { return m_awaitingAnswer; }
    // Seconds counted by the ticks so far.
    [[nodiscard]] int elapsedSeconds() const { return m_elapsed; }

private:
    void start(QString tradeNo, QString token, Callback callback);
    void schedule();
    void tick();
    void unregister();
    // Ends the run: no more ticks, the answer on its way dropped, the callback released.
    void halt();
    void report(bool paid);
    void onAnswer(const nlohmann::ordered_json* answer, const QString& failure);
    QCoro::Task<> ask(QString tradeNo, QString token);

    QString m_tradeNo;
    QString m_token;
    Callback m_callback;
    TimerHandle m_timer;
    int m_elapsed = 0;
    bool m_running = false;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_awaitingAnswer = false;
    Lifetime m_lifetime;
};

} // namespace zindle
