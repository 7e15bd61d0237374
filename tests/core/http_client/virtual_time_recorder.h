#pragma once

#include "core/async/timer_source.h"

#include <memory>
#include <vector>

namespace zindle::test {

// Virtual time (installed as the process-wide source while alive) that also remembers every timer set,
// so a test can see which waits are pending and which delays were asked for.
class VirtualTimeRecorder final : public TimerSource
{
public:
    VirtualTimeRecorder() { TimerSource::setInstance(this); }
    ~VirtualTimeRecorder() override { TimerSource::setInstance(nullptr); }

    [[nodiscard]] Clock::time_point now() const override { return m_time.now(); }
    [[nodiscard]] QDateTime currentDateTime() const override { return m_time.currentDateTime(); }
    [[nodiscard]] TimerHandle singleShot(milliseconds delay, std::function<void()> callback) override
    {
        auto entry = std::make_shared<Entry>(Entry{delay, true});
        m_entries.push_back(entry);
        auto inner = std::make_shared<Inner>();
        inner->handle = m_time.singleShot(delay, [entry, cb = std::move(callback)] {
            entry->active = false;
            cb();
        });
        return TimerHandle([entry, inner] {
            entry->active = false;
            inner->handle.cancel();
        });
    }

    void advance(milliseconds step) { m_time.advance(step); }

    // Whether a timer set with exactly this delay is still waiting.
    [[nodiscard]] bool hasPending(milliseconds delay) const
    {
        for (const auto& e : m_entries)
            if (e->active && e->delay == delay)
                return true;
        return false;
    }
    // How many timers set with exactly this delay are still waiting.
    [[nodiscard]] int pendingCount(milliseconds delay) const
    {
        int n = 0;
        for (const auto& e : m_entries)
            n += e->active && e->delay == delay ? 1 : 0;
        return n;
    }
    // The delays of every timer set so far that were at most limit, in the order they were set.
    [[nodiscard]] std::vector<milliseconds> delaysUpTo(milliseconds limit) const
    {
        std::vector<milliseconds> out;
        for (const auto& e : m_entries)
            if (e->delay <= limit)
                out.push_back(e->delay);
        return out;
    }
    [[nodiscard]] int countOf(milliseconds delay) const
    {
        int n = 0;
        for (const auto& e : m_entries)
            n += e->delay == delay ? 1 : 0;
        return n;
    }

private:
    struct Entry
    {
        milliseconds delay;
        bool active;
    };
    // Dropping the outer handle without cancelling (release()) must let the timer fire.
    struct Inner
    {
        TimerHandle handle;
        ~Inner() { handle.release(); }
    };
    VirtualTimerSource m_time;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

} // namespace zindle::test
