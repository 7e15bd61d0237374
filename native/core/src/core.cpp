/*
 * Runs one local proxy at a time and reports its state to the app as JSON text posted to numbered
 * ports. A start reads a configuration file, turns engine nodes into SOCKS5 hops, gives the
 * outbounds to a Router and opens a MixedInbound on top of it; a stop takes these down again and
 * keeps the user's selections. m_lifecycle is held for a whole start or stop, m_mutex for short
 * looks at shared state, and locks are taken in the order m_lifecycle, m_mutex, m_queueMutex.
 * Outgoing messages pass through a queue to one messenger thread, so the app's callback runs
 * outside these locks.
 */
#include "core.h"

#include "bounds.h"
#include "engine_config.h"
#include "protocols.h"
#include "resources.h"
#include "subscription.h"
#include "text.h"

#include <filesystem>

namespace zindle::core {

using namespace std::chrono_literals;

namespace {

// The app passes these numbers to startCommandClient and stopCommandClient, which answer other
// numbers with an error text.
constexpr int commandStats = 1;
constexpr int commandGroups = 5;
constexpr int commandActiveGroups = 13;
constexpr const char* engineProgram = "v2ray";
// Counts every try, the first included: with 3, at most two restarts on fresh ports follow a
// failed one.
constexpr int engineStartAttempts = 3;

// Compares the error text itself, case included, so the retry in startEngine depends on this
// wording.
bool isPortTakenError(const std::string& error)
{
    return error.find("address already in use") != std::string::npos;
}

// Starts the protocol engine for the run's Shadowsocks, Trojan, VMess and VLESS nodes and turns each into
// a SOCKS5 hop to its inbound; without the engine on PATH they refuse instead. nullptr when the run has
// none of them.
std::expected<std::shared_ptr<Engine>, std::string>
startEngine(const Json& config, RunConfig& run, const std::string& logLevel, uint16_t mixedPort, BoxLog& log)
{
    // Position k means the same node in nodes, ports and inputs. If outbounds 1 and 3 need the
    // engine, nodes is {1, 3} and ports[1] belongs to outbound 3.
    std::vector<size_t> nodes;
    for (size_t i = 0; i < run.outbounds.size(); ++i) {
        // A node that already carries a refusal keeps its reason and does not reach the engine.
        if (isEngineProtocol(run.outbounds[i].type) && run.outbounds[i].refusal.empty())
            nodes.push_back(i);
    }
    // A null pointer here is a success without an engine; callers must tell it apart from the
    // error case.
    if (nodes.empty())
        return nullptr;
    const auto program = findProgram(engineProgram);
    if (!program) {
        // A missing engine does not fail the start: outbounds that do not need it can still route.
        for (const size_t i : nodes) {
            Outbound& out = run.outbounds[i];
            out.refusal = engineRefusal(out.tag, out.type, engineMissingReason(out.type, engineProgram));
        }
        return nullptr;
    }
    // The engine's inbounds serve this core alone.
    const std::string user = randomToken();
    // Both tokens are made once, outside the retry loop, and go into the engine's configuration as
    // well as into each hop below, so the two sides agree.
    const std::string password = randomToken();
    std::expected<std::vector<uint16_t>, std::string> ports;
    std::expected<std::shared_ptr<Engine>, std::string> engine;
    for (int attempt = 1;; ++attempt) {
        // The mixed inbound opens only after the engine has started, so its port still looks free
        // at this point; that is why it is handed over here.
        ports = reserveLoopbackPorts(nodes.size(), mixedPort);
        if (!ports)
            return std::unexpected(ports.error());
        std::vector<EngineNode> inputs;
        // The same index is used for run.outbounds and for the JSON array, so the two must match
        // entry by entry. The pointers lead into config and are used up when engineConfig has
        // built its text.
        for (size_t k = 0; k < nodes.size(); ++k)
            inputs.push_back({&config.at("outbounds").at(nodes[k]), (*ports)[k]});
        log.info("starting the protocol engine [" + *program + "] for [" + std::to_string(nodes.size())
                 + "] nodes");
        engine = Engine::start({.program = *program,
                                .configuration = engineConfig(inputs, user, password, logLevel).dump(),
                                .ports = *ports},
                               log);
        if (engine)
            break;
        // The ports are free when reserved but released before the engine binds them, so another program
        // may take one in between; fresh ports then usually work.
        if (attempt == engineStartAttempts || !isPortTakenError(engine.error()))
            return std::unexpected(engine.error());
        log.warn("a port of the protocol engine was taken before it could listen; trying fresh ports");
    }
    // The outbounds are rewritten only once the engine is up. From here on they hold the local
    // hop, and the real server address remains only in the JSON and in the engine's configuration.
    for (size_t k = 0; k < nodes.size(); ++k) {
        Outbound& out = run.outbounds[nodes[k]];
        out.viaEngine = true;
        out.server = "127.0.0.1";
        out.port = (*ports)[k];
        out.username = user;
        out.password = password;
    }
    return engine;
}

} // namespace

// The static is built on the first call, which C++ makes thread-safe, and destroyed at process
// exit, which is when the destructor runs.
Core& Core::instance()
{
    static Core core;
    return core;
}

// The thread starts at once and uses the queue, the mutexes and m_quit. m_messenger must therefore
// stay the last member declared, so that the others exist before it runs.
Core::Core()
    : m_messenger([this] { messengerLoop(); })
{ }

Core::~Core()
{
    // At exit the app may already be gone: post nothing more.
    m_post = nullptr;
    {
        std::lock_guard lock(m_lifecycle);
        // A process that ends without stop() must not leave the desktop pointing at a closed port.
        m_systemProxy.clear();
        m_inbound.reset();
        if (m_engine)
            m_engine->stop();
    }
    {
        // Setting the flag under the mutex keeps the messenger from missing the wake-up between
        // its check and its sleep, which would delay the join until the next tick. Messages still
        // queued are dropped.
        std::lock_guard lock(m_queueMutex);
        m_quit = true;
    }
    m_queueChanged.notify_all();
    m_messenger.join();
}

// A null table or a version below 1 switches posting off; messages queued in that state are taken
// from the queue and discarded.
void Core::setMessaging(const ZindleMessagingApi* api)
{
    // The table is the app's; only the function is kept.
    m_post = (api && api->version >= 1) ? api->post : nullptr;
}

// May be called again, also while running: each successful call replaces the status port and
// reports the present state to it at once.
std::string Core::setup(const std::string& baseDir, const std::string& workingDir, const std::string& tempDir,
                        int64_t statusPort)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (workingDir.empty())
        return "setup needs a working folder";
    std::error_code ec;
    std::filesystem::create_directories(workingDir, ec);
    if (ec)
        return "cannot create the working folder " + inQuotes(workingDir) + ": " + ec.message();
    bool reopen = false;
    {
        std::lock_guard lock(m_mutex);
        // m_workingDir is stored only after the log has opened, so a failed open is tried again by
        // the next setup, while a repeated call with the same folder keeps the open log.
        reopen = workingDir != m_workingDir;
    }
    if (reopen) {
        if (auto error = m_log.open((std::filesystem::path(workingDir) / "box.log").string()); !error.empty())
            return error;
    }
    {
        std::lock_guard lock(m_mutex);
        m_workingDir = workingDir;
        m_statusPort = statusPort;
    }
    m_log.info("set up: base folder [" + baseDir + "], working folder [" + workingDir
               + "], temporary folder [" + tempDir + "]");
    m_log.info(raiseDescriptorLimit());
    // A non-null m_inbound is what counts as running throughout this class; reading it needs
    // m_lifecycle.
    postStatus(m_inbound ? "Started" : "Stopped");
    return {};
}

