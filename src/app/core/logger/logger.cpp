/*
 * Builds log records and hands them to one process-wide printer, with the named loggers, the
 * threshold and the crash reporter kept in a single shared Facility. A record that passed the
 * threshold is stamped in write() and printed there under the printer lock, so the caller waits
 * for the output. The two global error handlers write their line on "app" first and then call the
 * crash reporter with the reporter lock released.
 */
#include "core/logger/logger.h"

#include <atomic>
#include <ctime>
#include <map>
#include <mutex>

namespace zindle {

QString levelName(Level level)
{
    switch (level) {
    case Level::Debug:
        return QStringLiteral("Debug");
    case Level::Info:
        return QStringLiteral("Info");
    case Level::Warning:
        return QStringLiteral("Warning");
    case Level::Error:
        return QStringLiteral("Error");
    case Level::All:
        return QStringLiteral("All");
    case Level::Off:
        return QStringLiteral("Off");
    }
    // A value cast from outside the enum ends here and gives a null string.
    return {};
}

QString formatTimeOfDay(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto sinceEpoch = t.time_since_epoch();
    const std::time_t secs = duration_cast<seconds>(sinceEpoch).count();
    auto micros = duration_cast<microseconds>(sinceEpoch - seconds(secs)).count();
    if (micros < 0)
        micros += 1'000'000;
    std::tm local{};
    // Fills our own struct, so threads formatting at the same time do not share a static buffer.
    localtime_r(&secs, &local);
    char buf[32];
    // Whole milliseconds take three digits, finer values six: 250000 prints as .250 and 250001 as
    // .250001.
    if (micros % 1000 == 0)
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                      int(micros / 1000));
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%06d", local.tm_hour, local.tm_min, local.tm_sec,
                      int(micros));
    return QString::fromLatin1(buf);
}

namespace {

struct Facility
{
    std::atomic<int> threshold{int(Level::All)};
    std::recursive_mutex mutex; // printers may log again (through Qt's message handler)
    std::shared_ptr<LogPrinter> printer;
    std::mutex namesMutex;
    // Entries are never removed and each Logger sits on the heap, so references from get() stay
    // valid as the map grows.
    std::map<QString, std::unique_ptr<Logger>> loggers;
    std::mutex reporterMutex;
    Logger::CrashReporter crashReporter;
};

Facility& facility()
{
    static auto* f = new Facility; // never destroyed: worker threads may log during exit
    return *f;
}

// Nothing the reporter throws may reach the caller.
void sendCrashGuarded(const QString& reason, const std::optional<QString>& stack)
{
    auto& f = facility();
    // Working on a copy lets the reporter run unlocked, so it may call setCrashReporter() without
    // deadlocking on this non-recursive mutex.
    Logger::CrashReporter reporter;
    {
        std::scoped_lock lock(f.reporterMutex);
        reporter = f.crashReporter;
    }
    if (!reporter)
        return;
    try {
        reporter(reason, stack);
    } catch (...) {
        // Not logged: this is the logger's own error path, and its error line is written already.
    }
}

} // namespace

Logger& Logger::get(const QString& name)
{
    auto& f = facility();
    std::scoped_lock lock(f.namesMutex);
    auto& slot = f.loggers[name];
    if (!slot)
        slot.reset(new Logger(name));
    return *slot;
}

Logger& Logger::app()
{
    static Logger& l = get(QStringLiteral("app"));
    return l;
}

Logger& Logger::bootstrap()
{
    static Logger& l = get(QStringLiteral("bootstrap"));
    return l;
}

bool Logger::isEnabled(Level level)
{
    // Off (5) would pass a threshold of Off by comparison alone, so it is refused by name. At
    // threshold Info (2), Debug (1) fails and Warning (3) passes.
    return int(level) >= facility().threshold.load(std::memory_order_relaxed) && level != Level::Off;
}

void Logger::setThreshold(Level threshold)
{
    facility().threshold.store(int(threshold));
}

Level Logger::threshold()
{
    return Level(facility().threshold.load());
}

void Logger::setPrinter(std::shared_ptr<LogPrinter> printer)
{
    auto& f = facility();
    // Waits until a write() in another thread has finished with the old printer.
    std::scoped_lock lock(f.mutex);
    f.printer = std::move(printer);
}

std::shared_ptr<LogPrinter> Logger::printer()
{
    auto& f = facility();
    std::scoped_lock lock(f.mutex);
    return f.printer;
}

void Logger::write(Level level, QString message, std::optional<QString> error, std::optional<QString> stack)
{
    LogRecord record{
        level,           std::move(message), m_name, std::chrono::system_clock::now(), std::move(error),
        std::move(stack)};
    auto& f = facility();
    // Held across onLog() so that records from different threads reach the printer one at a time.
    // The time was taken before, so a thread that waited here may print an earlier time after a
    // later one.
    std::scoped_lock lock(f.mutex);
    if (f.printer)
        f.printer->onLog(record);
}

void Logger::setCrashReporter(CrashReporter reporter)
{
    auto& f = facility();
    std::scoped_lock lock(f.reporterMutex);
    f.crashReporter = std::move(reporter);
}

void Logger::logFrameworkError(const FrameworkErrorDetails& details)
{
    if (details.silent)
        return;
    app().error(frameworkErrorPrefix + details.exceptionText, details.exceptionText, details.stackTrace);
    sendCrashGuarded(details.exceptionText, details.stackTrace);
}

bool Logger::logPlatformDispatcherError(const ErrorInfo& error)
{
    const QString text = error.text();
    app().error(QStringLiteral("PlatformDispatcherError: ") + text, text, error.stackTrace);
    sendCrashGuarded(text, error.stackTrace);
    return true;
}

} // namespace zindle
