// Drives the core through its C functions as the app does: setup, options, start, traffic through the
// mixed inbound, command clients, selection, delay tests, stop.
#include "core_fixture.h"
#include "loopback_servers.h"
#include "test_host.h"

#include <algorithm>
#include <asio/read.hpp>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

// posix_spawnp takes the environment explicitly, and POSIX leaves the declaration of this variable
// to the program.
extern char** environ;

namespace zindle::test {
namespace {

// Used as an outbound tag and selection name. It mixes three-byte characters, a space and a flag
// made of two four-byte code points, so a step that mangles UTF-8 shows up as a tag that no longer
// matches.
const std::string nonAscii = "节点 🇯🇵";

TEST_F(CoreTest, SetupPostsStoppedAndWritesBoxLog)
{
    // The fixture's SetUp has already called setup with this port, so the test only has to wait
    // for the message that call caused.
    EXPECT_TRUE(host().waitForJson(statusPort, [](const Json& e) { return hasStatus(e, "Stopped"); }));
    EXPECT_NE(boxLog().find("working folder"), std::string::npos);
}

TEST_F(CoreTest, SetupRefusesAWorkingFolderThatCannotExist)
{
    // A plain file stands where a parent folder is needed. No folder can be created below it
    // whatever rights the test runs with, which a test based on permissions could not promise.
    writeText(dir.file("file"), "x");
    const std::string error
        = core::setup(dir.file("base"), dir.file("file") + "/work", dir.file("tmp"), statusPort);
    EXPECT_NE(error, "");
}

TEST_F(CoreTest, OptionsAndGeneratedConfiguration)
{
    // An empty reply means success, so these need only be non-empty. The wrong values that follow
    // must also name their key, and a number written as a string, "2334", counts as wrong.
    EXPECT_NE(core::changeOptions("{not json"), "");
    EXPECT_NE(core::changeOptions("[]"), "");
    EXPECT_NE(core::changeOptions(R"({"mixed-port": 0})").find("mixed-port"), std::string::npos);
    EXPECT_NE(core::changeOptions(R"({"mixed-port": "2334"})").find("mixed-port"), std::string::npos);
    EXPECT_NE(core::changeOptions(R"({"set-system-proxy": "yes"})").find("set-system-proxy"),
              std::string::npos);

    writeText(dir.file("profile.json"),
              R"({"outbounds":[{"type":"selector","tag":")" + nonAscii
                  + R"(","outbounds":["direct"]},{"type":"direct","tag":"direct"}]})");
    // An empty object is valid and leaves the defaults in force, seen below as port 12334.
    ASSERT_EQ(core::changeOptions("{}"), "");
    const std::string withDefaults = core::generateConfig(dir.file("profile.json"));
    // The reply is either the configuration or a text that begins with "error". This has to be
    // checked first, because Json::parse would throw on the error text and hide it.
    ASSERT_FALSE(withDefaults.starts_with("error")) << withDefaults;
    EXPECT_EQ(Json::parse(withDefaults)["inbounds"][0]["listen_port"], 12334);

    // The same profile is generated again with other options, so the port must come from the
    // options and not from the profile, which has no inbounds.
    ASSERT_EQ(core::changeOptions(options(23456)), "");
    const std::string full = core::generateConfig(dir.file("profile.json"));
    ASSERT_FALSE(full.starts_with("error")) << full;
    const Json config = Json::parse(full);
    EXPECT_EQ(config["inbounds"][0]["listen_port"], 23456);
    // The options sent here have allow-connection-from-lan set to false, which must keep the
    // inbound on the loopback address.
    EXPECT_EQ(config["inbounds"][0]["listen"], "127.0.0.1");
    // The profile has no route section; the generated one must send unmatched traffic to the
    // selector, whose tag also has to come through intact.
    EXPECT_EQ(config["route"]["final"], nonAscii);
    EXPECT_EQ(config["outbounds"][0]["tag"], nonAscii);

    // A missing file and a file whose outbounds is a number are both reported through the reply,
    // in the same form.
    EXPECT_TRUE(core::generateConfig(dir.file("missing.json")).starts_with("error"));
    writeText(dir.file("bad.json"), R"({"outbounds": 3})");
    EXPECT_TRUE(core::generateConfig(dir.file("bad.json")).starts_with("error"));
    EXPECT_TRUE(core::generateWarpConfig("key", "", "").starts_with("error:"));
}

TEST_F(CoreTest, CallsThatNeedARunningCoreSaySo)
{
    // The fixture has called setup but not start, so these calls find a prepared core with nothing
    // running.
    EXPECT_EQ(core::selectOutbound("select", "direct"), "the core is not running");
    EXPECT_EQ(core::urlTest("select"), "the core is not running");
    // Stopping an idle core succeeds. The fixture's TearDown relies on it, as it calls stop after
    // tests that never started anything.
    EXPECT_EQ(core::stop(), "");
    EXPECT_NE(core::startCommandClient(2, host().newPort()), "");
    EXPECT_NE(core::stopCommandClient(99), "");
}

TEST_F(CoreTest, MissingConfigurationStopsWithEmptyConfigurationAlert)
{
    // The file is never written, so start fails on a missing profile, which has an alert of its
    // own, different from the one for unreadable contents.
    const std::string error = core::start(dir.file("absent.json"));
    EXPECT_NE(error, "");
    // Wait for the alert key and not for the status: setup posts "Stopped" as well, and that
    // message is not the one under test.
    const auto stopped = host().waitForJson(statusPort, [](const Json& e) { return e.contains("alert"); });
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["status"], "Stopped");
    EXPECT_EQ((*stopped)["alert"], "emptyConfiguration");
    // The message on the status port must equal the text start returned, so both ways of learning
    // about the failure agree.
    EXPECT_EQ((*stopped)["message"], error);
}