// Converts the text in tempPath to indented JSON in configPath. Writing comes last, so a refused
// text leaves the previous configuration in place.
std::string Core::parse(const std::string& configPath, const std::string& tempPath)
{
    auto text = readFile(tempPath);
    if (!text)
        return text.error();
    std::expected<Json, std::string> config;
    try {
        std::vector<std::string> notes;
        config = parseSubscription(*text, &notes);
        for (const auto& note : notes)
            m_log.warn("configuration: " + note);
        // The size is estimated first, so that an oversized text is not built just to be refused.
        // The shift turns bytes into whole MB for the message: 8388608 >> 20 is 8.
        if (config && estimatedDumpSize(*config, 2) > maxConfigBytes)
            config = std::unexpected("the configuration would take more than "
                                     + std::to_string(maxConfigBytes >> 20) + " MB");
    } catch (const std::exception& e) {
        config = std::unexpected("the configuration cannot be read: " + exceptionText(e));
    }
    if (!config) {
        m_log.warn("configuration refused: " + config.error());
        return config.error();
    }
    std::string json;
    // nlohmann's dump throws type_error when a string is not valid UTF-8, and parsing alone need
    // not have caught that.
    try {
        json = config->dump(2);
    } catch (const Json::type_error&) {
        return "the configuration holds text that is not valid UTF-8";
    }
    if (auto written = writeFileAtomically(configPath, json + "\n"); !written)
        return written.error();
    return {};
}

