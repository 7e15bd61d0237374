/*
 * Supplies single-shot timers from either real Qt timers or a clock moved by hand, and builds
 * coroutine sleeping on top of them. Both sources return a handle whose stored function undoes the
 * timer, so dropping the handle cancels it. The installed source is a plain global pointer, read
 * on each lookup.
 */
#include "core/async/timer_source.h"

#include "core/async/one_shot.h"
#include "core/async/thread_check.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace zindle {

TimerHandle& TimerHandle::operator=(TimerHandle&& other) noexcept
{
    if (this != &other) {
        cancel();
        m_cancel = std::exchange(other.m_cancel, {});
    }
    return *this;
}

void TimerHandle::cancel()
{
    // Emptied before the call, so a nested or second cancel finds nothing to run.
    if (auto c = std::exchange(m_cancel, {}))
        c();
}

namespace {
TimerSource* g_installed = nullptr;
} // namespace

TimerSource& TimerSource::instance()
{
    static QtTimerSource qtSource;
    return g_installed ? *g_installed : qtSource;
}

QCoro::Task<> sleep(milliseconds delay, TimerSource& source)
{
    const OneShot<> elapsed;
    // Lives in the coroutine frame: destroying the suspended coroutine cancels the timer too.
    const TimerHandle timer = source.singleShot(delay, [elapsed] { elapsed.complete(); });
    co_await elapsed;
}

void TimerSource::setInstance(TimerSource* source)
{
    g_installed = source;
}

TimerHandle QtTimerSource::singleShot(milliseconds delay, std::function<void()> callback)
{
    assertGuiThread("TimerSource::singleShot");
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, cb = std::move(callback)] {
        // Deletion waits for the event loop, so the timer and this lambda outlive cb(), and it is
        // already scheduled if cb() throws.
        timer->deleteLater();
        cb();
    });
    timer->start(delay);
    QPointer<QTimer> guard(timer);
    return TimerHandle([guard] {
        if (guard) {
            guard->stop();
            guard->deleteLater();
        }
    });
}

VirtualTimerSource::VirtualTimerSource()
    : m_now(Clock::time_point{} + std::chrono::hours(1))
    , m_wallSetAt(m_now)
    , m_wallAtSet(QDateTime::currentDateTime())
{ }

QDateTime VirtualTimerSource::currentDateTime() const
{
    return m_wallAtSet.addMSecs(std::chrono::duration_cast<milliseconds>(m_now - m_wallSetAt).count());
}

void VirtualTimerSource::setCurrentDateTime(QDateTime now)
{
    m_wallAtSet = std::move(now);
    m_wallSetAt = m_now;
}

VirtualTimerSource::~VirtualTimerSource() = default;

TimerHandle VirtualTimerSource::singleShot(milliseconds delay, std::function<void()> callback)
{
    assertGuiThread("TimerSource::singleShot");
    // A negative delay counts as zero. The sequence number keeps timers with equal due times
    // apart; without it emplace would drop the second.
    Key key{m_now + std::max(delay, milliseconds(0)), m_seq++};
    m_timers.emplace(key, std::move(callback));
    return TimerHandle([this, key, alive = m_lifetime.token()] {
        if (alive)
            m_timers.erase(key);
    });
}

void VirtualTimerSource::advance(milliseconds step)
{
    assertGuiThread("VirtualTimerSource::advance");
    const auto target = m_now + step;
    while (!m_timers.empty() && m_timers.begin()->first.due <= target) {
        // Taken out of the map first, so the callback can freely add or cancel timers. The clock
        // then stands at the due time: in advance(10ms), a timer due at 4 that sets another for 3
        // sees it fire at 7, and the clock ends at 10.
        auto node = m_timers.extract(m_timers.begin());
        m_now = node.key().due;
        node.mapped()();
    }
    m_now = target;
}

} // namespace zindle
