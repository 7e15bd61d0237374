#pragma once

#include "box_log.h"
#include "config.h"
#include "desktop_proxy.h"
#include "engine.h"
#include "proxy.h"
#include "router.h"
#include "zindle_core_messaging.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zindle::core {

// The process-wide core behind the thirteen C functions. Every method is safe from any thread and
// returns the reply text ("" for success). Messages to the app go out from the core's messenger thread.
class Core
{
public:
    static Core& instance();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    void setMessaging(const ZindleMessagingApi* api);
    std::string setup(const std::string& baseDir, const std::string& workingDir, const std::string& tempDir,
                      int64_t statusPort);
    std::string parse(const std::string& configPath, const std::string& tempPath);
    std::string changeOptions(const std::string& optionsJson);
    // The full configuration as JSON text, or "error: ...".
    std::string generateConfig(const std::string& configPath);
    std::string start(const std::string& configPath);
    std::string stop();
    std::string restart(const std::string& configPath);
    std::string startCommandClient(int command, int64_t port);
    std::string stopCommandClient(int command);
    std::string selectOutbound(const std::string& group, const std::string& outbound);
    std::string urlTest(const std::string& group);

private:
    Core();

    struct Options
    {
        uint16_t mixedPort = 12334; // the same default as the app's
        bool allowLan = false;
        std::string testUrl = "http://cp.cloudflare.com/";
        std::string logLevel = "info";
        bool setSystemProxy = false;
    };

    Options currentOptions() const;
    std::string startLocked(const std::string& configPath);
    std::string startSteps(const std::string& configPath);
    void stopLocked();
    void postStatus(const char* status, const char* alert = nullptr, const std::string& message = {});
    void enqueue(int64_t port, std::string text);
    void publishGroups();
    std::string statsMessageLocked(std::chrono::steady_clock::time_point now);
    void messengerLoop();

    std::mutex m_lifecycle; // setup, start, stop and restart run one at a time
    std::unique_ptr<MixedInbound> m_inbound; // guarded by m_lifecycle
    std::shared_ptr<Engine> m_engine; // guarded by m_lifecycle; set while engine nodes run

    mutable std::mutex m_mutex; // everything below up to the messenger
    std::optional<int64_t> m_statusPort;
    std::string m_workingDir;
    Json m_options = Json::object();
    std::shared_ptr<Router> m_router; // set while running
    std::map<std::string, std::string> m_keptSelections;
    std::string m_keptSelectionsPath;
    std::shared_ptr<Traffic> m_traffic = std::make_shared<Traffic>();
    std::optional<int64_t> m_statsPort;
    std::optional<int64_t> m_groupsPort;
    std::optional<int64_t> m_activeGroupsPort;
    std::shared_ptr<Traffic> m_rateTraffic;
    int64_t m_rateUp = 0;
    int64_t m_rateDown = 0;
    int64_t m_uplink = 0;
    int64_t m_downlink = 0;
    std::chrono::steady_clock::time_point m_rateTime;

    std::atomic<int32_t (*)(int64_t, const char*)> m_post{nullptr};
    BoxLog m_log;
    DesktopProxy m_systemProxy{m_log}; // guarded by m_lifecycle

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<int64_t, std::string>> m_queue;
    bool m_quit = false;
    std::thread m_messenger;
};

} // namespace zindle::core