TEST_F(CoreTest, UnreadableConfigurationStopsWithItsErrorThroughStartAndRestart)
{
    // Each text breaks reading in its own way: 1e400 is beyond the largest double (about 1.8e308),
    // once inside an outbound and once as the whole document; 1 stands where a boolean belongs;
    // and 600 balanced brackets are correct JSON apart from their depth.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"number out of range", R"({"outbounds":[{"type":"direct","tag":"d","weight":1e400}]})"},
        {"number out of range alone", "[1e400]"},
        {"tls flag not a boolean",
         R"({"outbounds":[{"type":"http","tag":"h","server":"s","server_port":1,"tls":{"enabled":1}}]})"},
        {"nested too deep",
         R"({"outbounds":[{"type":"direct","tag":"d"}],"x":)" + std::string(600, '[') + std::string(600, ']')
             + "}"},
    };
    for (const auto& [name, text] : cases) {
        // Nothing runs in either case, so restart has to start from the stopped state and report a
        // failure just as start does.
        for (const bool restart : {false, true}) {
            SCOPED_TRACE(name + (restart ? " (restart)" : " (start)"));
            writeText(dir.file("profile.json"), text);
            const std::string error
                = restart ? core::restart(dir.file("profile.json")) : core::start(dir.file("profile.json"));
            EXPECT_NE(error, "");
            // The reply must describe the problem; a general internal error would mean that an
            // exception escaped the reading code.
            EXPECT_EQ(error.find("internal error"), std::string::npos) << error;
            const auto stopped
                = host().waitForJson(statusPort, [](const Json& e) { return e.contains("alert"); });
            ASSERT_TRUE(stopped);
            EXPECT_EQ((*stopped)["status"], "Stopped");
            // The file exists but cannot be used, so the alert is startService and not
            // emptyConfiguration, which stands for the missing file.
            EXPECT_EQ((*stopped)["alert"], "startService");
            EXPECT_EQ((*stopped)["message"], error);
        }
    }
}

TEST_F(CoreTest, TakenPortMakesStartFailCleanly)
{
    asio::io_context io;
    // Port 0 lets the system choose a free port, and the acceptor listens on it from construction.
    // The core is then told to use that same port and must fail to bind it.
    asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const uint16_t port = taken.local_endpoint().port();
    ASSERT_EQ(core::changeOptions(options(port)), "");
    writeText(dir.file("profile.json"), R"({"outbounds":[{"type":"direct","tag":"direct"}]})");

    const std::string error = core::start(dir.file("profile.json"));
    // The error has to name the port, so that a user can tell which one is taken.
    EXPECT_NE(error.find(std::to_string(port)), std::string::npos) << error;
    const auto stopped = host().waitForJson(statusPort, [](const Json& e) { return e.contains("alert"); });
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["status"], "Stopped");
    EXPECT_EQ((*stopped)["alert"], "startService");
    EXPECT_EQ((*stopped)["message"], error);

    // Once the port is free, the same configuration starts.
    taken.close();
    // A second start works only if the failed one left no half-started state behind; TearDown
    // stops this run.
    EXPECT_EQ(core::start(dir.file("profile.json")), "");
}