// Checks everything before storing, so a bad value leaves the former options whole. The new object
// replaces the old one entirely: after {"mixed-port": 2080}, sending {"log-level": "debug"} puts
// the port back to its default 12334.
std::string Core::changeOptions(const std::string& optionsJson)
{
    auto options = parseJsonText(optionsJson);
    if (!options)
        return "options: " + options.error();
    if (!options->is_object())
        return "options: not a JSON object";
    const Json& o = *options;
    // nlohmann's const operator[] requires the key to exist, so contains comes first in each test.
    // The upper limit of 65535 is what lets currentOptions narrow the value to uint16_t.
    if (o.contains("mixed-port")
        && (!o["mixed-port"].is_number_integer() || o["mixed-port"].get<int64_t>() < 1
            || o["mixed-port"].get<int64_t>() > 65535))
        return "options: mixed-port: not a port number from 1 to 65535";
    if (o.contains("allow-connection-from-lan") && !o["allow-connection-from-lan"].is_boolean())
        return "options: allow-connection-from-lan: not true or false";
    if (o.contains("connection-test-url") && !o["connection-test-url"].is_string())
        return "options: connection-test-url: not a text";
    if (o.contains("log-level") && !o["log-level"].is_string())
        return "options: log-level: not a text";
    if (o.contains("set-system-proxy") && !o["set-system-proxy"].is_boolean())
        return "options: set-system-proxy: not true or false";
    {
        std::lock_guard lock(m_mutex);
        m_options = std::move(*options);
    }
    const Options current = currentOptions();
    // The log level takes effect now, while the port, the LAN setting and the system proxy setting
    // wait for the next start.
    m_log.setLevel(current.logLevel);
    m_log.debug("options changed, mixed port [" + std::to_string(current.mixedPort) + "]");
    return {};
}

// Lays the stored values over the defaults of Options and returns a copy that callers can use
// without a lock. It locks m_mutex itself, so the caller must not hold it. An empty test URL
// counts as not given.
Core::Options Core::currentOptions() const
{
    Options result;
    std::lock_guard lock(m_mutex);
    const Json& o = m_options;
    if (o.contains("mixed-port") && o["mixed-port"].is_number_integer())
        result.mixedPort = uint16_t(o["mixed-port"].get<int64_t>());
    if (o.contains("allow-connection-from-lan") && o["allow-connection-from-lan"].is_boolean())
        result.allowLan = o["allow-connection-from-lan"].get<bool>();
    if (o.contains("connection-test-url") && o["connection-test-url"].is_string()
        && !o["connection-test-url"].get<std::string>().empty())
        result.testUrl = o["connection-test-url"].get<std::string>();
    if (o.contains("log-level") && o["log-level"].is_string())
        result.logLevel = o["log-level"].get<std::string>();
    if (o.contains("set-system-proxy") && o["set-system-proxy"].is_boolean())
        result.setSystemProxy = o["set-system-proxy"].get<bool>();
    return result;
}

std::string Core::generateConfig(const std::string& configPath)
{
    auto text = readFile(configPath);
    if (!text)
        return "error: " + text.error();
    auto config = parseJsonText(*text);
    if (!config)
        return "error: " + config.error();
    auto checked = readRunConfig(*config);
    if (!checked)
        return "error: " + checked.error();
    const Options options = currentOptions();
    Json full = *config;
    // Whatever the file says about log and inbounds gives way to the current options; its other
    // sections are kept.
    full["log"] = Json{{"level", options.logLevel}, {"output", "box.log"}};
    full["inbounds"] = Json::array({Json{{"type", "mixed"},
                                         {"tag", "mixed-in"},
                                         {"listen", options.allowLan ? "0.0.0.0" : "127.0.0.1"},
                                         {"listen_port", options.mixedPort}}});
    if (!full.contains("route"))
        full["route"] = Json::object();
    if (!full["route"].contains("final")) {
        // Without a final outbound in the file, the first selector in configuration order is
        // taken, else the first outbound. For a socks "a", a selector "b" and a selector "c" the
        // result is "b"; without the selectors it is "a".
        const auto& outs = checked->outbounds;
        const auto selector
            = std::find_if(outs.begin(), outs.end(), [](const Outbound& o) { return o.type == "selector"; });
        full["route"]["final"] = selector != outs.end() ? selector->tag : outs.front().tag;
    }
    return full.dump(2);
}

