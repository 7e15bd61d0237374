#pragma once

#include "box_log.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace zindle::core {

// A program found on PATH, as a full path; nullopt when it is not there.
std::optional<std::string> findProgram(const std::string& name);
// 32 random hexadecimal digits, for the credentials of one run.
std::string randomToken();
// Distinct loopback ports that were free a moment ago, none of them avoid (the mixed port, which the core
// takes only after the engine is up).
std::expected<std::vector<uint16_t>, std::string> reserveLoopbackPorts(size_t count, uint16_t avoid);

// The protocol engine, a child process for one run of the core. It reads its configuration from its
// standard input (never a file: it holds the nodes' secrets), its output goes to box.log line by line, and
// it dies with the process that loaded the core, also when that process is killed.
class Engine
{
public:
    struct Settings
    {
        std::string program; // full path
        std::string configuration; // written to the engine's standard input, then closed
        std::vector<uint16_t> ports; // loopback ports the engine must accept on before it counts as up
        std::chrono::milliseconds startBound = std::chrono::seconds(5);
        std::chrono::milliseconds stopBound = std::chrono::seconds(3);
    };

    // Starts the engine and waits until every port accepts. An error names why, with the engine's last
    // lines when it said anything.
    static std::expected<std::shared_ptr<Engine>, std::string> start(Settings settings, BoxLog& log);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Ends the engine: SIGTERM, then SIGKILL after the stop bound; returns once it is gone. Idempotent.
    void stop();
    // "" while the engine runs; else why it cannot carry connections.
    [[nodiscard]] std::string failure() const;
    [[nodiscard]] pid_t pid() const;

private:
    Engine(Settings settings, BoxLog& log);
    // The watcher thread: it starts the child (the parent-death signal follows the thread that started
    // it, so this thread lives exactly as long as the child), feeds its configuration, logs its output
    // and reaps it.
    void watch(std::array<int, 2> input, std::array<int, 2> output);
    bool spawn(int inputFd, int outputFd);
    void feedConfiguration(int inputFd);
    void readOutput(int outputFd);
    void logLine(std::string_view line);
    [[nodiscard]] std::string lastLinesLocked() const;

    const Settings m_settings;
    BoxLog& m_log;
    const std::string m_name; // the program's file name, for messages
    std::thread m_thread;
    std::mutex m_stopMutex; // one stop at a time joins the watcher

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_spawned = false; // the spawn was tried; m_pid > 0 when it worked
    pid_t m_pid = -1;
    std::string m_spawnError;
    bool m_exited = false; // the child exited; its process id is no longer ours to signal
    std::string m_exitText; // "exit status 1", "killed by signal 9 (SIGKILL)"
    bool m_stopping = false;
    std::deque<std::string> m_lastLines;
};

} // namespace zindle::core