// A running core over loopback servers: a SOCKS5 and an HTTP upstream and an HTTP target.
// A Clash configuration as proxy cores document it: every proxy kind, every group type, providers and
// rules. What this core cannot run is left out by name in box.log; the rest imports.
TEST_F(CoreTest, FullClashConfigurationImportsWithLeftOutPartsNamedInTheLog)
{
    // Chain, OnlyChain and FromProviders are the groups expected to vanish. OnlyChain holds
    // nothing but Chain, so it shows that removing one group can empty another, and Mixed shows a
    // group that loses its provider members but keeps its own.
    writeText(dir.file("clash.yaml"), R"(mixed-port: 7890
proxy-providers:
  prov: {type: http, url: "http://127.0.0.1:1/list", path: ./prov.yaml, interval: 3600}
proxies:
  - {name: ss, type: ss, server: 127.0.0.1, port: 8388, cipher: aes-256-gcm, password: p}
  - {name: ss-obfs, type: ss, server: 127.0.0.1, port: 8389, cipher: aes-256-gcm, password: p, plugin: obfs,
     plugin-opts: {mode: http, host: x.com}}
  - {name: ssr, type: ssr, server: 127.0.0.1, port: 8390, cipher: aes-256-cfb, password: p, obfs: plain,
     protocol: origin}
  - {name: vmess, type: vmess, server: 127.0.0.1, port: 8391, uuid: U, alterId: 0, cipher: auto}
  - {name: vless, type: vless, server: 127.0.0.1, port: 8392, uuid: U, tls: true}
  - {name: trojan, type: trojan, server: 127.0.0.1, port: 8393, password: p}
  - {name: socks, type: socks5, server: 127.0.0.1, port: 1080}
  - {name: http, type: http, server: 127.0.0.1, port: 3128}
  - {name: snell, type: snell, server: 127.0.0.1, port: 8394, psk: k}
  - {name: hy, type: hysteria, server: 127.0.0.1, port: 8395, auth-str: a}
  - {name: hy2, type: hysteria2, server: 127.0.0.1, port: 8396, password: p}
  - {name: tuic, type: tuic, server: 127.0.0.1, port: 8397, uuid: U, password: p}
  - {name: wg, type: wireguard, server: 127.0.0.1, port: 8398, private-key: k, public-key: k, ip: 10.0.0.2}
proxy-groups:
  - {name: Proxy, type: select, proxies: [Auto, Fallback, Balance, Chain, OnlyChain, ss, vmess, DIRECT]}
  - {name: Auto, type: url-test, proxies: [ss, vmess, trojan], url: "http://127.0.0.1:1/", interval: 300}
  - {name: Fallback, type: fallback, proxies: [vless, Chain, socks]}
  - {name: Balance, type: load-balance, proxies: [http, hy2], strategy: round-robin}
  - {name: Chain, type: relay, proxies: [ss, vmess]}
  - {name: OnlyChain, type: select, proxies: [Chain]}
  - {name: FromProviders, type: select, use: [prov]}
  - {name: Mixed, type: select, use: [prov], proxies: [REJECT, tuic, wg, hy, snell, ssr, ss-obfs]}
rule-providers:
  ads: {type: http, behavior: domain, url: "http://127.0.0.1:1/ads", path: ./ads.yaml, interval: 86400}
rules:
  - RULE-SET,ads,REJECT
  - DOMAIN-SUFFIX,example.com,Proxy
  - MATCH,Proxy
)");
    // The first path is the JSON to write and the second the text to read. Left-out groups do not
    // make the call fail; they are only reported in the log.
    ASSERT_EQ(core::parse(dir.file("profile.json"), dir.file("clash.yaml")), "");
    const Json config = Json::parse(readText(dir.file("profile.json")));
    // Indexing this map with an unknown tag would insert a null entry, so absent tags are tested
    // with contains.
    std::map<std::string, Json> byTag;
    for (const auto& o : config["outbounds"])
        byTag[o["tag"].get<std::string>()] = o;
    for (const char* gone : {"Chain", "OnlyChain", "FromProviders"})
        EXPECT_FALSE(byTag.contains(gone)) << gone;
    // Both fallback and load-balance become urltest groups, so the round-robin strategy has no
    // counterpart in the result.
    EXPECT_EQ(byTag["Fallback"]["type"], "urltest");
    EXPECT_EQ(byTag["Balance"]["type"], "urltest");
    // Eight members are listed; Chain and OnlyChain drop out, and the other six keep their order,
    // built-in DIRECT included.
    EXPECT_EQ(byTag["Proxy"]["outbounds"],
              Json::parse(R"(["Auto","Fallback","Balance","ss","vmess","DIRECT"])"));
    EXPECT_EQ(byTag["Fallback"]["outbounds"], Json::parse(R"(["vless","socks"])"));
    // The group's seven own members stay, among them types this core does not run. Only what the
    // provider would have added is missing.
    EXPECT_EQ(byTag["Mixed"]["outbounds"].size(), 7u);
    EXPECT_EQ(byTag["ss-obfs"]["plugin"], "obfs");
    EXPECT_EQ(byTag["vmess"]["security"], "auto");

    const std::string log = boxLog();
    // The loop looks for each line anywhere in the log, so their order is free. Printing the whole
    // log on failure shows what was written instead.
    for (const char* line : {
             R"(group "Chain" of type "relay" is left out: this core cannot run it)",
             R"("Chain" is dropped from group "Proxy")",
             R"("Chain" is dropped from group "Fallback")",
             R"(group "OnlyChain" is left out: none of its members remain)",
             R"(group "FromProviders" is left out: it has no members but those of providers)",
             R"(group "Mixed": members from proxy providers are left out)",
         })
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// A node the protocol engine cannot honour or would reject refuses with a line naming it and the field
// (never a password's or UUID's value), at start and per connection; the other outbounds keep working.
TEST_F(CoreTest, NodesTheEngineCannotCarryRefuseWithTheirReasonWhileOthersWork)
{
    HttpTarget target;
    const uint16_t mixedPort = freePort();
    ASSERT_EQ(core::changeOptions(options(mixedPort)), "");
    // Each pair is a node and the start of its log line; the tests below add the ending for start
    // or for a refused connection. The rows also fix the order of the checks: two nodes have the
    // uuid "U", which is not valid, yet must be reported for their grpc transport and their flow.
    // A password that is absent and one that is empty give the same reason.
    const std::vector<std::pair<Json, std::string>> nodes{
        {Json::parse(R"({"type":"shadowsocks","tag":"ss-obfs","server":"127.0.0.1","server_port":1,
             "method":"aes-256-gcm","password":"p","plugin":"obfs-local","plugin_opts":"obfs=http"})"),
         R"(outbound "ss-obfs" of type [shadowsocks] uses plugin "obfs-local", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"shadowsocks","tag":"ss-rc4","server":"127.0.0.1","server_port":1,
             "method":"rc4-md5","password":"p"})"),
         R"(outbound "ss-rc4" of type [shadowsocks] uses method "rc4-md5", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"shadowsocks","tag":"ss-2022","server":"127.0.0.1","server_port":1,
             "method":"2022-blake3-aes-128-gcm","password":"p"})"),
         R"(outbound "ss-2022" of type [shadowsocks] uses method "2022-blake3-aes-128-gcm", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"shadowsocks","tag":"ss-empty","server":"127.0.0.1","server_port":1,
             "method":"aes-256-gcm","password":""})"),
         R"(outbound "ss-empty" of type [shadowsocks]: password is empty)"},
        {Json::parse(R"({"type":"trojan","tag":"trojan-empty","server":"127.0.0.1","server_port":1,
             "tls":{"enabled":true}})"),
         R"(outbound "trojan-empty" of type [trojan]: password is empty)"},
        {Json::parse(R"({"type":"trojan","tag":"trojan-noport","server":"127.0.0.1","password":"p"})"),
         R"(outbound "trojan-noport" of type [trojan]: server_port is not a port number from 1 to 65535)"},
        {Json::parse(R"({"type":"vmess","tag":"vmess-uuid","server":"127.0.0.1","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b3081","security":"auto"})"),
         R"(outbound "vmess-uuid" of type [vmess]: uuid is not a valid UUID)"},
        {Json::parse(R"({"type":"vmess","tag":"vmess-aes256","server":"127.0.0.1","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","security":"aes-256-gcm"})"),
         R"(outbound "vmess-aes256" of type [vmess] uses security "aes-256-gcm", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"vmess","tag":"vmess-alter","server":"127.0.0.1","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","alter_id":-1})"),
         R"(outbound "vmess-alter" of type [vmess]: alter_id is not a number from 0 to 65535)"},
        {Json::parse(R"({"type":"vless","tag":"vless-uuid","server":"127.0.0.1","server_port":1,
             "uuid":"not-a-uuid-but-a-secret"})"),
         R"(outbound "vless-uuid" of type [vless]: uuid is not a valid UUID)"},
        {Json::parse(R"({"type":"vless","tag":"vless-noserver","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b30811"})"),
         R"(outbound "vless-noserver" of type [vless]: server is missing)"},
        {Json::parse(R"({"type":"vless","tag":"vless-grpc","server":"127.0.0.1","server_port":1,"uuid":"U",
             "transport":{"type":"grpc","service_name":"s"}})"),
         R"(outbound "vless-grpc" of type [vless] uses transport "grpc", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"vless","tag":"vless-h2c","server":"127.0.0.1","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","transport":{"type":"http","path":"/"}})"),
         R"(outbound "vless-h2c" of type [vless] uses transport "http" without TLS, which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"vless","tag":"vless-flow","server":"127.0.0.1","server_port":1,"uuid":"U",
             "flow":"xtls-rprx-vision"})"),
         R"(outbound "vless-flow" of type [vless] uses flow "xtls-rprx-vision", which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"vless","tag":"vless-reality","server":"127.0.0.1","server_port":1,
             "uuid":"b831381d-6324-4d53-ad4f-8cda48b30811","tls":{"enabled":true,"reality":{"enabled":true}}})"),
         R"(outbound "vless-reality" of type [vless] uses tls.reality, which the protocol engine cannot honour)"},
        {Json::parse(R"({"type":"hysteria2","tag":"hy2","server":"127.0.0.1","server_port":1})"),
         R"(outbound "hy2" of type [hysteria2] is not supported by this core)"},
        {Json::parse(R"({"type":"tuic","tag":"tuic","server":"127.0.0.1","server_port":1})"),
         R"(outbound "tuic" of type [tuic] is not supported by this core)"},
        {Json::parse(R"({"type":"wireguard","tag":"wg","server":"127.0.0.1","server_port":1})"),
         R"(outbound "wg" of type [wireguard] is not supported by this core)"},
    };
    Json config = Json::parse(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct"]},
        {"type":"direct","tag":"direct"}]})");
    for (const auto& [node, line] : nodes) {
        // Each node joins the selector as well as the outbound list, since only a member of the
        // selector can be chosen in the second loop.
        config["outbounds"][0]["outbounds"].push_back(node["tag"]);
        config["outbounds"].push_back(node);
    }
    writeText(dir.file("input.json"), config.dump());
    ASSERT_EQ(core::parse(dir.file("profile.json"), dir.file("input.json")), "");
    // Start must succeed with all these nodes present: a bad node costs its own connections, not
    // the whole core.
    ASSERT_EQ(core::start(dir.file("profile.json")), "");
    for (const auto& [node, line] : nodes)
        EXPECT_NE(boxLog().find(line + "; its connections are refused"), std::string::npos) << line;
    // This is the uuid of the "vless-uuid" node. Its line says only that the value is not a valid
    // UUID, so the value itself must not appear in the log.
    EXPECT_EQ(boxLog().find("not-a-uuid-but-a-secret"), std::string::npos);

    for (const auto& [node, line] : nodes) {
        // Choosing an unusable node is allowed; the refusal comes with the first connection
        // through it.
        ASSERT_EQ(core::selectOutbound("select", node["tag"]), "");
        EXPECT_TRUE(connectProxyGet(mixedPort, target.port()).starts_with("HTTP/1.1 403")) << line;
        // The last argument asks for an IPv4 address, and reply 2 is the SOCKS5 code for a
        // connection not allowed by the ruleset, the counterpart of the 403 above.
        EXPECT_EQ(socksGet(mixedPort, "127.0.0.1", target.port(), 1).reply, 2) << line;
        // The line for a connection adds its destination, so it is told apart from the line
        // written at start.
        EXPECT_NE(boxLog().find(line + "; refused [127.0.0.1:" + std::to_string(target.port()) + "]"),
                  std::string::npos)
            << line;
    }
    // The same running core still carries traffic through a good outbound after all the refusals.
    ASSERT_EQ(core::selectOutbound("select", "direct"), "");
    EXPECT_NE(httpProxyGet(mixedPort, target.port()).find(targetBody), std::string::npos);
}

