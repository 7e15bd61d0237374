#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace zindle {

// The native core's log levels, in order.
enum class LogLevel { trace, debug, info, warn, error, fatal, panic };

namespace log_level {
// The stored and shown form: the value's name ("warn").
QString name(LogLevel level);
// "LogLevel." followed by the name.
QString toText(LogLevel level);
std::optional<LogLevel> fromName(const QString& name);
// The levels offered to the user: trace, debug, info and warn.
QList<LogLevel> choices();
QList<LogLevel> values();
} // namespace log_level

} // namespace zindle
