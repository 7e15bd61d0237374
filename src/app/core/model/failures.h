#pragma once

#include "core/async/broadcast.h"
#include "core/async/broadcast_transform.h"
#include "core/async/stream_error.h"
#include "core/async/uncaught_error.h"

#include <QCoroTask>
#include <QString>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zindle {

class HttpFailure;

// How a failure reaches the user: a short title and optional details, in the current UI language.
struct PresentedError
{
    QString type;
    std::optional<QString> message;
    bool operator==(const PresentedError&) const = default;
};

// Implemented by every feature's failure. present() reads the current text tree.
class Failure
{
public:
    virtual ~Failure() = default;
    [[nodiscard]] virtual PresentedError present() const = 0;
    // A feature's failure union stands for the member it holds: that member, so that the presenter finds an
    // unexpected member's cause. Any other failure is its own member.
    [[nodiscard]] virtual const Failure& memberFailure() const { return *this; }
};

// Implemented by the "unexpected" member of each feature's failure: the error that caused it, if any.
class UnexpectedFailure
{
public:
    virtual ~UnexpectedFailure() = default;
    [[nodiscard]] virtual const std::optional<ErrorInfo>& unexpectedError() const = 0;
};

// What every feature's "unexpected" failure holds: the raised error and its stack, when known. A feature's
// member derives from it and adds its presentation and text form.
class UnexpectedFailureBase
    : public Failure
    , public UnexpectedFailure
{
public:
    [[nodiscard]] const std::optional<ErrorInfo>& unexpectedError() const override { return m_error; }
    [[nodiscard]] std::exception_ptr error() const { return m_error ? m_error->error : nullptr; }
    [[nodiscard]] std::optional<QString> stackTrace() const
    {
        return m_error ? m_error->stackTrace : std::nullopt;
    }

protected:
    explicit UnexpectedFailureBase(std::optional<ErrorInfo> error)
        : m_error(std::move(error))
    { }
    // "<family>.unexpected(error: <error>, stackTrace: <stack>)", "null" for what is not known.
    [[nodiscard]] QString unexpectedText(const QString& family) const;
    // Both without an error, or errors alike by content (same type and text) with equal stacks.
    [[nodiscard]] bool sameUnexpected(const UnexpectedFailureBase& other) const;

private:
    std::optional<ErrorInfo> m_error;
};

// Turns any error into the pair the user sees. Never fails.
class ErrorPresenter
{
public:
    // An unexpected failure with a cause presents its innermost cause; a failure presents itself; an HTTP
    // failure goes through HttpExceptionPresenter; anything else is "Unexpected Error" with its text.
    [[nodiscard]] static PresentedError errorToPair(const std::exception_ptr& error);
    [[nodiscard]] static PresentedError errorToPair(const ErrorInfo& error)
    {
        return errorToPair(error.error);
    }
    [[nodiscard]] static PresentedError errorToPair(const Failure& failure);

    [[nodiscard]] static QString presentShortError(const std::exception_ptr& error)
    {
        return errorToPair(error).type;
    }
    [[nodiscard]] static QString presentShortError(const ErrorInfo& error) { return errorToPair(error).type; }
    [[nodiscard]] static QString presentShortError(const Failure& failure)
    {
        return errorToPair(failure).type;
    }

    // The pair for a dialog. With an action, the action is the title and the cause's pair its body.
    [[nodiscard]] static PresentedError presentError(const std::exception_ptr& error,
                                                     const std::optional<QString>& action = std::nullopt);
    [[nodiscard]] static PresentedError presentError(const ErrorInfo& error,
                                                     const std::optional<QString>& action = std::nullopt)
    {
        return presentError(error.error, action);
    }
    [[nodiscard]] static PresentedError presentError(const Failure& failure,
                                                     const std::optional<QString>& action = std::nullopt);

private:
    static PresentedError withAction(PresentedError pair, const std::optional<QString>& action);
};

class HttpExceptionPresenter
{
public:
    [[nodiscard]] static PresentedError present(const HttpFailure& failure);
};

