#pragma once

#include "core/async/stream_error.h"

#include <QCoroTask>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

namespace zindle {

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
