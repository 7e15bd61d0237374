/*
 * Passes one turn between coroutines through a shared state: a free queue grants it in
 * await_ready(), a held one parks the caller in waiters, and release() hands it to the oldest. The
 * held flag stays true during a hand-over and drops only when release() finds nobody waiting. Each
 * posted resume owns the state, because the awaiter has only a plain pointer to it.
 */
#include "core/async/serial_queue.h"

#include "core/async/thread_check.h"

#include <QCoreApplication>

namespace zindle {

SerialQueue::~SerialQueue()
{
    m_state->closed = true;
    for (const std::coroutine_handle<> waiter : std::exchange(m_state->waiters, {}))
        resumeLater(m_state, waiter);
}

void SerialQueue::resumeLater(std::shared_ptr<State> state, std::coroutine_handle<> waiter)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [state = std::move(state), waiter] { waiter.resume(); },
        Qt::QueuedConnection);
}

bool SerialQueue::Awaiter::await_ready() const noexcept
{
    if (state->held)
        return false;
    state->held = true;
    return true;
}

void SerialQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter) const
{
    assertGuiThread("SerialQueue::turn");
    state->waiters.push_back(waiter);
}

SerialQueue::Hold SerialQueue::Awaiter::await_resume() const
{
    // The queue may be destroyed after release() posted this resume, so even a waiter already
    // handed the turn can get an empty hold.
    if (state->closed)
        return Hold();
    return Hold(state->shared_from_this());
}

SerialQueue::Hold& SerialQueue::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_state = std::exchange(other.m_state, {});
    }
    return *this;
}

void SerialQueue::Hold::release()
{
    // Emptying m_state first makes a second release(), such as the destructor's after an explicit
    // call, do nothing.
    const std::shared_ptr<State> state = std::exchange(m_state, {});
    if (!state || state->closed)
        return;
    assertGuiThread("SerialQueue::Hold::release");
    if (state->waiters.empty()) {
        state->held = false;
        return;
    }
    const std::coroutine_handle<> next = state->waiters.front();
    state->waiters.pop_front();
    resumeLater(state, next);
}

} // namespace zindle
