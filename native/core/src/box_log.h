#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace zindle::core {

enum class LogLevel { trace, debug, info, warn, error };

// The core's own log, "box.log" in the working folder. Safe from any thread.
class BoxLog
{
public:
    ~BoxLog();

    // Starts the file afresh; an error text when it cannot be written.
    std::string open(const std::string& path);
    void setLevel(std::string_view level);

    void write(LogLevel level, std::string_view message);
    void debug(std::string_view m) { write(LogLevel::debug, m); }
    void info(std::string_view m) { write(LogLevel::info, m); }
    void warn(std::string_view m) { write(LogLevel::warn, m); }
    void error(std::string_view m) { write(LogLevel::error, m); }

private:
    std::mutex m_mutex;
    std::FILE* m_file = nullptr;
    std::string m_path;
    std::atomic<int> m_threshold{int(LogLevel::info)};
};

} // namespace zindle::core
