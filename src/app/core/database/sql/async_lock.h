#pragma once

#include <coroutine>
#include <deque>

namespace zindle {

// A first-come, first-served lock for coroutines on one thread. unlock() hands the lock straight to the next
// waiter and resumes it.
class AsyncLock
{
public:
    struct Awaiter
    {
        AsyncLock& lock;
        bool await_ready() const noexcept
        {
            if (lock.m_locked)
                return false;
            lock.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> h) { lock.m_waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    [[nodiscard]] Awaiter lock() { return Awaiter{*this}; }
    void unlock()
    {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        auto next = m_waiters.front();
        m_waiters.pop_front();
        next.resume();
    }
    [[nodiscard]] bool locked() const { return m_locked; }

private:
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};

} // namespace zindle