// Gives each test a started core with seven selectable outbounds, wired to loopback servers in the
// test process. SetUp builds the profile from the servers' ports, runs it through parse and start
// and waits for "Started"; TearDown closes the command clients before the base class stops the
// core.
class RunningCoreTest : public CoreTest
{
protected:
    void SetUp() override
    {
        // The base class comes first: it prepares the folders and the status port that the calls
        // below use.
        CoreTest::SetUp();
        mixedPort = freePort();
        // Delay tests fetch the connection test URL, so it points at the local target and no test
        // needs the internet.
        ASSERT_EQ(core::changeOptions(options(
                      mixedPort, "http://127.0.0.1:" + std::to_string(target.port()) + "/generate_204")),
                  "");
        // Port 1 holds the place of the real ports filled in below. The vmess node keeps it and
        // has no uuid either, so it is the outbound that never works, while "direct" is where
        // every test begins.
        Json config = Json::parse(R"({"outbounds":[
            {"type":"selector","tag":"select","outbounds":["direct","block","upstream","http-up","vm","auto"],
             "default":"direct"},
            {"type":"urltest","tag":"auto","outbounds":["upstream","direct"]},
            {"type":"direct","tag":"direct"},
            {"type":"block","tag":"block"},
            {"type":"socks","tag":"upstream","server":"127.0.0.1","server_port":1},
            {"type":"http","tag":"http-up","server":"127.0.0.1","server_port":1},
            {"type":"vmess","tag":"vm","server":"127.0.0.1","server_port":1}
        ]})");
        // Appended last, the tag becomes item 6 of the selector, and its outbound goes to the end
        // of the list, so the indexes used below stay valid.
        config["outbounds"][0]["outbounds"].push_back(nonAscii);
        config["outbounds"].push_back(Json{{"type", "direct"}, {"tag", nonAscii}});
        // Index 4 is "upstream" and index 5 is "http-up", counting from the selector at 0.
        // Inserting an outbound before them in the text above would put the ports on the wrong
        // nodes.
        config["outbounds"][4]["server_port"] = socks.port();
        config["outbounds"][5]["server_port"] = httpUpstream.port();
        writeText(dir.file("input.json"), config.dump());
        ASSERT_EQ(core::parse(dir.file("profile.json"), dir.file("input.json")), "");
        ASSERT_EQ(core::start(dir.file("profile.json")), "");
        // Waiting here lets each test begin with a core that takes connections, with its startup
        // messages already posted.
        ASSERT_TRUE(host().waitForJson(statusPort, [](const Json& e) { return hasStatus(e, "Started"); }));
    }

    void TearDown() override
    {
        // The replies are ignored, because a test may have opened none of these clients or stopped
        // one itself.
        core::stopCommandClient(1);
        core::stopCommandClient(5);
        core::stopCommandClient(13);
        CoreTest::TearDown();
    }

    // Sends a plain proxy request through whatever is selected at the moment and looks for the
    // target's body. An error page from the core has no such body and so counts as not reached.
    bool reachesTarget()
    {
        return httpProxyGet(mixedPort, target.port()).find(targetBody) != std::string::npos;
    }

    // A CONNECT tunnel to the target through the mixed port; closed when the core refused it.
    asio::ip::tcp::socket openTunnel(asio::io_context& io)
    {
        auto socket = connectTo(io, mixedPort);
        const std::string authority = "127.0.0.1:" + std::to_string(target.port());
        sendAll(socket, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
        // The closed socket is the sign of failure, so callers check is_open before they use the
        // tunnel.
        if (!readHead(socket).starts_with("HTTP/1.1 200"))
            socket.close();
        return socket;
    }

    // Whether the peer closed the connection (a read ends with an error instead of blocking).
    static bool ended(asio::ip::tcp::socket& socket)
    {
        std::array<char, 16> buffer{};
        std::error_code ec;
        // An orderly close arrives as an end-of-file error and a reset as another one; both count
        // as ended. Received data gives false, and while the peer is silent and connected the read
        // waits.
        socket.read_some(asio::buffer(buffer), ec);
        return bool(ec);
    }

    // The servers are members, so they listen before SetUp asks for their ports and are destroyed
    // only after TearDown has stopped the core that connects to them.
    HttpTarget target;
    Socks5Upstream socks;
    HttpConnectUpstream httpUpstream;
    uint16_t mixedPort = 0;
};