std::string Core::start(const std::string& configPath)
{
    std::lock_guard lifecycle(m_lifecycle);
    if (m_inbound)
        return "the core is already running; stop it first";
    return startLocked(configPath);
}

// Needs m_lifecycle held and nothing running. Expected failures come back from startSteps as text,
// and exceptions are brought into the same form here.
std::string Core::startLocked(const std::string& configPath)
{
    try {
        return startSteps(configPath);
    } catch (const std::exception& e) {
        // Whatever went wrong, the app must not wait for a start that will not come.
        const std::string message = "the core could not start: " + exceptionText(e);
        m_log.error("start failed: " + message);
        postStatus("Stopped", "startService", message);
        return message;
    }
}

// Posts "Starting", then "Started" or, through fail, "Stopped" with an alert. m_inbound and
// m_engine are set only after the inbound has opened, so a failed start still counts as stopped.
std::string Core::startSteps(const std::string& configPath)
{
    postStatus("Starting");
    auto fail = [this](const char* alert, const std::string& message) {
        m_log.error("start failed: " + message);
        postStatus("Stopped", alert, message);
        return message;
    };
    auto text = readFile(configPath);
    // A file that cannot be read and one holding only white space raise the same alert; faults in
    // the content raise the other one.
    if (!text)
        return fail("emptyConfiguration", text.error());
    if (trim(*text).empty())
        return fail("emptyConfiguration", "the configuration " + inQuotes(configPath) + " is empty");
    auto json = parseJsonText(*text);
    if (!json)
        return fail("startService", json.error());
    auto config = readRunConfig(*json);
    if (!config)
        return fail("startService", config.error());
    const Options options = currentOptions();
    // startEngine changes *config in place, so it has to run before the Router takes the
    // configuration over. The result is an error, a null pointer when no engine runs, or a running
    // engine.
    auto engine = startEngine(*json, *config, options.logLevel, options.mixedPort, m_log);
    if (!engine)
        return fail("startService", engine.error());
    for (const auto& out : config->outbounds)
        if (!out.refusal.empty())
            m_log.warn(out.refusal + "; its connections are refused");

    EngineCheck engineCheck;
    // The lambda holds its own reference to the engine, so the Router can still ask for a failure
    // after m_engine has been reset.
    if (*engine)
        engineCheck = [engine = *engine] { return engine->failure(); };
    auto router = std::make_shared<Router>(std::move(*config), std::move(engineCheck));
    auto traffic = std::make_shared<Traffic>();
    {
        // A restart of the same profile keeps the user's choices.
        std::lock_guard lock(m_mutex);
        // Only the last started path counts. Stop A, start B, then go back to A: starting B has
        // already cleared A's choices, so A begins with its defaults.
        if (m_keptSelectionsPath == configPath)
            router->restoreSelections(m_keptSelections);
        m_keptSelectionsPath = configPath;
        m_keptSelections.clear();
    }
    const std::string address = options.allowLan ? "0.0.0.0" : "127.0.0.1";
    auto inbound = MixedInbound::open(address, options.mixedPort, router, traffic, m_log);
    if (!inbound) {
        // No member holds the engine yet, so a later stop could not reach it.
        if (*engine)
            (*engine)->stop();
        return fail("startService", inbound.error());
    }
    m_inbound = std::move(*inbound);
    m_engine = std::move(*engine);
    {
        // From here on selections, delay tests and command clients see a running core. The fresh
        // Traffic object also tells statsMessageLocked that a new run has begun.
        std::lock_guard lock(m_mutex);
        m_router = router;
        m_traffic = traffic;
    }
    m_log.info("started: mixed inbound on [" + address + ":" + std::to_string(options.mixedPort) + "]");
    // Comes after the inbound is open; earlier, desktop programs would be sent to a port where
    // nothing listens yet.
    if (options.setSystemProxy)
        m_systemProxy.set(options.mixedPort);
    postStatus("Started");
    publishGroups();
    return {};
}

