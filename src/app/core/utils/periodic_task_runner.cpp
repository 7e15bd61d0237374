/*
 * Runs an asynchronous task at intervals, one cycle at a time. start arms a timer for check, which
 * re-arms itself and calls startCycle when the interval has passed; trigger calls it directly.
 * m_cycle marks the running cycle, and its OneShot lets stop and trigger wait for the end.
 */
#include "core/utils/periodic_task_runner.h"

#include "core/async/task_helpers.h"
#include "core/logger/logger.h"

#include <algorithm>

namespace zindle {

namespace {

Logger& periodicTaskLog()
{
    return Logger::get(QStringLiteral("PeriodicTaskRunner"));
}

// Taking the task by value keeps the callable and its captures in the coroutine frame, even if the
// runner is destroyed meanwhile.
QCoro::Task<> startTask(PeriodicTaskRunner::Task task)
{
    co_await task();
}

} // namespace

PeriodicTaskRunner::PeriodicTaskRunner(Settings settings, Task task, TimerSource& timers)
    : m_settings(std::move(settings))
    , m_task(std::move(task))
    , m_timers(timers)
{ }

PeriodicTaskRunner::~PeriodicTaskRunner() = default;

void PeriodicTaskRunner::start()
{
    if (m_started)
        return;
    m_started = true;
    periodicTaskLog().debug(QStringLiteral("[%1] starting").arg(m_settings.name));
    m_timer = m_timers.singleShot(milliseconds(0), [this] { check(); });
}

QCoro::Task<> PeriodicTaskRunner::stop()
{
    m_started = false;
    m_timer.cancel();
    periodicTaskLog().debug(QStringLiteral("[%1] stopping").arg(m_settings.name));
    if (!m_cycle)
        co_return;
    // Copied because runCycle resets m_cycle before completing the OneShot. The running cycle is
    // waited for, not cancelled.
    const OneShot<> ended = m_cycle->ended;
    co_await ended;
}

QCoro::Task<> PeriodicTaskRunner::trigger()
{
    if (m_cycle) {
        periodicTaskLog().debug(
            QStringLiteral("[%1] a cycle is running, trigger dropped").arg(m_settings.name));
        co_return;
    }
    const OneShot<> ended = startCycle();
    co_await ended;
}

void PeriodicTaskRunner::check()
{
    // With an interval of 60 s and a minCycle of 5 s this checks every 30 s. Re-arming comes first
    // so that a skipped check still has a successor.
    const milliseconds period = std::max(m_settings.interval / 2, m_settings.minCycle);
    m_timer = m_timers.singleShot(period, [this] { check(); });
    if (m_cycle)
        return;
    // m_lastStart survives stop(), so a restart within the interval does not run the task at once;
    // a triggered cycle also postpones the next scheduled one.
    if (!m_lastStart || m_timers.now() - *m_lastStart >= m_settings.interval)
        startCycle();
}

OneShot<> PeriodicTaskRunner::startCycle()
{
    const OneShot<> ended;
    const quint64 number = ++m_cycles;
    // Set before runCycle is launched, since a task that finishes without suspending clears
    // m_cycle during that call.
    m_cycle = Cycle{number, ended};
    m_lastStart = m_timers.now();
    detached(runCycle(number, ended));
    return ended;
}

QCoro::Task<> PeriodicTaskRunner::runCycle(quint64 number, OneShot<> ended)
{
    // The runner may be gone after the await, so the token and the copied name are used there
    // before touching members.
    const LifetimeToken alive = m_lifetime.token();
    const QString name = m_settings.name;
    QCoro::Task<> work = withTimeout(startTask(m_task), m_settings.timeout, m_timers);
    try {
        co_await std::move(work);
        periodicTaskLog().debug(QStringLiteral("[%1] cycle done").arg(name));
    } catch (const TimeoutError&) {
        periodicTaskLog().warning(
            QStringLiteral("[%1] cycle failed: still running after the time-out").arg(name));
    } catch (...) {
        periodicTaskLog().warning(QStringLiteral("[%1] cycle failed").arg(name), ErrorInfo::current());
    }
    if (alive && m_cycle && m_cycle->number == number)
        m_cycle.reset();
    // Completed after success, failure and time-out alike, and even without the runner, or waiters
    // would stay suspended.
    ended.complete();
}

} // namespace zindle
