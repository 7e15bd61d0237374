/*
 * Words a duration in its largest fitting unit by walking a table from year down to second and
 * rounding the quotient.
 */
#include "core/utils/approximate_duration.h"

#include <array>
#include <cmath>

namespace zindle {

QString approximateDuration(std::chrono::seconds duration)
{
    struct Unit
    {
        qint64 seconds;
        const char* name;
    };
    // The order must stay descending, since the first unit that fits is taken.
    static constexpr std::array<Unit, 7> units{{{365LL * 86400, "year"},
                                                {30LL * 86400, "month"},
                                                {7LL * 86400, "week"},
                                                {86400, "day"},
                                                {3600, "hour"},
                                                {60, "minute"},
                                                {1, "second"}}};
    const qint64 total = duration.count();
    // Negative durations are worded as zero too.
    if (total <= 0)
        return QStringLiteral("zero");
    for (const Unit& unit : units) {
        if (total < unit.seconds)
            continue;
        // Halves round up: 90 seconds is 1.5 minutes and gives "2 minutes". The unit is already
        // fixed by then, so 86340 seconds (23.98 hours) gives "24 hours", not "1 day".
        const auto count = static_cast<qint64>(std::llround(static_cast<double>(total) / unit.seconds));
        const QString name = QString::fromLatin1(unit.name);
        return QString::number(count) + u' ' + (count == 1 ? name : name + u's');
    }
    return QStringLiteral("zero");
}

} // namespace zindle
