#pragma once

#include "core/async/broadcast.h"
#include "core/async/broadcast_transform.h"
#include "core/async/stream_error.h"
#include "core/async/uncaught_error.h"
#include "core/model/deferred_result.h"
#include "core/model/failure.h"

#include <QCoroTask>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace zindle {

// Builds a feature failure from an error that escaped, with its stack text.
template <typename F> using OnError = std::function<F(const ErrorInfo&)>;

namespace detail {

template <typename Task> struct TaskResult;
template <typename T, typename F> struct TaskResult<QCoro::Task<std::expected<T, F>>>
{
    using Value = T;
    using FailureType = F;
};

template <typename T, typename F>
QCoro::Task<Result<T, F>> runGuarded(std::function<QCoro::Task<Result<T, F>>()> body, OnError<F> onError)
{
    std::optional<ErrorInfo> escaped;
    try {
        Result<T, F> result = co_await body();
        co_return result;
    } catch (...) {
        escaped = ErrorInfo::current(currentStackText());
    }
    co_return std::unexpected(onError(*escaped));
}

} // namespace detail

// The one way a repository runs fallible work: the body's Result passes unchanged, anything it throws
// becomes the failure that onError builds. Running it never throws unless onError throws. Nothing is
// logged here: onError logs with the repository's own logger.
//
//   QCoro::Task<Result<Profile, ProfileFailure>> ProfileRepositoryImpl::getById(QString id)
//   {
//       return exceptionHandler([this, id] { return getByIdUnguarded(id); },
//                               [this](const ErrorInfo& e) { logger().error("error getting profile", e);
//                                                             return ProfileFailure::unexpected(e); }).run();
//   }
//
// The body is a plain function returning a task (see core/async/COROUTINES.md, rule 1).
class ExceptionHandler
{
public:
    template <typename Body, typename OnErr>
    [[nodiscard]] static auto exceptionHandler(Body body, OnErr onError)
    {
        using Traits = detail::TaskResult<std::invoke_result_t<Body&>>;
        using T = typename Traits::Value;
        using F = typename Traits::FailureType;
        std::function<QCoro::Task<Result<T, F>>()> work = std::move(body);
        OnError<F> handle = std::move(onError);
        return DeferredResult<T, F>([work, handle] { return detail::runGuarded<T, F>(work, handle); });
    }
};

class TaskEitherExceptionHandler
{
public:
    // Runs task and passes its Result on; a throw while running becomes the failure of onError.
    template <typename T, typename F, typename OnErr>
    [[nodiscard]] static DeferredResult<T, F> handleExceptions(DeferredResult<T, F> task, OnErr onError)
    {
        std::function<QCoro::Task<Result<T, F>>()> work = [task] { return task.run(); };
        OnError<F> handle = std::move(onError);
        return DeferredResult<T, F>([work, handle] { return detail::runGuarded<T, F>(work, handle); });
    }
};

class StreamExceptionHandler
{
public:
    // Every value v becomes v, every error event one failure from onError, and the stream goes on; an
    // onError that throws passes its error on as an error event. Ends when the source ends. The source is
    // listened to while the result has listeners.
    template <typename T, typename OnErr>
    [[nodiscard]] static auto handleExceptions(Broadcast<T> source, OnErr onError)
    {
        using F = std::invoke_result_t<OnErr&, const ErrorInfo&>;
        using Out = Result<T, F>;
        return transformBroadcast<Out>(
            std::move(source), [](const Broadcast<Out>& out, const T& v) { out.add(Out(v)); },
            [onError = OnError<F>(std::move(onError))](const Broadcast<Out>& out, const ErrorInfo& e) {
                std::optional<F> failure;
                try {
                    failure.emplace(onError(e));
                } catch (...) {
                    out.addError(ErrorInfo::current(currentStackText()));
                    return;
                }
                out.add(Out(std::unexpect, std::move(*failure)));
            });
    }
};

} // namespace zindle
