/*
 * Writes time-stamped lines to a log file that can be replaced while other threads are writing.
 * The mutex guards the file handle and keeps lines from mixing, while the level is an atomic
 * tested before the lock, so suppressed messages never wait. Until open has succeeded, write drops
 * its messages silently.
 */
#include "box_log.h"

#include "text.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

namespace zindle::core {

BoxLog::~BoxLog()
{
    if (m_file)
        std::fclose(m_file);
}

std::string BoxLog::open(const std::string& path)
{
    // The new file is opened before the old one is closed, so a failure leaves the former log in
    // use. The "e" closes the descriptor on exec, keeping it out of started programs.
    std::FILE* file = std::fopen(path.c_str(), "we");
    if (!file)
        return "cannot write the core log " + inQuotes(path) + ": " + std::strerror(errno);
    std::lock_guard lock(m_mutex);
    if (m_file)
        std::fclose(m_file);
    m_file = file;
    m_path = path;
    return {};
}

void BoxLog::setLevel(std::string_view level)
{
    const std::string l = toLower(level);
    // Unknown or empty names mean info.
    LogLevel threshold = LogLevel::info;
    if (l == "trace")
        threshold = LogLevel::trace;
    else if (l == "debug")
        threshold = LogLevel::debug;
    else if (l == "warn" || l == "warning")
        threshold = LogLevel::warn;
    else if (l == "error" || l == "fatal" || l == "panic")
        threshold = LogLevel::error;
    m_threshold = int(threshold);
}

void BoxLog::write(LogLevel level, std::string_view message)
{
    if (int(level) < m_threshold)
        return;
    // Indexed by LogLevel, so the order must follow the enum.
    static constexpr const char* names[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    localtime_r(&seconds, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);

    std::lock_guard lock(m_mutex);
    if (!m_file)
        return;
    // The message is a view without a closing NUL, hence the explicit length.
    std::fprintf(m_file, "%s.%03d %s %.*s\n", stamp, int(millis), names[int(level)], int(message.size()),
                 message.data());
    std::fflush(m_file);
}

} // namespace zindle::core
