#pragma once

#include <QString>
#include <chrono>
#include <optional>

namespace zindle {

// Severity of a record; All and Off serve only as thresholds.
enum class Level { All = 0, Debug = 1, Info = 2, Warning = 3, Error = 4, Off = 5 };

// "Debug", "Info", "Warning" or "Error".
QString levelName(Level level);

struct LogRecord
{
    Level level = Level::Info;
    QString message;
    QString loggerName;
    std::chrono::system_clock::time_point time;
    std::optional<QString> error;
    std::optional<QString> stackTrace;
};

// The local time of day of t: "HH:mm:ss.zzz", with three more digits when the microseconds are not zero.
QString formatTimeOfDay(std::chrono::system_clock::time_point t);

class LogPrinter
{
public:
    virtual ~LogPrinter() = default;
    virtual void onLog(const LogRecord& record) = 0;
};

} // namespace zindle
