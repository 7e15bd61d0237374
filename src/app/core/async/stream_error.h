#pragma once

#include <QString>
#include <exception>
#include <optional>

namespace zindle {

// An error travelling through a stream or an async value: the error itself and, when known, a stack text.
struct ErrorInfo
{
    std::exception_ptr error;
    std::optional<QString> stackTrace;

    [[nodiscard]] QString text() const;
    [[noreturn]] void rethrow() const { std::rethrow_exception(error); }
    static ErrorInfo current(std::optional<QString> stackTrace = std::nullopt);
};

// The text form of any exception: what() for std::exception, "unknown error" otherwise.
QString errorText(const std::exception_ptr& error);

} // namespace zindle
