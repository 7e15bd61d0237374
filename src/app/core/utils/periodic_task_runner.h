#pragma once

#include "core/async/lifetime.h"
#include "core/async/one_shot.h"
#include "core/async/timer_source.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zindle {

// Runs a task periodically while the app is open, on the injectable timer source. The first cycle runs right
// after start; afterwards a cycle starts once interval has passed since the previous one started. The
// runner looks again every half interval (never more often than minCycle), so a cycle may start up to half
// an interval late. A cycle still running after timeout is logged as failed and no longer waited for; the
// schedule goes on. Its status lives in memory only: a new runner has no previous run.
class PeriodicTaskRunner
{
public:
    struct Settings
    {
        QString name;
        milliseconds interval;
        milliseconds timeout;
        milliseconds minCycle;
    };
    using Task = std::function<QCoro::Task<>()>;

    PeriodicTaskRunner(Settings settings, Task task, TimerSource& timers = TimerSource::instance());
    ~PeriodicTaskRunner();
    PeriodicTaskRunner(const PeriodicTaskRunner&) = delete;
    PeriodicTaskRunner& operator=(const PeriodicTaskRunner&) = delete;

    // Begins the loop; does nothing when it runs already.
    void start();
    // Ends the loop; completes once a running cycle has ended (or timed out).
    QCoro::Task<> stop();
    // Runs the task now and completes when that cycle has ended or timed out. Dropped at once while a cycle
    // that started at most timeout ago is still running.
    QCoro::Task<> trigger();

    [[nodiscard]] bool started() const { return m_started; }
    [[nodiscard]] bool cycleRunning() const { return m_cycle.has_value(); }

private:
    struct Cycle
    {
        quint64 number;
        OneShot<> ended;
    };
    void check();
    OneShot<> startCycle();
    QCoro::Task<> runCycle(quint64 number, OneShot<> ended);

    Settings m_settings;
    Task m_task;
    TimerSource& m_timers;
    TimerHandle m_timer;
    std::optional<Clock::time_point> m_lastStart;
    std::optional<Cycle> m_cycle;
    quint64 m_cycles = 0;
    bool m_started = false;
    Lifetime m_lifetime; // last: ends first
};

} // namespace zindle
