#pragma once

#include "core/async/lifetime.h"

#include <QCoroTask>
#include <QDateTime>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace zindle {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A pending single-shot timer. Destroying or cancelling it stops the callback; it is movable only.
class TimerHandle
{
public:
    TimerHandle() = default;
    explicit TimerHandle(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    { }
    TimerHandle(TimerHandle&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    { }
    TimerHandle& operator=(TimerHandle&& other) noexcept;
    TimerHandle(const TimerHandle&) = delete;
    TimerHandle& operator=(const TimerHandle&) = delete;
    ~TimerHandle() { cancel(); }

    void cancel();
    // Lets the timer fire even though this handle goes away.
    void release() { m_cancel = {}; }
    [[nodiscard]] bool active() const { return static_cast<bool>(m_cancel); }

private:
    std::function<void()> m_cancel;
};

// Where time comes from. The app uses QTimer and the steady clock; tests install VirtualTimerSource
// so that rules measured in minutes or hours run at once.
class TimerSource
{
public:
    virtual ~TimerSource() = default;
    [[nodiscard]] virtual Clock::time_point now() const = 0;
    // The local wall-clock time, for ages of stored timestamps; virtual time moves it along with now().
    [[nodiscard]] virtual QDateTime currentDateTime() const = 0;
    // Runs callback once after delay on the GUI thread. Keep the handle for as long as the timer may fire.
    [[nodiscard]] virtual TimerHandle singleShot(milliseconds delay, std::function<void()> callback) = 0;

    // The process-wide source; QtTimerSource unless a test installed another one.
    static TimerSource& instance();
    // Installs source (not owned) as the process-wide one; nullptr restores the default.
    static void setInstance(TimerSource* source);
};

class QtTimerSource final : public TimerSource
{
public:
    [[nodiscard]] Clock::time_point now() const override { return Clock::now(); }
    [[nodiscard]] QDateTime currentDateTime() const override { return QDateTime::currentDateTime(); }
    [[nodiscard]] TimerHandle singleShot(milliseconds delay, std::function<void()> callback) override;
};

// Virtual time: nothing fires until advance() moves the clock past a timer's due time.
// Timers due at the same instant fire in the order they were set.
class VirtualTimerSource final : public TimerSource
{
public:
    VirtualTimerSource();
    ~VirtualTimerSource() override;
    [[nodiscard]] Clock::time_point now() const override { return m_now; }
    // Starts at the real wall-clock time of construction (or the one set) and moves only with advance().
    [[nodiscard]] QDateTime currentDateTime() const override;
    void setCurrentDateTime(const QDateTime& wallClock);
    [[nodiscard]] TimerHandle singleShot(milliseconds delay, std::function<void()> callback) override;

    // Moves time forward by step, firing every timer that becomes due, in due order,
    // including timers that those callbacks set within the step.
    void advance(milliseconds step);
    [[nodiscard]] std::size_t pending() const { return m_timers.size(); }

private:
    struct Key
    {
        Clock::time_point due;
        quint64 seq;
        auto operator<=>(const Key&) const = default;
    };
    Clock::time_point m_now;
    QDateTime m_wallAnchor; // the wall-clock time at m_wallAnchorAt
    Clock::time_point m_wallAnchorAt;
    quint64 m_seq = 0;
    std::map<Key, std::function<void()>> m_timers;
    Lifetime m_lifetime;
};

// Installs a VirtualTimerSource as the process-wide source for the life of the guard.
class ScopedVirtualTime
{
public:
    ScopedVirtualTime() { TimerSource::setInstance(&timers); }
    ~ScopedVirtualTime() { TimerSource::setInstance(nullptr); }
    ScopedVirtualTime(const ScopedVirtualTime&) = delete;
    ScopedVirtualTime& operator=(const ScopedVirtualTime&) = delete;
    VirtualTimerSource timers;
};

// The time of day from the process-wide timer source.
[[nodiscard]] inline QDateTime wallClockNow()
{
    return TimerSource::instance().currentDateTime();
}

// The same, as milliseconds since the epoch (the unit stored timestamps use).
[[nodiscard]] inline qint64 wallClockNowMs()
{
    return wallClockNow().toMSecsSinceEpoch();
}

// co_await sleep(5s) suspends the coroutine for that long on the process-wide timer source.
QCoro::Task<> sleep(milliseconds delay, TimerSource& source = TimerSource::instance());

} // namespace zindle
