#pragma once

#include "zindle_core.h"
#include "zindle_core_messaging.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zindle::test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Plays the app's side of the messaging table: collects what the core posts, per port.
class TestHost
{
public:
    static TestHost& instance();

    const ZindleMessagingApi* api() const { return &m_api; }
    int64_t newPort();
    void closePort(int64_t port);

    // Consumes messages on port up to the first one that matches; nullopt after the time-out.
    std::optional<std::string> waitFor(int64_t port, const std::function<bool(const std::string&)>& matches,
                                       std::chrono::milliseconds timeout = 5s);
    std::optional<Json> waitForJson(int64_t port, const std::function<bool(const Json&)>& matches,
                                    std::chrono::milliseconds timeout = 5s);
    std::vector<std::string> all(int64_t port);

private:
    TestHost();
    static int32_t post(int64_t port, const char* text);

    ZindleMessagingApi m_api{};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int64_t, std::vector<std::string>> m_messages;
    std::map<int64_t, size_t> m_cursor;
    std::map<int64_t, bool> m_closed;
    int64_t m_nextPort = 1000;
};

// A fresh folder, removed with everything in it at the end of the test.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    [[nodiscard]] std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

void writeText(const std::string& path, const std::string& text);
std::string readText(const std::string& path);

// The C functions with std::string in and out, as the binding calls them.
namespace core {
std::string setup(const std::string& base, const std::string& working, const std::string& temp, int64_t port);
std::string parse(const std::string& configPath, const std::string& tempPath);
std::string changeOptions(const std::string& json);
std::string generateConfig(const std::string& path);
std::string start(const std::string& path);
std::string stop();
std::string restart(const std::string& path);
std::string startCommandClient(int command, int64_t port);
std::string stopCommandClient(int command);
std::string selectOutbound(const std::string& group, const std::string& outbound);
std::string urlTest(const std::string& group);
std::string generateWarpConfig(const std::string& key, const std::string& id, const std::string& token);
} // namespace core

} // namespace zindle::test
