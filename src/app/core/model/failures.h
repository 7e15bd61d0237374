#pragma once

#include "core/async/stream_error.h"

#include <QString>

#include <optional>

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
};

// Implemented by the "unexpected" member of each feature's failure: the error that caused it, if any.
class UnexpectedFailure
{
public:
    virtual ~UnexpectedFailure() = default;
    [[nodiscard]] virtual const std::optional<ErrorInfo>& unexpectedError() const = 0;
};

} // namespace zindle
