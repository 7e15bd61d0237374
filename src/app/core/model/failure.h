#pragma once

#include "core/async/stream_error.h"

#include <QString>
#include <exception>
#include <expected>
#include <optional>
#include <utility>

namespace zindle {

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

// The value, or the feature's failure F (a value type implementing Failure).
template <typename T, typename F> using Result = std::expected<T, F>;

} // namespace zindle
