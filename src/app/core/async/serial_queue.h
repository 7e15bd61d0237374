#pragma once

// moc stops at <coroutine> when no Qt or C library header came before it.
#include <QtGlobal>
#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

namespace zindle {

// A first-come, first-served queue of turns for coroutines on the GUI thread: one turn at a time.
//
//     SerialQueue::Hold hold = co_await m_queue.turn();
//     ...                  // no other turn of m_queue runs here, across any co_await
//     hold.release();      // or let hold go out of scope
//
// Resumption policy: the turn of a queue that nobody holds begins at once, without suspending. When a hold
// ends while others wait, the oldest waiter is resumed from the event loop (a posted call), never inline:
// the code that ended the hold runs to its next suspension or its end first, so the outcome of one turn
// reaches whoever awaited it before the next turn begins. The queue counts as held until then, so a
// newcomer queues behind the waiter.
//
// Destroying the queue resumes its waiters from the event loop with an empty hold (holds() is false): as
// after any co_await, a waiter checks its owner's LifetimeToken before touching the owner. Holds that
// outlive the queue end quietly.
class SerialQueue
{
    struct State : std::enable_shared_from_this<State>
    {
        bool held = false;
        bool closed = false;
        std::deque<std::coroutine_handle<>> waiters;
    };
    // Resumes waiter from the event loop; state lives until then.
    static void resumeLater(std::shared_ptr<State> state, std::coroutine_handle<> waiter);

public:
    // A turn of the queue; ending it (destruction, release(), or being assigned over) starts the next one.
    class Hold
    {
    public:
        Hold() = default;
        Hold(Hold&& other) noexcept
            : m_state(std::exchange(other.m_state, {}))
        { }
        Hold& operator=(Hold&& other) noexcept;
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        ~Hold() { release(); }

        void release();
        [[nodiscard]] bool holds() const { return static_cast<bool>(m_state); }

    private:
        friend class SerialQueue;
        explicit Hold(std::shared_ptr<State> state)
            : m_state(std::move(state))
        { }
        std::shared_ptr<State> m_state;
    };

    // Plain pointer only (see core/async/COROUTINES.md, rule 4); the queue, or the call that resumes a
    // waiter, keeps the state alive.
    struct Awaiter
    {
        State* state;
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> waiter) const;
        [[nodiscard]] Hold await_resume() const;
    };

    SerialQueue() = default;
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    // Waits for this caller's turn.
    [[nodiscard]] Awaiter turn() { return Awaiter{m_state.get()}; }
    // Someone holds a turn, or one has been handed on and is about to begin.
    [[nodiscard]] bool busy() const { return m_state->held; }

private:
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace zindle
