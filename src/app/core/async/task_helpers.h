#pragma once

#include "core/async/one_shot.h"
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
    { }
};

namespace detail {

// Runs task to its end and hands its value or error to outcome.
template <typename T> QCoro::Task<> runInto(QCoro::Task<T> task, OneShot<T> outcome)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.complete();
        } else {
            T value = co_await task;
            outcome.complete(std::move(value));
        }
    } catch (...) {
        outcome.fail(std::current_exception());
    }
}

QCoro::Task<> runDetached(QCoro::Task<> task);

template <typename T> QCoro::Task<> discardResult(QCoro::Task<T> task)
{
    co_await std::move(task);
}

} // namespace detail

// Waits at most `timeout` for task. On time-out it throws TimeoutError; the task itself goes on and its
// result is dropped.
template <typename T>
QCoro::Task<T> withTimeout(QCoro::Task<T> task, milliseconds timeout,
                           TimerSource& timers = TimerSource::instance())
{
    // The task and the timer race to settle outcome; whichever comes second is ignored.
    const OneShot<T> outcome;
    detail::runInto<T>(std::move(task), outcome);
    TimerHandle timer;
    if (!outcome.isDone())
        timer = timers.singleShot(
            timeout, [outcome, timeout] { outcome.fail(std::make_exception_ptr(TimeoutError(timeout))); });
    if constexpr (std::is_void_v<T>) {
        co_await outcome;
    } else {
        T value = co_await outcome;
        co_return value;
    }
}

// Resumes on a later turn of the event loop, once the caller's own code has gone on. Not on the timer source:
// virtual time does not hold it back.
QCoro::Task<> nextTurn();

// Runs task to its end without anyone awaiting it; an error that escapes goes to reportUncaughtError.
template <typename T> void detached(QCoro::Task<T> task)
{
    if constexpr (std::is_void_v<T>)
        detail::runDetached(std::move(task));
    else
        detail::runDetached(detail::discardResult<T>(std::move(task)));
}

} // namespace zindle
