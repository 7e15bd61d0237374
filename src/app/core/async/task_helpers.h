#pragma once

#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zindle {

class TimeoutError : public std::runtime_error
{
public:
    explicit TimeoutError(milliseconds after)
        : std::runtime_error(QStringLiteral("TimeoutException after %1ms: Future not completed")
                                 .arg(after.count())
                                 .toStdString())
    {
    }
};

namespace detail {

template<typename T>
struct RaceState
{
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    std::exception_ptr error;
    bool done = false;
    bool timedOut = false;
    std::coroutine_handle<> waiter;
};

template<typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<RaceState<T>> state)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value.emplace(true);
        } else {
            T value = co_await task;
            state->value.emplace(std::move(value));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    if (!state->timedOut)
        if (auto w = std::exchange(state->waiter, {}))
            w.resume();
}

// Plain pointer only (see core/async/COROUTINES.md, rule 4).
template<typename T>
struct RaceAwaiter
{
    RaceState<T>* state;
    bool await_ready() const noexcept { return state->done || state->timedOut; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    void await_resume() const noexcept {}
};

QCoro::Task<> runDetached(QCoro::Task<> task);

template<typename T>
QCoro::Task<> discardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace detail

// Waits at most `timeout` for task. On time-out it throws TimeoutError; the task itself goes on and its
// result is dropped.
template<typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, milliseconds timeout, TimerSource& timers = TimerSource::instance())
{
    auto state = std::make_shared<detail::RaceState<T>>();
    detail::runInto<T>(std::move(task), state);
    if (!state->done) {
        TimerHandle timer = timers.singleShot(timeout, [state] {
            if (state->done || state->timedOut)
                return;
            state->timedOut = true;
            if (auto w = std::exchange(state->waiter, {}))
                w.resume();
        });
        detail::RaceAwaiter<T> race{state.get()};
        co_await race;
    }
    if (!state->done)
        throw TimeoutError(timeout);
    if (state->error)
        std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*state->value);
}

// Runs task to its end without anyone awaiting it; an error that escapes goes to reportUncaughtError.
template<typename T>
void detached(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>)
        detail::runDetached(std::move(task));
    else
        detail::runDetached(detail::discardResult<T>(std::move(task)));
}

} // namespace zindle
