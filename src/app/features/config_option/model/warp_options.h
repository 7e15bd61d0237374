#pragma once

#include "core/async/stream_error.h"

#include <QString>
#include <variant>

namespace zindle {

// The WARP consent and the outcome of the last WARP account generation.
struct WarpOptions
{
    struct InProgress
    {
        bool operator==(const InProgress&) const = default;
    };
    // log: the core's log of the generation; empty when nothing was generated in this run but an account
    // is stored.
    struct Done
    {
        QString log;
        bool operator==(const Done&) const = default;
    };
    struct Failed
    {
        ErrorInfo error;
        bool operator==(const Failed& other) const;
    };
    using Generation = std::variant<InProgress, Done, Failed>;

    bool consentGiven = false;
    Generation configGeneration = Done{};

    [[nodiscard]] bool inProgress() const { return std::holds_alternative<InProgress>(configGeneration); }
    [[nodiscard]] bool failed() const { return std::holds_alternative<Failed>(configGeneration); }
    [[nodiscard]] const Done* done() const { return std::get_if<Done>(&configGeneration); }
    [[nodiscard]] QString toString() const;
    bool operator==(const WarpOptions&) const = default;
};

size_t qHash(const WarpOptions& options, size_t seed = 0);

} // namespace zindle
