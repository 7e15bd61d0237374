#pragma once

#include "core/async/thread_check.h"

// moc stops at <coroutine> when no Qt or C library header came before it.
#include <QtGlobal>
#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace zindle {

namespace detail {
struct OneShotVoid
{
};
} // namespace detail

// A value (or an error) that arrives once and that any number of coroutines await. Copies share one value:
// the producer keeps a copy to complete, the consumer awaits its own copy.
//
//     OneShot<int> answer;
//     startJob([answer](int v) { answer.complete(v); });
//     const int v = co_await answer;   // await a named OneShot: the awaiter holds a plain pointer to it
//
// Resumption policy: complete() stores the result and resumes the waiters at once, in the order they began
// waiting, on the calling thread (which must be the GUI thread). A producer that may not be resumed into (for
// example from inside a Qt signal whose sender a waiter deletes) posts its complete() to the event loop.
// Later completions are ignored.
template <typename T = void> class OneShot
{
    using Stored = std::conditional_t<std::is_void_v<T>, detail::OneShotVoid, T>;

    struct State
    {
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        [[nodiscard]] bool done() const { return value.has_value() || static_cast<bool>(error); }
    };

public:
    OneShot() = default;

    [[nodiscard]] bool isDone() const { return m_state->done(); }
    // Copies of one OneShot are equal.
    [[nodiscard]] bool operator==(const OneShot& other) const { return m_state == other.m_state; }

    template <typename... A> void complete(A&&... value) const
    {
        assertGuiThread("OneShot::complete");
        auto state = m_state; // a waiter may drop the last other copy
        if (state->done())
            return;
        state->value.emplace(std::forward<A>(value)...);
        resumeAll(*state);
    }

    void fail(std::exception_ptr error) const
    {
        assertGuiThread("OneShot::fail");
        auto state = m_state;
        if (state->done())
            return;
        state->error = std::move(error);
        resumeAll(*state);
    }

    // Plain pointer only (see core/async/COROUTINES.md, rule 4); the OneShot being awaited keeps the state
    // alive.
    struct Awaiter
    {
        State* state;
        bool await_ready() const noexcept { return state->done(); }
        void await_suspend(std::coroutine_handle<> h) const { state->waiters.push_back(h); }
        T await_resume() const
        {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };

    [[nodiscard]] Awaiter operator co_await() const& { return Awaiter{m_state.get()}; }
    // Awaiting a temporary would leave the awaiter with a dangling pointer.
    Awaiter operator co_await() const&& = delete;

private:
    static void resumeAll(State& state)
    {
        for (std::coroutine_handle<> h : std::exchange(state.waiters, {}))
            h.resume();
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace zindle
