#pragma once

#include <QtGlobal>
#include <chrono>

namespace zindle {

using Duration = std::chrono::microseconds;

// Durations are stored as whole seconds, truncated toward zero (90 min -> 5400, 1.5 s -> 1).
class DurationTypeConverter
{
public:
    [[nodiscard]] static qint64 toSql(Duration value)
    {
        return std::chrono::duration_cast<std::chrono::seconds>(value).count();
    }
    [[nodiscard]] static Duration fromSql(qint64 seconds) { return std::chrono::seconds(seconds); }
};

} // namespace zindle
