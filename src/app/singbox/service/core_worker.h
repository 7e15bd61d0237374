#pragma once

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace zindle {

namespace detail {

template<typename R>
struct WorkerOutcome
{
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

} // namespace detail

// Runs fn on a worker of pool and hands its value back to the awaiting thread; whatever fn throws is
// rethrown there as it was raised.
template<typename F>
QCoro::Task<std::invoke_result_t<F>> runOnWorker(QThreadPool& pool, F fn)
{
    using R = std::invoke_result_t<F>;
    using Outcome = detail::WorkerOutcome<R>;
    Outcome outcome = co_await QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
        Outcome o;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                o.value.emplace(true);
            } else {
                o.value.emplace(fn());
            }
        } catch (...) {
            o.error = std::current_exception();
        }
        return o;
    });
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}

} // namespace zindle
