/*
 * Converts log levels to and from their names. Both toText and fromName build on name, so a new
 * level needs a case there and an entry in values to be found again.
 */
#include "singbox/model/log_level.h"

namespace zindle::log_level {

QString name(LogLevel level)
{
    switch (level) {
    case LogLevel::trace:
        return QStringLiteral("trace");
    case LogLevel::debug:
        return QStringLiteral("debug");
    case LogLevel::info:
        return QStringLiteral("info");
    case LogLevel::warn:
        return QStringLiteral("warn");
    case LogLevel::error:
        return QStringLiteral("error");
    case LogLevel::fatal:
        return QStringLiteral("fatal");
    case LogLevel::panic:
        return QStringLiteral("panic");
    }
    // Reached only by a number cast to LogLevel that matches no level.
    return {};
}

QString toText(LogLevel level)
{
    return QStringLiteral("LogLevel.") + name(level);
}

QList<LogLevel> values()
{
    return {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn,
            LogLevel::error, LogLevel::fatal, LogLevel::panic};
}

std::optional<LogLevel> fromName(const QString& n)
{
    // The match is exact and case-sensitive: "warn" gives LogLevel::warn, "WARN" and "warning"
    // give nullopt.
    for (LogLevel l : values())
        if (name(l) == n)
            return l;
    return std::nullopt;
}

QList<LogLevel> choices()
{
    return {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn};
}

} // namespace zindle::log_level