TEST_F(RunningCoreTest, StatusFollowsTheLifecycle)
{
    const auto all = host().all(statusPort);
    std::vector<std::string> statuses;
    for (const auto& m : all)
        statuses.push_back(Json::parse(m)["status"]);
    // Comparing the full list also catches repeated or extra messages. The first "Stopped" comes
    // from setup, the other two from start.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Stopped", "Starting", "Started"}));
    EXPECT_NE(core::start(dir.file("profile.json")), ""); // already running

    // The profile's default is "direct", so a choice of "upstream" can be seen to survive the
    // restart.
    ASSERT_EQ(core::selectOutbound("select", "upstream"), "");
    ASSERT_EQ(core::restart(dir.file("profile.json")), "");
    for (const char* s : {"Stopping", "Stopped", "Starting", "Started"})
        EXPECT_TRUE(host().waitForJson(statusPort, [&](const Json& e) { return hasStatus(e, s); })) << s;
    EXPECT_TRUE(reachesTarget());
    // A restart of the same profile keeps the selection.
    EXPECT_EQ(socks.seen().size(), 1u);
}

TEST_F(RunningCoreTest, EachThreadKeepsItsOwnReply)
{
    std::string group = "nowhere", outbound = "direct";
    // Calls the C function itself to get the raw reply pointer. The unknown group makes the reply
    // an error text, so there is something to overwrite.
    const char* mine = ::selectOutbound(group.data(), outbound.data());
    // Copy the text now; comparing the pointer with itself later would prove nothing.
    const std::string before = mine;
    // These calls fail with a different text, a hundred times, so a reply buffer shared between
    // threads would no longer hold the first one.
    std::thread other([] {
        for (int i = 0; i < 100; ++i)
            core::selectOutbound("select", "未知");
    });
    // Join before reading, so that all the other replies have been written by the time the first
    // is compared.
    other.join();
    EXPECT_EQ(std::string(mine), before);
}

TEST_F(RunningCoreTest, RequestsReachTheTargetThroughEveryInboundProtocol)
{
    EXPECT_NE(httpProxyGet(mixedPort, target.port(), "/plain").find(targetBody), std::string::npos);
    EXPECT_NE(connectProxyGet(mixedPort, target.port(), "/tunnel").find(targetBody), std::string::npos);
    // The last argument is the SOCKS5 address type: 1 for IPv4, 3 for a domain name, 4 for IPv6.
    // Reply 0 means the connection was made.
    const auto v4 = socksGet(mixedPort, "127.0.0.1", target.port(), 1);
    EXPECT_EQ(v4.reply, 0);
    EXPECT_NE(v4.answer.find(targetBody), std::string::npos);
    const auto domain = socksGet(mixedPort, "localhost", target.port(), 3);
    EXPECT_EQ(domain.reply, 0);
    EXPECT_NE(domain.answer.find(targetBody), std::string::npos);
    const auto seen = target.seen();
    // The target must see only the path: the proxy turns the absolute URL of a plain proxy request
    // into the form a web server expects.
    EXPECT_NE(std::find(seen.begin(), seen.end(), "GET /plain HTTP/1.1"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "GET /tunnel HTTP/1.1"), seen.end());

    // Hosts without an IPv6 loopback skip this part. It needs a target of its own, bound to ::1.
    if (ipv6LoopbackAvailable()) {
        HttpTarget v6target("::1");
        const auto v6 = socksGet(mixedPort, "::1", v6target.port(), 4);
        EXPECT_EQ(v6.reply, 0);
        EXPECT_NE(v6.answer.find(targetBody), std::string::npos);
    }
}

