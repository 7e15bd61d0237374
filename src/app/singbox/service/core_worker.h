#pragma once

#include "core/async/real_work.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <optional>
#include <type_traits>

namespace zindle {

namespace detail {

template <typename R> struct WorkerOutcome
{
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <typename R> QCoro::Task<R> awaitOutcome(QFuture<WorkerOutcome<R>> future)
{
    const RealWork::Scope working;
    WorkerOutcome<R> outcome = co_await std::move(future);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

} // namespace detail

// Starts fn on a worker of pool at once; the task hands its value back to the awaiting thread and rethrows
// there whatever fn raised. Callers build fn before their co_await (see core/async/COROUTINES.md, rule 2).
template <typename F> QCoro::Task<std::invoke_result_t<F>> runOnWorker(QThreadPool& pool, F fn)
{
    using R = std::invoke_result_t<F>;
    auto future = QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
        detail::WorkerOutcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                outcome.value.emplace(true);
            } else {
                outcome.value.emplace(fn());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    return detail::awaitOutcome<R>(std::move(future));
}

} // namespace zindle
