#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QString>
#include <exception>
#include <optional>

namespace zindle {

class HttpFailure;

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

} // namespace zindle
