#include "core/async/serial_queue.h"

#include "core/async/thread_check.h"

#include <QCoreApplication>

namespace zindle {

SerialQueue::~SerialQueue()
{
    m_state->closed = true;
    m_state->waiters.clear();
}

bool SerialQueue::Awaiter::await_ready() const noexcept
{
    State& state = *queue->m_state;
    if (state.held)
        return false;
    state.held = true;
    return true;
}

void SerialQueue::Awaiter::await_suspend(std::coroutine_handle<> waiter) const
{
    assertGuiThread("SerialQueue::turn");
    queue->m_state->waiters.push_back(waiter);
}

SerialQueue::Hold SerialQueue::Awaiter::await_resume() const
{
    return Hold(queue->m_state);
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
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [state, next] {
            if (!state->closed)
                next.resume();
        },
        Qt::QueuedConnection);
}

} // namespace zindle