// ---- Deferred either-results ----

// The value, or the feature's failure F (a value type implementing Failure).
template <typename T, typename F> using Result = std::expected<T, F>;

// Builds a feature failure from an error that escaped, with its stack text.
template <typename F> using OnError = std::function<F(const ErrorInfo&)>;

// A lazy task: creating it runs nothing; each run() runs the work again and yields a Result.
template <typename T, typename F> class DeferredResult
{
public:
    using Value = T;
    using FailureType = F;
    using Work = std::function<QCoro::Task<Result<T, F>>()>;

    explicit DeferredResult(Work work)
        : m_work(std::move(work))
    { }

    [[nodiscard]] QCoro::Task<Result<T, F>> run() const { return m_work(); }

private:
    Work m_work;
};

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

// ---- One-shot actions on a screen ----

// The state of a one-shot action: idle, in progress, success, or fail with the error.
class AsyncMutation
{
public:
    struct Idle
    {
        bool operator==(const Idle&) const = default;
    };
    struct InProgress
    {
        bool operator==(const InProgress&) const = default;
    };
    struct Success
    {
        bool operator==(const Success&) const = default;
    };
    struct Fail
    {
        ErrorInfo error;
        // Same error object, or errors of the same kind and text; and the same stack text.
        bool operator==(const Fail& o) const;
    };

    AsyncMutation() = default;
    static AsyncMutation idle() { return AsyncMutation(Idle{}); }
    static AsyncMutation inProgress() { return AsyncMutation(InProgress{}); }
    static AsyncMutation success() { return AsyncMutation(Success{}); }
    static AsyncMutation fail(ErrorInfo error) { return AsyncMutation(Fail{std::move(error)}); }

    [[nodiscard]] bool isIdle() const { return std::holds_alternative<Idle>(m_state); }
    [[nodiscard]] bool isInProgress() const { return std::holds_alternative<InProgress>(m_state); }
    [[nodiscard]] bool isSuccess() const { return std::holds_alternative<Success>(m_state); }
    [[nodiscard]] bool isFail() const { return std::holds_alternative<Fail>(m_state); }
    [[nodiscard]] const ErrorInfo* error() const
    {
        const Fail* f = std::get_if<Fail>(&m_state);
        return f ? &f->error : nullptr;
    }

    [[nodiscard]] QString toString() const;
    bool operator==(const AsyncMutation&) const = default;

private:
    explicit AsyncMutation(std::variant<Idle, InProgress, Success, Fail> s)
        : m_state(std::move(s))
    { }
    std::variant<Idle, InProgress, Success, Fail> m_state;
};

// Tracks one action at a time for a view model: setFuture starts tracking (the previous action's outcome
// is then ignored), and each completion calls its callback once, on the next turn of the event loop.
// An action still running when the tracker goes away completes without calling anything.
class MutationTracker
{
public:
    using OnFailure = std::function<void(const ErrorInfo&)>;
    using OnSuccess = std::function<void()>;
    using OnChange = std::function<void()>;

    explicit MutationTracker(OnFailure onFailure = {}, OnSuccess initialOnSuccess = {});
    ~MutationTracker();
    MutationTracker(const MutationTracker&) = delete;
    MutationTracker& operator=(const MutationTracker&) = delete;

    [[nodiscard]] const AsyncMutation& state() const { return m_state; }
    // Called after every change of state (for the view model's change signal).
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }
    void setOnFailure(OnFailure onFailure);
    void setOnSuccess(OnSuccess onSuccess);
    // Starts tracking task; a tap while in progress is the caller's to ignore.
    void setFuture(QCoro::Task<> task);

private:
    struct Shared;
    static QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Shared> shared, quint64 generation);
    void update(AsyncMutation state);
    void scheduleCallback();

    std::shared_ptr<Shared> m_shared;
    AsyncMutation m_state;
    OnFailure m_onFailure;
    OnSuccess m_onSuccess;
    OnChange m_onChange;
};

} // namespace zindle