// Needs m_lifecycle held and a running core. The desktop setting goes first and the engine last,
// since the inbound's connections may run through it. m_traffic stays, so the totals of the ended
// run remain readable until the next start.
void Core::stopLocked()
{
    postStatus("Stopping");
    m_systemProxy.clear();
    {
        std::lock_guard lock(m_mutex);
        // Has to happen before the reset: the Router is the only holder of the choices made during
        // the run.
        if (m_router)
            m_keptSelections = m_router->selections();
        m_router.reset();
    }
    m_inbound.reset();
    if (m_engine) {
        m_engine->stop();
        m_engine.reset();
    }
    m_log.info("stopped");
    postStatus("Stopped");
}

// Stopping a stopped core is a success and posts no status.
std::string Core::stop()
{
    std::lock_guard lifecycle(m_lifecycle);
    if (m_inbound)
        stopLocked();
    return {};
}

std::string Core::restart(const std::string& configPath)
{
    // The lock covers both halves, so no other start can slip in between. This is also why
    // startLocked is called: start would lock the same non-recursive mutex again.
    std::lock_guard lifecycle(m_lifecycle);
    if (m_inbound)
        stopLocked();
    return startLocked(configPath);
}

// Remembers the port and queues a first message at once, so the client need not wait for a change
// or a tick. A second call for the same command replaces the port. While the core is stopped,
// group clients get an empty list.
std::string Core::startCommandClient(int command, int64_t port)
{
    std::lock_guard lock(m_mutex);
    switch (command) {
    case commandStats:
        m_statsPort = port;
        enqueue(port, statsMessageLocked(std::chrono::steady_clock::now()));
        return {};
    case commandGroups:
        m_groupsPort = port;
        enqueue(port, m_router ? m_router->groups().dump() : "[]");
        return {};
    case commandActiveGroups:
        m_activeGroupsPort = port;
        enqueue(port, m_router ? m_router->activeGroups().dump() : "[]");
        return {};
    default:
        return "unknown command client " + std::to_string(command);
    }
}

// Messages already queued for the port are still delivered.
std::string Core::stopCommandClient(int command)
{
    std::lock_guard lock(m_mutex);
    switch (command) {
    case commandStats:
        m_statsPort.reset();
        return {};
    case commandGroups:
        m_groupsPort.reset();
        return {};
    case commandActiveGroups:
        m_activeGroupsPort.reset();
        return {};
    default:
        return "unknown command client " + std::to_string(command);
    }
}

std::string Core::selectOutbound(const std::string& group, const std::string& outbound)
{
    // The copied pointer keeps the Router alive if a stop happens meanwhile. m_mutex must be free
    // again before publishGroups, which locks it too.
    std::shared_ptr<Router> router;
    {
        std::lock_guard lock(m_mutex);
        router = m_router;
    }
    if (!router)
        return "the core is not running";
    if (auto selected = router->select(group, outbound); !selected)
        return selected.error();
    m_log.info("selected [" + outbound + "] in [" + group + "]");
    publishGroups();
    return {};
}

// Probes a group's members and publishes the groups after each result, so clients see the delays
// arrive one by one. The callback refers to local variables, so runDelayTests must be done with it
// when it returns.
std::string Core::urlTest(const std::string& group)
{
    std::shared_ptr<Router> router;
    {
        std::lock_guard lock(m_mutex);
        router = m_router;
    }
    if (!router)
        return "the core is not running";
    auto members = router->members(group);
    if (!members)
        return members.error();
    std::vector<std::pair<std::string, Outbound>> targets;
    for (const auto& member : *members) {
        // A nested group is not probed itself: it reports the delay of the outbound it routes through.
        auto leaf = router->resolve(member);
        // With members "a" and "G", where G currently routes through "b", "a" resolves to itself
        // and is probed, while "G" resolves to "b" and is left out.
        if (leaf && leaf->tag == member)
            targets.emplace_back(member, std::move(*leaf));
    }
    const std::string testUrl = currentOptions().testUrl;
    m_log.debug("delay test of [" + group + "] with [" + testUrl + "]");
    runDelayTests(
        targets, testUrl,
        [&](const std::string& tag, int64_t delay) {
            router->setDelay(tag, delay);
            publishGroups();
        },
        m_log);
    return {};
}