TEST_F(RunningCoreTest, MalformedRequestsGetAnErrorAnswer)
{
    asio::io_context io;
    auto socket = connectTo(io, mixedPort);
    // A proxy request has to carry an absolute URL. The bare path is refused although a Host
    // header is present.
    sendAll(socket, "GET /relative HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(readToEnd(socket).starts_with("HTTP/1.1 400"));

    auto udp = connectTo(io, mixedPort);
    // The length is given because the bytes include a zero, which would end a plain C string
    // early. They say version 5, one method offered, no authentication.
    sendAll(udp, std::string("\x05\x01\x00", 3));
    std::array<uint8_t, 2> choice{};
    // Take the two-byte method choice first, or it would be read as the start of the reply to the
    // command.
    asio::read(udp, asio::buffer(choice));
    sendAll(udp, std::string("\x05\x03\x00\x01\x7f\x00\x00\x01\x00\x50", 10)); // UDP ASSOCIATE
    std::array<uint8_t, 10> reply{};
    asio::read(udp, asio::buffer(reply));
    // The second byte of the reply is its code, and 7 means the command is not supported.
    EXPECT_EQ(reply[1], 0x07);
}

TEST_F(RunningCoreTest, StatsCountersGrowWithTraffic)
{
    const int64_t port = host().newPort();
    ASSERT_EQ(core::startCommandClient(1, port), "");
    // Any message will do here: the first one must already hold every counter as an integer,
    // before there has been traffic.
    const auto first = host().waitForJson(port, [](const Json&) { return true; });
    ASSERT_TRUE(first);
    for (const char* key :
         {"connections-in", "connections-out", "uplink", "downlink", "uplink-total", "downlink-total"})
        EXPECT_TRUE((*first)[key].is_number_integer()) << key;

    ASSERT_TRUE(reachesTarget());
    // The totals reach the client in a later message, so the test waits for one with both above
    // zero instead of reading once.
    const auto grown = host().waitForJson(port, [](const Json& s) {
        return s["uplink-total"].get<int64_t>() > 0 && s["downlink-total"].get<int64_t>() > 0;
    });
    ASSERT_TRUE(grown);
    // The target's answer has headers as well as the body, so the count must exceed the body's
    // length.
    EXPECT_GT((*grown)["downlink-total"].get<int64_t>(), int64_t(std::string(targetBody).size()));

    {
        // The block limits the tunnel's life: held open, it must count as one connection in and
        // one out, and the closing brace drops it so both counts can return to zero.
        asio::io_context io;
        auto tunnel = connectTo(io, mixedPort);
        const std::string authority = "127.0.0.1:" + std::to_string(target.port());
        sendAll(tunnel, "CONNECT " + authority + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(readHead(tunnel).starts_with("HTTP/1.1 200"));
        EXPECT_TRUE(host().waitForJson(port, [](const Json& s) {
            return s["connections-in"].get<int64_t>() == 1 && s["connections-out"].get<int64_t>() == 1;
        }));
    }
    EXPECT_TRUE(host().waitForJson(port, [](const Json& s) {
        return s["connections-in"].get<int64_t>() == 0 && s["connections-out"].get<int64_t>() == 0;
    }));

    ASSERT_EQ(core::stopCommandClient(1), "");
}

TEST_F(RunningCoreTest, SelectionDecidesTheRoute)
{
    ASSERT_EQ(core::selectOutbound("select", "block"), "");
    // A blocked request gets a proper refusal in each protocol, 403 for HTTP and code 2 for SOCKS,
    // and not just a closed connection.
    EXPECT_TRUE(httpProxyGet(mixedPort, target.port()).starts_with("HTTP/1.1 403"));
    EXPECT_EQ(socksGet(mixedPort, "127.0.0.1", target.port(), 1).reply, 0x02);

    ASSERT_EQ(core::selectOutbound("select", "upstream"), "");
    EXPECT_TRUE(reachesTarget());
    const std::string expected = "127.0.0.1:" + std::to_string(target.port());
    // Exactly one entry: the request above went through this server, and the blocked ones before
    // it did not.
    EXPECT_EQ(socks.seen(), std::vector<std::string>{expected});

    ASSERT_EQ(core::selectOutbound("select", "http-up"), "");
    EXPECT_NE(connectProxyGet(mixedPort, target.port()).find(targetBody), std::string::npos);
    EXPECT_EQ(httpUpstream.seen(), std::vector<std::string>{expected});

    // The vmess node can be selected but carries nothing, and the log must name its type as the
    // reason for the failed request.
    ASSERT_EQ(core::selectOutbound("select", "vm"), "");
    EXPECT_FALSE(reachesTarget());
    EXPECT_NE(boxLog().find("[vmess]"), std::string::npos);

    ASSERT_EQ(core::selectOutbound("select", nonAscii), "");
    EXPECT_TRUE(reachesTarget());
}

TEST_F(RunningCoreTest, SelectOutboundRefusesWhatItCannotSelect)
{
    EXPECT_NE(core::selectOutbound("nowhere", "direct").find("\"nowhere\""), std::string::npos);
    // "auto" is a group, but it picks its member by delay, so a choice by hand is refused;
    // "direct" below is no group at all.
    EXPECT_NE(core::selectOutbound("auto", "direct").find("not a selector"), std::string::npos);
    EXPECT_NE(core::selectOutbound("direct", "direct"), "");
    // Non-ASCII text comes back unchanged in the error.
    EXPECT_NE(core::selectOutbound("select", "未知 🚫").find("\"未知 🚫\""), std::string::npos);
}

TEST_F(RunningCoreTest, GroupClientsPostGroupsAndFollowSelections)
{
    const int64_t groupsPort = host().newPort();
    const int64_t activePort = host().newPort();
    // Command 5 posts every group, and command 13 only the groups that traffic passes through now.
    ASSERT_EQ(core::startCommandClient(5, groupsPort), "");
    ASSERT_EQ(core::startCommandClient(13, activePort), "");

    const auto groups = host().waitForJson(groupsPort, [](const Json& g) { return g.is_array(); });
    ASSERT_TRUE(groups);
    ASSERT_EQ(groups->size(), 2u);
    const Json* select = groupNamed(*groups, "select");
    ASSERT_TRUE(select);
    EXPECT_EQ((*select)["type"], "selector");
    EXPECT_EQ((*select)["selected"], "direct");
    // Six members from the profile text plus the non-ASCII one.
    EXPECT_EQ((*select)["items"].size(), 7u);
    EXPECT_EQ((*select)["items"][2]["type"], "socks");
    // Zero stands for a member that has not been tested; the delay tests below wait for values
    // above it.
    EXPECT_EQ((*select)["items"][0]["url-test-delay"], 0);
    EXPECT_EQ((*select)["items"][6]["tag"], nonAscii);

    const auto active = host().waitForJson(activePort, [](const Json& g) { return g.is_array(); });
    ASSERT_TRUE(active);
    // "auto" is missing from this list because the selector points at "direct".
    ASSERT_EQ(active->size(), 1u);
    EXPECT_EQ((*active)[0]["tag"], "select");

    ASSERT_EQ(core::selectOutbound("select", "auto"), "");
    // Once the selector points at "auto", that group carries traffic too and follows its parent in
    // the list.
    const auto nested = host().waitForJson(activePort, [](const Json& g) { return g.size() == 2; });
    ASSERT_TRUE(nested);
    EXPECT_EQ((*nested)[1]["tag"], "auto");

    ASSERT_EQ(core::selectOutbound("select", nonAscii), "");
    EXPECT_TRUE(host().waitForJson(groupsPort, [](const Json& g) {
        const Json* s = groupNamed(g, "select");
        return s && (*s)["selected"] == nonAscii;
    }));
}

TEST_F(RunningCoreTest, DelayTestsMeasureReachableAndFailUnreachable)
{
    const int64_t groupsPort = host().newPort();
    ASSERT_EQ(core::startCommandClient(5, groupsPort), "");
    ASSERT_EQ(core::urlTest("select"), "");
    // Results may arrive over several messages, so wait until none of the five is still at zero. A
    // failed test also counts, because failures are given as large positive numbers.
    const auto tested = host().waitForJson(groupsPort, [](const Json& g) {
        const Json* s = groupNamed(g, "select");
        return s && delayOf(*s, "direct") > 0 && delayOf(*s, "vm") > 0 && delayOf(*s, "block") > 0
            && delayOf(*s, "upstream") > 0 && delayOf(*s, "http-up") > 0;
    });
    ASSERT_TRUE(tested);
    const Json& select = *groupNamed(*tested, "select");
    // Measured delays lie below 65000 and failures above. The two upstreams must succeed, which
    // shows that the probe runs through each outbound.
    EXPECT_LT(delayOf(select, "direct"), 65000);
    EXPECT_LT(delayOf(select, "upstream"), 65000);
    EXPECT_LT(delayOf(select, "http-up"), 65000);
    EXPECT_GT(delayOf(select, "block"), 65000);
    EXPECT_GT(delayOf(select, "vm"), 65000);

    // An unreachable test URL fails every outbound.
    const uint16_t closed = freePort();
    // The new test URL applies to the next test without a restart. Nothing listens on the port, so
    // every probe must fail.
    ASSERT_EQ(core::changeOptions(options(mixedPort, "http://127.0.0.1:" + std::to_string(closed) + "/")),
              "");
    ASSERT_EQ(core::urlTest("auto"), "");
    // The first test left values below 65000 here, so only results of the second one can satisfy
    // this.
    EXPECT_TRUE(host().waitForJson(groupsPort, [](const Json& g) {
        const Json* a = groupNamed(g, "auto");
        return a && delayOf(*a, "direct") > 65000 && delayOf(*a, "upstream") > 65000;
    }));
    EXPECT_NE(core::urlTest("nowhere"), "");
}

// A group among the items reports the delay of the outbound it routes through: after a test of "auto", its
// item in "select" shows the fastest member's delay; once every member fails, the failure.
TEST_F(RunningCoreTest, GroupItemsReportTheirSelectionsDelay)
{
    const int64_t groupsPort = host().newPort();
    ASSERT_EQ(core::startCommandClient(5, groupsPort), "");
    ASSERT_EQ(core::urlTest("auto"), "");
    const auto tested = host().waitForJson(groupsPort, [](const Json& g) {
        const Json* a = groupNamed(g, "auto");
        return a && delayOf(*a, "direct") > 0 && delayOf(*a, "upstream") > 0;
    });
    ASSERT_TRUE(tested);
    const Json& autoGroup = *groupNamed(*tested, "auto");
    // If "direct" took 3 and "upstream" 5, the item for "auto" in the selector must show 3. All
    // three values come from one message, so a later update cannot mix in.
    const int64_t fastest = std::min(delayOf(autoGroup, "direct"), delayOf(autoGroup, "upstream"));
    EXPECT_EQ(delayOf(*groupNamed(*tested, "select"), "auto"), fastest);
    EXPECT_LT(fastest, 65000);

    const uint16_t closed = freePort();
    ASSERT_EQ(core::changeOptions(options(mixedPort, "http://127.0.0.1:" + std::to_string(closed) + "/")),
              "");
    ASSERT_EQ(core::urlTest("auto"), "");
    // With both members failing, the parent's item must change to a failure and not keep the old
    // good delay.
    EXPECT_TRUE(host().waitForJson(groupsPort, [](const Json& g) {
        const Json* s = groupNamed(g, "select");
        return s && delayOf(*s, "auto") > 65000;
    }));

    // Testing the selector probes its plain outbounds; the nested group keeps reporting its selection.
    ASSERT_EQ(core::urlTest("select"), "");
    // The tests of "auto" never touched these three, so they stay at zero until the selector's own
    // test has reached them.
    const auto again = host().waitForJson(groupsPort, [](const Json& g) {
        const Json* s = groupNamed(g, "select");
        return s && delayOf(*s, "block") > 0 && delayOf(*s, "vm") > 0 && delayOf(*s, "http-up") > 0;
    });
    ASSERT_TRUE(again);
    const Json& select = *groupNamed(*again, "select");
    // The closed test URL is still set, so both sides are failures, taken from the same message.
    EXPECT_EQ(delayOf(select, "auto"), delayOf(*groupNamed(*again, "auto"), "upstream"));
}

TEST_F(RunningCoreTest, StopClosesThePort)
{
    // Checked first, so that the closed port after stop is a real change and not a port that was
    // never open.
    ASSERT_TRUE(portIsOpen(mixedPort));
    ASSERT_EQ(core::stop(), "");
    // No waiting here: the port has to be closed by the time stop returns.
    EXPECT_FALSE(portIsOpen(mixedPort));
    EXPECT_TRUE(host().waitForJson(statusPort, [](const Json& e) { return hasStatus(e, "Stopping"); }));
    EXPECT_TRUE(host().waitForJson(statusPort, [](const Json& e) { return hasStatus(e, "Stopped"); }));
}

TEST_F(RunningCoreTest, StopEndsOpenTunnels)
{
    asio::io_context io;
    auto socket = openTunnel(io);
    ASSERT_TRUE(socket.is_open());
    ASSERT_EQ(core::stop(), "");
    // The test never closes its own end, so an ended connection can only be the core's doing.
    EXPECT_TRUE(ended(socket)) << "the tunnel stayed open after stop";
}

// The app starts programs while connected (a browser, a settings tool), which inherit what is not
// close-on-exec: they must not keep the mixed port or a tunnel open after stop.
TEST_F(RunningCoreTest, ProgramsStartedDuringTheRunKeepNoneOfItsSockets)
{
    asio::io_context io;
    // The tunnel is opened before the program starts, so the core's sockets for it already exist
    // and could be inherited. A copy held by the child would keep the connection alive after the
    // core closed its own.
    auto tunnel = openTunnel(io);
    ASSERT_TRUE(tunnel.is_open());
    // Started as a plain posix_spawn does it, every inheritable descriptor kept.
    std::string program = "sleep";
    // Long enough for the program to outlive the checks below, which mean something only while it
    // runs.
    std::string seconds = "20";
    char* argv[] = {program.data(), seconds.data(), nullptr};
    pid_t child = -1;
    // Null file actions and attributes: nothing is closed on behalf of the child, so only the
    // close-on-exec flag keeps a descriptor out of it.
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // A shared_ptr runs its deleter even for a null pointer, so the program is killed and reaped
    // on every way out, including an early return from a failed ASSERT.
    const std::shared_ptr<void> endChild(nullptr, [child](void*) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    });

    ASSERT_EQ(core::stop(), "");
    EXPECT_FALSE(portIsOpen(mixedPort));
    EXPECT_TRUE(ended(tunnel)) << "the tunnel stayed open after stop";
    // The child is still running, so this also shows that the same port can be bound again.
    EXPECT_EQ(core::restart(dir.file("profile.json")), "");
    EXPECT_TRUE(reachesTarget());
}

// Many calls from several threads while traffic flows; the sanitizer builds run this to find leaks and races.
TEST_F(RunningCoreTest, TenThousandConcurrentCalls)
{
    // Four threads make this many calls each, 10000 in all; the traffic thread comes on top.
    constexpr int callsPerThread = 2500;
    // The worker threads only count failures; the one check is made after all of them have been
    // joined.
    std::atomic<int> failures{0};
    std::atomic<bool> done{false};
    const std::string profile = dir.file("profile.json");
    // The mixed port stays the same as in SetUp, so changing the options during the run does not
    // move the port the traffic uses.
    const std::string opts = options(mixedPort, "http://127.0.0.1:" + std::to_string(target.port()) + "/");

    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        // Only this thread changes the selector. Its last turn is i = 2499, and 2499 % 4 is 3, so
        // the run ends on "http-up".
        const char* choices[] = {"direct", "upstream", "auto", "http-up"};
        for (int i = 0; i < callsPerThread; ++i)
            if (!core::selectOutbound("select", choices[i % 4]).empty())
                ++failures;
    });
    threads.emplace_back([&] {
        const int commands[] = {1, 5, 13};
        for (int i = 0; i < callsPerThread; ++i) {
            // Six turns cover each command with both calls: start 1, stop 5, start 13, stop 1,
            // start 5, stop 13. Client 5 is first stopped before it was ever started, and that
            // must succeed. Command 13 is left running at the end, for TearDown to stop.
            const int command = commands[i % 3];
            const std::string reply = i % 2 == 0 ? core::startCommandClient(command, host().newPort())
                                                 : core::stopCommandClient(command);
            if (!reply.empty())
                ++failures;
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < callsPerThread; ++i) {
            // Generating and changing options alternate, while the other threads use the same
            // core.
            if (i % 2 == 0) {
                if (core::generateConfig(profile).starts_with("error"))
                    ++failures;
            } else if (!core::changeOptions(opts).empty()) {
                ++failures;
            }
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < callsPerThread; ++i) {
            // Empty means the call did what was expected. Two of the calls below are meant to be
            // refused, so for them a success is what gets turned into a text.
            std::string reply;
            // Delay tests are few, at turns 0, 500, 1000, 1500 and 2000, since each one makes
            // connections of its own.
            if (i % 500 == 0)
                reply = core::urlTest("auto");
            else if (i % 3 == 0)
                reply = core::selectOutbound("auto", "direct").empty() ? "unexpected success" : "";
            else
                reply = core::generateWarpConfig("k", "", "").starts_with("error:") ? "" : "no error";
            if (!reply.empty())
                ++failures;
        }
    });
    // The answers are not checked, as the selection changes underneath; the requests only keep
    // connections open and closing during the calls.
    std::thread traffic([&] {
        while (!done)
            httpProxyGet(mixedPort, target.port());
    });
    for (auto& t : threads)
        t.join();
    // Set only after the callers are joined, so traffic flows through the whole run. The traffic
    // thread must then be joined before the locals it refers to go out of scope.
    done = true;
    traffic.join();
    EXPECT_EQ(failures, 0);
    // The core must still carry a request after the load, through the outbound chosen last.
    EXPECT_TRUE(reachesTarget());
}

} // namespace
} // namespace zindle::test