// Takes m_mutex, so the caller must not hold it. Without an alert the event has only its status,
// and before setup has given a port it is dropped.
void Core::postStatus(const char* status, const char* alert, const std::string& message)
{
    Json event = Json::object();
    event["status"] = status;
    if (alert) {
        event["alert"] = alert;
        // Messages can quote file names or other outside bytes, and dump would throw on invalid
        // UTF-8.
        event["message"] = toValidUtf8(message);
    }
    std::lock_guard lock(m_mutex);
    if (m_statusPort)
        enqueue(*m_statusPort, event.dump());
}

void Core::publishGroups()
{
    // Held from the snapshot to the enqueue, so that clients receive group lists in the order in
    // which they were taken.
    std::lock_guard lock(m_mutex);
    if (!m_router)
        return;
    if (m_groupsPort)
        enqueue(*m_groupsPort, m_router->groups().dump());
    if (m_activeGroupsPort)
        enqueue(*m_activeGroupsPort, m_router->activeGroups().dump());
}

// Needs m_mutex held. The rates come from the growth of the totals since the last sample.
std::string Core::statsMessageLocked(std::chrono::steady_clock::time_point now)
{
    const int64_t up = m_traffic->uplinkTotal.load();
    const int64_t down = m_traffic->downlinkTotal.load();
    // Another Traffic object means another run: its totals become the baseline and both rates
    // start at 0. Keeping a shared_ptr rather than a bare address rules out that a new object at a
    // reused address passes for the old one.
    if (m_rateTraffic != m_traffic) {
        m_rateTraffic = m_traffic;
        m_rateUp = up;
        m_rateDown = down;
        m_rateTime = now;
        m_uplink = 0;
        m_downlink = 0;
    } else if (const auto elapsed = std::chrono::duration<double>(now - m_rateTime).count(); elapsed >= 0.5) {
        m_uplink = int64_t(double(up - m_rateUp) / elapsed);
        m_downlink = int64_t(double(down - m_rateDown) / elapsed);
        m_rateUp = up;
        m_rateDown = down;
        m_rateTime = now;
    }
    Json stats = Json::object();
    stats["connections-in"] = m_traffic->connectionsIn.load();
    stats["connections-out"] = m_traffic->connectionsOut.load();
    stats["uplink"] = m_uplink;
    stats["downlink"] = m_downlink;
    stats["uplink-total"] = up;
    stats["downlink-total"] = down;
    return stats.dump();
}

// Locks only m_queueMutex, so it may be called with m_mutex held.
void Core::enqueue(int64_t port, std::string text)
{
    {
        std::lock_guard lock(m_queueMutex);
        m_queue.emplace_back(port, std::move(text));
    }
    m_queueChanged.notify_one();
}

// Sends queued messages as they come and the traffic figures once a second. m_queueMutex is
// released around each call into the app, so that other threads can go on queueing.
void Core::messengerLoop()
{
    auto nextTick = std::chrono::steady_clock::now() + 1s;
    std::unique_lock lock(m_queueMutex);
    while (!m_quit) {
        m_queueChanged.wait_until(lock, nextTick, [this] { return m_quit || !m_queue.empty(); });
        while (!m_queue.empty() && !m_quit) {
            // The entry is moved out and removed before unlocking, because the queue may change
            // during the callback.
            auto [port, text] = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            if (auto post = m_post.load())
                post(port, text.c_str());
            lock.lock();
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= nextTick && !m_quit) {
            // Counted from now rather than from the missed tick, so a slow callback causes no
            // burst: a tick due at 10.0 and handled at 13.2 is followed by one at 14.2.
            nextTick = now + 1s;
            // Other threads call enqueue with m_mutex held; taking m_mutex here while still
            // holding m_queueMutex would reverse that order and could deadlock.
            lock.unlock();
            std::optional<std::pair<int64_t, std::string>> stats;
            {
                std::lock_guard state(m_mutex);
                if (m_statsPort)
                    stats.emplace(*m_statsPort, statsMessageLocked(now));
            }
            // Posted after m_mutex has been released, so an app callback that calls back into the
            // core does not block on it.
            if (stats) {
                if (auto post = m_post.load())
                    post(stats->first, stats->second.c_str());
            }
            lock.lock();
        }
    }
}

} // namespace zindle::core
