// Shadowsocks, Trojan, VMess and VLESS nodes through the protocol engine, against real servers that the tests
// start on loopback: ss-server (shadowsocks-libev), the trojan server and a v2ray server instance, each in
// front of a page server. The tests skip only when one of these programs is missing.
#include "core_fixture.h"
#include "loopback_servers.h"
#include "peers.h"
#include "test_host.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Fetches a known page through the core's mixed port and checks that each node carries it, refuses
// it or reports a delay as it should. Peers starts the servers and fills their ports into the node
// tables, so it must exist before a table entry is expanded. EngineRun turns the tables into one
// profile that a whole suite shares, and its tests pick a node with selectOutbound before each
// request. EngineLifecycleTest instead starts the core inside each test and looks at the engine
// process, its files, the log and PATH. The last test runs this same binary again as a helper
// process, which branches off before main.
extern char** environ;

namespace zindle::test {
namespace {

// The id that the VMess and VLESS inbounds accept; the node tables get it through the $uuid token.
constexpr const char* userId = "b831381d-6324-4d53-ad4f-8cda48b30811";
constexpr const char* otherUserId = "5f0e7d1c-2b3a-4c5d-8e9f-0a1b2c3d4e5f";
// The name in the test certificate. The node tables spell it out again in their server names and
// Host headers, so a change here must be made there too.
constexpr const char* serverName = "zindle.test";
// The node tables repeat these passwords as literals, while the servers take them from the
// constants. Both places must agree or the nodes fail to authenticate.
constexpr const char* chachaPassword = "chacha-secret-7Hq";
constexpr const char* aesPassword = "aes-secret-Lw2";
constexpr const char* trojanPassword = "trojan-secret-9Zx";
// 262144 bytes. The counter test also uses this size as the least growth of the downlink total
// after one page.
constexpr size_t pageSize = 256 * 1024;

// Standard base64 with padding, three bytes to four characters. An empty input gives an empty
// string.
std::string toBase64(std::string_view data)
{
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        const size_t n = std::min<size_t>(3, data.size() - i);
        uint32_t v = 0;
        // Packs up to three bytes into 24 bits, with zeros for those past the end. "ab" gives
        // 0x616200.
        for (size_t k = 0; k < 3; ++k)
            v = v << 8 | (k < n ? uint8_t(data[i + k]) : 0);
        // n input bytes fill n + 1 characters and the rest become '='. For "ab", n is 2, so three
        // characters and one pad come out: "YWI=".
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// The servers, started once for the test program and ended with it.
class Peers
{
public:
    // Leaves its result in two strings: missing names absent programs and makes the tests skip,
    // while error tells of a failed start and makes them fail. With both empty the servers are up.
    Peers()
    {
        missing = missingPrograms({"v2ray", "ss-server", "trojan", "openssl", "setpriv"});
        if (!missing.empty())
            return;
        const std::string cert = dir.file("cert.pem");
        const std::string key = dir.file("key.pem");
        if (!makeTestCertificate(cert, key, serverName)) {
            error = "openssl could not make the test certificate: " + readText(cert + ".log");
            return;
        }
        // The engine is a Go program: this file is the only root it trusts.
        ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
        // What is not Trojan goes to a port held closed, so a wrong password ends the connection.
        closedHolder.open(asio::ip::tcp::v4());
        // Port 0 lets the system choose; start() reads the number back with local_endpoint(). As
        // the socket stays bound without listening, connections to that port are refused.
        closedHolder.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));

        // A port taken between its choice and the server's start ends that server: then all start again on
        // fresh ports.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            // The attempt number goes into the log and file names, so a later attempt does not
            // overwrite the logs of an earlier one. After the third failure error keeps the last
            // message.
            error = start(cert, key, std::to_string(attempt));
            if (error.empty())
                return;
            std::fprintf(stderr, "test servers, attempt %d: %s\n", attempt, error.c_str());
        }
    }

    // Starts every server and waits until each accepts; "" or what went wrong.
    std::string start(const std::string& cert, const std::string& key, const std::string& attempt)
    {
        // Lets go of the processes and ports of an earlier attempt first, so that no mix of old
        // and new servers is left.
        ssChacha.reset();
        ssAes.reset();
        trojan.reset();
        v2ray.reset();
        v2rayPorts.clear();
        ssChachaPort = freePort();
        ssChacha = std::make_unique<PeerProcess>(
            std::vector<std::string>{"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssChachaPort), "-k",
                                     chachaPassword, "-m", "chacha20-ietf-poly1305"},
            dir.file("ss-chacha-" + attempt + ".log"));
        ssAesPort = freePort();
        ssAes = std::make_unique<PeerProcess>(std::vector<std::string>{"ss-server", "-s", "127.0.0.1", "-p",
                                                                       std::to_string(ssAesPort), "-k",
                                                                       aesPassword, "-m", "aes-256-gcm"},
                                              dir.file("ss-aes-" + attempt + ".log"));

        trojanPort = freePort();
        // The remote address is where the trojan server sends what it does not recognise as
        // Trojan, here the port held by closedHolder.
        Json trojanConfig{{"run_type", "server"},
                          {"local_addr", "127.0.0.1"},
                          {"local_port", trojanPort},
                          {"remote_addr", "127.0.0.1"},
                          {"remote_port", closedHolder.local_endpoint().port()},
                          {"password", Json::array({trojanPassword})},
                          {"log_level", 2},
                          {"ssl", Json{{"cert", cert}, {"key", key}}}};
        writeText(dir.file("trojan-" + attempt + ".json"), trojanConfig.dump());
        trojan = std::make_unique<PeerProcess>(
            std::vector<std::string>{"trojan", "-c", dir.file("trojan-" + attempt + ".json")},
            dir.file("trojan-" + attempt + ".log"));

        Json inbounds = Json::array();
        // Five combinations for each protocol: tcp and ws with and without TLS, and h2 with TLS
        // only. With the Trojan inbound added below, one v2ray process listens on eleven ports.
        for (const char* protocol : {"vmess", "vless"}) {
            for (const char* transport : {"tcp", "ws", "h2"}) {
                for (const bool tls : {false, true}) {
                    if (std::string(transport) == "h2" && !tls)
                        continue; // the engine speaks HTTP/2 only inside TLS
                    // These names, such as "vmess-ws-tls", are also the $tokens of the node
                    // tables, because expand() puts a '$' before each key of v2rayPorts. A renamed
                    // key leaves its token unexpanded.
                    const std::string name = std::string(protocol) + "-" + transport + (tls ? "-tls" : "");
                    const uint16_t port = freePort();
                    v2rayPorts[name] = port;
                    // The two protocols take different client settings: VMess clients carry an
                    // alterId, and VLESS needs "decryption" set to "none" beside its clients.
                    Json settings = std::string(protocol) == "vmess"
                        ? Json{{"clients", Json::array({Json{{"id", userId}, {"alterId", 0}}})}}
                        : Json{{"clients", Json::array({Json{{"id", userId}}})}, {"decryption", "none"}};
                    // The table's "h2" is called "http" in the stream settings of v2ray. The other
                    // two names are the same on both sides.
                    Json stream{{"network", std::string(transport) == "h2" ? "http" : transport}};
                    if (std::string(transport) == "ws")
                        stream["wsSettings"] = Json{{"path", "/ws"}};
                    if (std::string(transport) == "h2")
                        stream["httpSettings"] = Json{{"path", "/h2"}, {"host", Json::array({serverName})}};
                    // The inbounds with TLS present the same certificate as the trojan server, so
                    // one trusted root covers them all.
                    if (tls) {
                        stream["security"] = "tls";
                        stream["tlsSettings"]
                            = Json{{"certificates",
                                    Json::array({Json{{"certificateFile", cert}, {"keyFile", key}}})}};
                    }
                    inbounds.push_back(Json{{"listen", "127.0.0.1"},
                                            {"port", port},
                                            {"protocol", protocol},
                                            {"settings", settings},
                                            {"streamSettings", stream}});
                }
            }
        }
        // Trojan over WebSocket, which the trojan server does not speak.
        v2rayPorts["trojan-ws-tls"] = freePort();
        inbounds.push_back(
            Json{{"listen", "127.0.0.1"},
                 {"port", v2rayPorts["trojan-ws-tls"]},
                 {"protocol", "trojan"},
                 {"settings", Json{{"clients", Json::array({Json{{"password", trojanPassword}}})}}},
                 {"streamSettings",
                  Json{{"network", "ws"},
                       {"wsSettings", Json{{"path", "/trojan"}}},
                       {"security", "tls"},
                       {"tlsSettings",
                        Json{{"certificates",
                              Json::array({Json{{"certificateFile", cert}, {"keyFile", key}}})}}}}}});
        Json server{{"log", Json{{"loglevel", "warning"}, {"access", "none"}}},
                    {"inbounds", inbounds},
                    {"outbounds", Json::array({Json{{"protocol", "freedom"}}})}};
        // The whole server configuration goes in through standard input, which "stdin:" tells
        // v2ray to read, so no configuration file is written for it.
        v2ray = std::make_unique<PeerProcess>(std::vector<std::string>{"v2ray", "-config", "stdin:"},
                                              dir.file("v2ray-server-" + attempt + ".log"), server.dump());

        // Pairs each port with the process that should open it. The v2ray process appears once for
        // each of its inbounds, since one open port does not show that the others are open.
        std::vector<std::pair<PeerProcess*, uint16_t>> waits{
            {ssChacha.get(), ssChachaPort}, {ssAes.get(), ssAesPort}, {trojan.get(), trojanPort}};
        for (const auto& [name, port] : v2rayPorts)
            waits.emplace_back(v2ray.get(), port);
        for (const auto& [process, port] : waits) {
            // The first port that does not open ends the attempt, and the message carries that
            // process's own report.
            if (!process->waitUntilAccepting(port))
                return "a test server did not come up on port " + std::to_string(port) + ": "
                    + process->report() + "\n(all logs are in " + dir.path().string() + ")";
        }
        return "";
    }

    // Replaces $name tokens by ports and the user id, then b64{...} by its base64.
    std::string expand(std::string text, const std::string& tag) const
    {
        // Maps each token to its text. The ports are known only after start(), so expanding
        // earlier would put in zeros or leave the v2ray tokens as they are.
        std::map<std::string, std::string> values{{"$tag", tag},
                                                  {"$uuid", userId},
                                                  {"$ss-chacha", std::to_string(ssChachaPort)},
                                                  {"$ss-aes", std::to_string(ssAesPort)},
                                                  {"$trojan", std::to_string(trojanPort)},
                                                  {"$page", std::to_string(page.port())}};
        for (const auto& [name, port] : v2rayPorts)
            values["$" + name] = std::to_string(port);
        // Longest names first: "$vless-ws-tls" before "$vless-ws".
        std::vector<std::pair<std::string, std::string>> ordered(values.begin(), values.end());
        // With "$vless-ws" handled first, "$vless-ws-tls" would turn into a port number followed
        // by "-tls".
        std::sort(ordered.begin(), ordered.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [name, value] : ordered) {
            // Repeats until the token is gone, so a value must not contain its own token, or the
            // loop would not end. Tags therefore hold no '$'.
            for (size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, name.size(), value);
        }
        // Runs after the token replacement because the ports and ids inside must be final before
        // they are encoded. Each "b64{" needs a "}b64" after it. The output alphabet has no brace,
        // so encoded text cannot match again.
        for (size_t at; (at = text.find("b64{")) != std::string::npos;) {
            // In a VMess link the JSON ends in "}}b64". The search matches from the second brace,
            // since the first is followed by another brace, so the JSON keeps its own closing
            // brace.
            const size_t end = text.find("}b64", at);
            text.replace(at, end + 4 - at, toBase64(text.substr(at + 4, end - at - 4)));
        }
        return text;
    }

    // False both when programs are missing and when the servers failed; SKIP_WITHOUT_PEERS tells
    // the two cases apart.
    [[nodiscard]] bool ready() const { return missing.empty() && error.empty(); }

    std::string missing;
    std::string error;
    // Members are destroyed in reverse order. The folder and the page server are declared before
    // the processes and so outlive them.
    TempDir dir;
    PageServer page{pageSize};
    // Declared before closedHolder because the socket needs its io_context both when it is made
    // and when it is closed.
    asio::io_context io;
    asio::ip::tcp::socket closedHolder{io}; // bound, never listening
    uint16_t ssChachaPort = 0;
    uint16_t ssAesPort = 0;
    uint16_t trojanPort = 0;
    std::map<std::string, uint16_t> v2rayPorts;
    std::unique_ptr<PeerProcess> ssChacha, ssAes, trojan, v2ray;
};

// The first call starts the servers and later calls return the same object. Its destructor runs at
// the normal end of the program.
Peers& peers()
{
    static Peers instance;
    return instance;
}

// Engines of the core: v2ray children of this process other than the server peer.
std::vector<pid_t> enginePids()
{
    // The server peer is also a child named v2ray, so the name alone does not tell it from an
    // engine; its pid does.
    auto pids = childProcesses("v2ray");
    if (peers().v2ray)
        std::erase(pids, peers().v2ray->pid());
    return pids;
}

// A macro rather than a function because GTEST_SKIP and ASSERT_EQ return from the function they
// stand in. Inside SetUp that return keeps the test body from running.
#define SKIP_WITHOUT_PEERS()                                                                                 \
    do {                                                                                                     \
        if (!peers().missing.empty())                                                                        \
            GTEST_SKIP() << "needs " << peers().missing                                                      \
                         << " on PATH (scripts/install-deps.sh installs them)";                              \
        ASSERT_EQ(peers().error, "");                                                                        \
    } while (false)

// The order matters: PrintTo uses the value as an index into its array of names.
enum class Form { json, link, clash };

// One test case. The protocol, transport and tls columns only label the case in PrintTo; what is
// really tested is set by source alone.
struct NodeRow
{
    // Selects the node in the core and names the test, so it must be unique in the whole
    // configuration, also after '-' has become '_'.
    const char* tag;
    const char* protocol;
    const char* transport;
    const char* tls;
    Form form;
    const char* source; // an outbound, a share link or a Clash entry, with the tokens of Peers::expand
};

// JSON entries have no tag of their own and get it in EngineRun::start, while links and Clash
// entries carry $tag in their text. A tag that the core reads wrongly from these forms shows up as
// a failed selection.
const NodeRow nodeRows[] = {
    {"json-ss-chacha20", "shadowsocks", "tcp", "none", Form::json,
     R"({"type":"shadowsocks","server":"127.0.0.1","server_port":$ss-chacha,
         "method":"chacha20-ietf-poly1305","password":"chacha-secret-7Hq"})"},
    {"json-ss-aes256", "shadowsocks", "tcp", "none", Form::json,
     R"({"type":"shadowsocks","server":"127.0.0.1","server_port":$ss-aes,"method":"aes-256-gcm",
         "password":"aes-secret-Lw2"})"},
    {"json-trojan", "trojan", "tcp", "tls", Form::json,
     R"({"type":"trojan","server":"127.0.0.1","server_port":$trojan,"password":"trojan-secret-9Zx",
         "tls":{"enabled":true,"server_name":"zindle.test"}})"},
    {"json-trojan-ws-tls", "trojan", "ws", "tls", Form::json,
     R"({"type":"trojan","server":"127.0.0.1","server_port":$trojan-ws-tls,"password":"trojan-secret-9Zx",
         "transport":{"type":"ws","path":"/trojan"},"tls":{"enabled":true,"server_name":"zindle.test"}})"},
    {"json-vmess-tcp", "vmess", "tcp", "none", Form::json,
     R"({"type":"vmess","server":"127.0.0.1","server_port":$vmess-tcp,"uuid":"$uuid","security":"auto",
         "alter_id":0})"},
    {"json-vmess-ws-tls", "vmess", "ws", "tls", Form::json,
     R"({"type":"vmess","server":"127.0.0.1","server_port":$vmess-ws-tls,"uuid":"$uuid",
         "security":"chacha20-poly1305","transport":{"type":"ws","path":"/ws","headers":{"Host":"zindle.test"}},
         "tls":{"enabled":true,"server_name":"zindle.test","alpn":["http/1.1"]}})"},
    {"json-vmess-h2-tls", "vmess", "h2", "tls", Form::json,
     R"({"type":"vmess","server":"127.0.0.1","server_port":$vmess-h2-tls,"uuid":"$uuid","security":"none",
         "transport":{"type":"http","path":"/h2","host":["zindle.test"]},
         "tls":{"enabled":true,"server_name":"zindle.test"}})"},
    {"json-vless-ws", "vless", "ws", "none", Form::json,
     R"({"type":"vless","server":"127.0.0.1","server_port":$vless-ws,"uuid":"$uuid",
         "transport":{"type":"ws","path":"/ws"}})"},
    {"json-vless-tls", "vless", "tcp", "tls", Form::json,
     R"({"type":"vless","server":"127.0.0.1","server_port":$vless-tcp-tls,"uuid":"$uuid",
         "tls":{"enabled":true,"server_name":"zindle.test"}})"},
    {"json-vless-h2-tls", "vless", "h2", "tls", Form::json,
     R"({"type":"vless","server":"127.0.0.1","server_port":$vless-h2-tls,"uuid":"$uuid",
         "transport":{"type":"http","path":"/h2","host":["zindle.test"]},
         "tls":{"enabled":true,"server_name":"zindle.test","alpn":["h2"]}})"},

    {"link-ss-chacha20", "shadowsocks", "tcp", "none", Form::link,
     "ss://b64{chacha20-ietf-poly1305:chacha-secret-7Hq}b64@127.0.0.1:$ss-chacha#$tag"},
    {"link-ss-aes256-legacy", "shadowsocks", "tcp", "none", Form::link,
     "ss://b64{aes-256-gcm:aes-secret-Lw2@127.0.0.1:$ss-aes}b64#$tag"},
    {"link-trojan", "trojan", "tcp", "tls", Form::link,
     "trojan://trojan-secret-9Zx@127.0.0.1:$trojan?sni=zindle.test&type=tcp#$tag"},
    {"link-vmess-tcp", "vmess", "tcp", "none", Form::link,
     R"(vmess://b64{{"v":"2","ps":"$tag","add":"127.0.0.1","port":"$vmess-tcp","id":"$uuid","aid":"0",
         "scy":"auto","net":"tcp","type":"none","tls":""}}b64)"},
    {"link-vmess-ws", "vmess", "ws", "none", Form::link,
     R"(vmess://b64{{"v":"2","ps":"$tag","add":"127.0.0.1","port":$vmess-ws,"id":"$uuid","aid":0,
         "net":"ws","path":"/ws","host":"zindle.test","tls":""}}b64)"},
    {"link-vmess-tls", "vmess", "tcp", "tls", Form::link,
     R"(vmess://b64{{"v":"2","ps":"$tag","add":"127.0.0.1","port":"$vmess-tcp-tls","id":"$uuid","aid":"0",
         "net":"tcp","tls":"tls","sni":"zindle.test"}}b64)"},
    {"link-vless-tcp", "vless", "tcp", "none", Form::link,
     "vless://$uuid@127.0.0.1:$vless-tcp?encryption=none&type=tcp#$tag"},
    {"link-vless-ws-tls", "vless", "ws", "tls", Form::link,
     "vless://$uuid@127.0.0.1:$vless-ws-tls?encryption=none&security=tls&sni=zindle.test&type=ws"
     "&path=%2Fws&host=zindle.test#$tag"},
    {"link-vless-h2-tls", "vless", "h2", "tls", Form::link,
     "vless://$uuid@127.0.0.1:$vless-h2-tls?security=tls&sni=zindle.test&alpn=h2&type=http&path=%2Fh2"
     "&host=zindle.test#$tag"},

    {"clash-ss-chacha20", "shadowsocks", "tcp", "none", Form::clash,
     "{name: $tag, type: ss, server: 127.0.0.1, port: $ss-chacha, cipher: chacha20-ietf-poly1305, "
     "password: chacha-secret-7Hq}"},
    {"clash-ss-aes256", "shadowsocks", "tcp", "none", Form::clash,
     "{name: $tag, type: ss, server: 127.0.0.1, port: $ss-aes, cipher: aes-256-gcm, password: "
     "aes-secret-Lw2}"},
    {"clash-trojan", "trojan", "tcp", "tls", Form::clash,
     "{name: $tag, type: trojan, server: 127.0.0.1, port: $trojan, password: trojan-secret-9Zx, "
     "sni: zindle.test}"},
    {"clash-vmess-ws", "vmess", "ws", "none", Form::clash,
     "{name: $tag, type: vmess, server: 127.0.0.1, port: $vmess-ws, uuid: $uuid, alterId: 0, cipher: auto, "
     "network: ws, ws-opts: {path: /ws, headers: {Host: zindle.test}}}"},
    {"clash-vmess-tls", "vmess", "tcp", "tls", Form::clash,
     "{name: $tag, type: vmess, server: 127.0.0.1, port: $vmess-tcp-tls, uuid: $uuid, alterId: 0, "
     "cipher: aes-128-gcm, tls: true, servername: zindle.test}"},
    {"clash-vless-tcp", "vless", "tcp", "none", Form::clash,
     "{name: $tag, type: vless, server: 127.0.0.1, port: $vless-tcp, uuid: $uuid}"},
    {"clash-vless-ws-tls", "vless", "ws", "tls", Form::clash,
     "{name: $tag, type: vless, server: 127.0.0.1, port: $vless-ws-tls, uuid: $uuid, tls: true, "
     "servername: zindle.test, network: ws, ws-opts: {path: /ws}}"},
    {"clash-vless-h2-tls", "vless", "h2", "tls", Form::clash,
     "{name: $tag, type: vless, server: 127.0.0.1, port: $vless-h2-tls, uuid: $uuid, tls: true, "
     "servername: zindle.test, network: h2, h2-opts: {host: [zindle.test], path: /h2}}"},
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe the parameter, in
// place of a dump of its bytes.
void PrintTo(const NodeRow& row, std::ostream* out)
{
    static constexpr const char* forms[] = {"JSON", "share link", "Clash YAML"};
    *out << row.protocol << " over " << row.transport << ", TLS " << row.tls << ", from "
         << forms[int(row.form)];
}

// Nodes that must fail: wrong credentials, and certificates that do not verify for the name asked.
const std::map<std::string, const char*> failingNodes{
    {"wrong-ss-password", R"({"type":"shadowsocks","server":"127.0.0.1","server_port":$ss-chacha,
         "method":"chacha20-ietf-poly1305","password":"not-the-password"})"},
    {"wrong-trojan-password", R"({"type":"trojan","server":"127.0.0.1","server_port":$trojan,
         "password":"not-the-password","tls":{"enabled":true,"server_name":"zindle.test"}})"},
    {"wrong-vless-uuid", R"({"type":"vless","server":"127.0.0.1","server_port":$vless-tcp,
         "uuid":"5f0e7d1c-2b3a-4c5d-8e9f-0a1b2c3d4e5f"})"},
    {"trojan-other-name", R"({"type":"trojan","server":"127.0.0.1","server_port":$trojan,
         "password":"trojan-secret-9Zx","tls":{"enabled":true,"server_name":"other.test"}})"},
    {"vless-tls-unnamed", R"({"type":"vless","server":"127.0.0.1","server_port":$vless-tcp-tls,"uuid":"$uuid",
         "tls":{"enabled":true,"server_name":"other.test"}})"},
};
// The same certificates, passed because the node says insecure.
const std::map<std::string, const char*> insecureNodes{
    {"trojan-other-name-insecure", R"({"type":"trojan","server":"127.0.0.1","server_port":$trojan,
         "password":"trojan-secret-9Zx","tls":{"enabled":true,"server_name":"other.test","insecure":true}})"},
    {"vless-tls-insecure",
     R"({"type":"vless","server":"127.0.0.1","server_port":$vless-tcp-tls,"uuid":"$uuid",
         "tls":{"enabled":true,"server_name":"other.test","insecure":true}})"},
};

// The outbounds the core makes of a subscription text, without the selector it adds.
Json parsedOutbounds(const std::string& text, const TempDir& dir)
{
    // Both calls of a run use the same two file names, so the second text replaces the first.
    writeText(dir.file("subscription.txt"), text);
    const std::string error = core::parse(dir.file("parsed.json"), dir.file("subscription.txt"));
    // EXPECT and an early return, because ASSERT cannot be used in a function that returns a
    // value. The caller then goes on with no nodes from this text.
    EXPECT_EQ(error, "") << text;
    if (!error.empty())
        return Json::array();
    const Json parsed = Json::parse(readText(dir.file("parsed.json")));
    Json outbounds = Json::array();
    // The selector is dropped because EngineRun::start builds its own over the nodes of all three
    // forms.
    for (const auto& out : parsed["outbounds"]) {
        if (out["type"] != "selector")
            outbounds.push_back(out);
    }
    return outbounds;
}

// One configuration of every node of the table, the failing and the insecure ones and "direct", under the
// selector "select"; the core runs it for a whole test suite.
class EngineRun
{
public:
    // Returns nothing, as the ASSERT macros need. After a failed assertion run is set but started
    // is still false, and each test's SetUp turns that into a failure. Without the servers it
    // leaves run null.
    static void start()
    {
        Peers& p = peers();
        if (!p.ready())
            return;
        run = std::make_unique<EngineRun>();
        ASSERT_EQ(
            core::setup(run->dir.file("base"), run->dir.file("work"), run->dir.file("tmp"), run->statusPort),
            "");
        run->mixedPort = freePort();
        // The delay tests use this address, so they stay on loopback and depend on the page server
        // instead of the network.
        const std::string testUrl = "http://127.0.0.1:" + std::to_string(p.page.port()) + "/generate_204";
        ASSERT_EQ(core::changeOptions(coreOptions(run->mixedPort, testUrl)), "");

        Json outbounds = Json::array({Json{{"type", "direct"}, {"tag", "direct"}}});
        std::string links;
        std::string clash = "proxies:\n";
        // JSON nodes go straight into the configuration. Links and Clash entries are first
        // collected into two texts, so that the core's subscription parser sees many nodes at
        // once.
        for (const auto& row : nodeRows) {
            const std::string source = p.expand(row.source, row.tag);
            if (row.form == Form::json) {
                Json node = Json::parse(source);
                node["tag"] = row.tag;
                outbounds.push_back(node);
            } else if (row.form == Form::link) {
                links += source + "\n";
            } else {
                clash += "  - " + source + "\n";
            }
        }
        // These nodes run in the same core as the good ones, which lets a test show that a failing
        // node leaves the others alone.
        for (const auto* nodes : {&failingNodes, &insecureNodes}) {
            for (const auto& [tag, source] : *nodes) {
                Json node = Json::parse(p.expand(source, tag));
                node["tag"] = tag;
                outbounds.push_back(node);
            }
        }
        for (const auto& text : {links, clash}) {
            for (const auto& node : parsedOutbounds(text, run->dir))
                outbounds.push_back(node);
        }
        // The tags are gathered before the selector is inserted, so the selector does not list
        // itself.
        Json members = Json::array();
        for (const auto& node : outbounds)
            members.push_back(node["tag"]);
        // The selector goes to the front with every other outbound as a member, "direct" included.
        outbounds.insert(outbounds.begin(),
                         Json{{"type", "selector"}, {"tag", "select"}, {"outbounds", members}});
        writeText(run->dir.file("input.json"), Json{{"outbounds", outbounds}}.dump());
        ASSERT_EQ(core::parse(run->dir.file("profile.json"), run->dir.file("input.json")), "");
        // A failed start prints the core's log along with the error, since the run's folder is
        // temporary.
        ASSERT_EQ(core::start(run->dir.file("profile.json")), "") << readText(run->dir.file("work/box.log"));
        // Set last, so that it is true only when each step above has succeeded.
        run->started = true;
    }
    // Also runs when start() gave up early. It stops both command clients because a test that
    // fails at an ASSERT leaves before its own stop call. The core stops before the reset, as the
    // reset removes the folder it works in.
    static void end()
    {
        core::stopCommandClient(1);
        core::stopCommandClient(5);
        core::stop();
        run.reset();
    }

    // Static because suite set-up has no test object. Both suites that use it set and clear it in
    // turn, so it holds one run at a time.
    static inline std::unique_ptr<EngineRun> run;
    TempDir dir;
    int64_t statusPort = TestHost::instance().newPort();
    uint16_t mixedPort = 0;
    // Checked together with run: a non-null run alone does not mean that the core is up.
    bool started = false;
};

// Three ways into the same port: a CONNECT tunnel, a SOCKS5 connection, and a plain HTTP proxy
// request that names the whole address.
enum class Side { connect, socks, http };

// The page through one side of the mixed port: the body of a 200 answer, read by its length (a proxy may
// keep the connection open a moment after the page), or nullopt.
std::optional<std::string> pageVia(Side side, std::chrono::seconds timeout = 5s)
{
    asio::io_context io;
    auto socket = connectTo(io, EngineRun::run->mixedPort);
    // SO_RCVTIMEO applies to each receive call and not to the exchange as a whole, so an answer
    // that keeps arriving can take longer than the timeout.
    const timeval bound{timeout.count(), 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    const std::string authority = "127.0.0.1:" + std::to_string(peers().page.port());
    if (side == Side::connect) {
        sendAll(socket, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
        // Reads just the proxy's own answer. What follows on the socket belongs to the tunnel and
        // is the page server's answer.
        if (!readHead(socket).starts_with("HTTP/1.1 200"))
            return std::nullopt;
    } else if (side == Side::socks && socksConnect(socket, "127.0.0.1", peers().page.port(), 1) != 0) {
        return std::nullopt;
    }
    const std::string target = side == Side::http ? "http://" + authority + "/page" : "/page";
    sendAll(socket, "GET " + target + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    std::string head;
    std::string body = readFramedBody(socket, &head);
    // A refusal by the proxy also has a head and a body, so the status decides whether the body
    // counts as the page.
    if (!head.starts_with("HTTP/1.1 200"))
        return std::nullopt;
    return body;
}

// The page through the mixed port's three sides while tag is selected.
struct Fetched
{
    std::optional<std::string> connect;
    std::optional<std::string> socks;
    std::optional<std::string> http;
};

// Selects the node once and then makes three separate connections. Braced initializers are
// evaluated from left to right, so the sides run one after another in the order of the fields.
Fetched fetchPage(const std::string& tag, std::chrono::seconds timeout = 5s)
{
    EXPECT_EQ(core::selectOutbound("select", tag), "");
    return {pageVia(Side::connect, timeout), pageVia(Side::socks, timeout), pageVia(Side::http, timeout)};
}

// The cases share one core because starting one for each row would be slow; each case therefore
// selects its own node and relies on nothing left by the case before.
class EngineNodes : public ::testing::TestWithParam<NodeRow>
{
protected:
    static void SetUpTestSuite() { EngineRun::start(); }
    static void TearDownTestSuite() { EngineRun::end(); }
    void SetUp() override
    {
        // Must come before the check of run: without the servers run is null, and the test would
        // fail instead of being skipped.
        SKIP_WITHOUT_PEERS();
        ASSERT_TRUE(EngineRun::run && EngineRun::run->started);
    }
};

TEST_P(EngineNodes, CarryTheRequestsOfTheMixedPort)
{
    const Fetched fetched = fetchPage(GetParam().tag);
    const std::string& page = peers().page.page();
    // Compares inside EXPECT_TRUE so that a failure does not print two bodies of 256 KiB. An empty
    // optional is unequal to the page, so a refused side fails here too.
    EXPECT_TRUE(fetched.connect == page) << "HTTP CONNECT";
    EXPECT_TRUE(fetched.socks == page) << "SOCKS5";
    EXPECT_TRUE(fetched.http == page) << "HTTP proxy";
}

INSTANTIATE_TEST_SUITE_P(Table, EngineNodes, ::testing::ValuesIn(nodeRows),
                         [](const ::testing::TestParamInfo<NodeRow>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so "json-ss-aes256" becomes "json_ss_aes256".
                             std::string name = info.param.tag;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A suite of its own with a fresh EngineRun, because its tests look at the run as a whole and not
// at one row.
class EngineRunTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { EngineRun::start(); }
    static void TearDownTestSuite() { EngineRun::end(); }
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        ASSERT_TRUE(EngineRun::run && EngineRun::run->started);
    }
    // Reads the file anew on each call, so later calls see the lines added meanwhile.
    static std::string boxLog() { return readText(EngineRun::run->dir.file("work/box.log")); }
};

TEST_F(EngineRunTest, WrongCredentialsAndUnverifiedCertificatesFailTheirNodeOnly)
{
    for (const auto& [tag, source] : failingNodes) {
        // A shorter wait than the usual five seconds, because some bad nodes may give no answer at
        // all and three sides are tried for each.
        const Fetched fetched = fetchPage(tag, 2s);
        EXPECT_FALSE(fetched.connect) << tag;
        EXPECT_FALSE(fetched.socks) << tag;
        EXPECT_FALSE(fetched.http) << tag;
        // The others keep working.
        ASSERT_EQ(core::selectOutbound("select", "json-ss-chacha20"), "");
        // Checked after each bad node and not once at the end, so that the message names the node
        // that did the harm.
        EXPECT_TRUE(pageVia(Side::socks) == peers().page.page()) << "after " << tag;
    }
    // These nodes ask for the same wrong name, "other.test", as failing ones above. Only the
    // insecure flag differs, so success here shows that the certificate check made the others
    // fail.
    for (const auto& [tag, source] : insecureNodes) {
        ASSERT_EQ(core::selectOutbound("select", tag), "");
        EXPECT_TRUE(pageVia(Side::connect) == peers().page.page()) << tag;
    }
    EXPECT_NE(boxLog().find("engine: "), std::string::npos) << "the engine's output reaches box.log";
}

TEST_F(EngineRunTest, DelayTestsReportEachNode)
{
    const int64_t groupsPort = TestHost::instance().newPort();
    // The client is started before the test is triggered, so that the results have a port to
    // arrive on.
    ASSERT_EQ(core::startCommandClient(5, groupsPort), "");
    ASSERT_EQ(core::urlTest("select"), "");
    // Waits for a message in which no member has a delay of 0, the value of a node without a
    // result yet. Failing nodes must get a result too, or the wait runs into its 20 seconds.
    const auto tested = TestHost::instance().waitForJson(
        groupsPort,
        [](const Json& groups) {
            const Json* select = groupNamed(groups, "select");
            if (!select)
                return false;
            for (const auto& item : (*select)["items"]) {
                if (item["url-test-delay"].get<int64_t>() == 0)
                    return false;
            }
            return true;
        },
        20s);
    ASSERT_TRUE(tested);
    // Points into the JSON held by tested, which must therefore live as long as this reference.
    const Json& select = *groupNamed(*tested, "select");
    // A node that answered has a delay between 1 and 64999, well apart from the 65535 that marks a
    // failure.
    for (const auto& row : nodeRows) {
        EXPECT_GT(delayOf(select, row.tag), 0) << row.tag;
        EXPECT_LT(delayOf(select, row.tag), 65000) << row.tag;
    }
    // A failed node must report exactly 65535; an entry that just stayed at 0 would already have
    // stopped the wait above.
    for (const auto& [tag, source] : failingNodes)
        EXPECT_EQ(delayOf(select, tag), 65535) << tag;
    for (const auto& [tag, source] : insecureNodes)
        EXPECT_LT(delayOf(select, tag), 65000) << tag;
    core::stopCommandClient(5);
}

TEST_F(EngineRunTest, CountersGrowWithTheEngineTraffic)
{
    const int64_t statsPort = TestHost::instance().newPort();
    ASSERT_EQ(core::startCommandClient(1, statsPort), "");
    // Takes the first message, whatever it says, as the starting point. The totals belong to the
    // whole run and already include the traffic of earlier tests, so only their growth can be
    // checked.
    const auto before = TestHost::instance().waitForJson(statsPort, [](const Json&) { return true; });
    ASSERT_TRUE(before);
    const int64_t down = (*before)["downlink-total"].get<int64_t>();
    const int64_t up = (*before)["uplink-total"].get<int64_t>();
    ASSERT_EQ(core::selectOutbound("select", "clash-vmess-tls"), "");
    ASSERT_TRUE(pageVia(Side::connect) == peers().page.page());
    // Waits because the counters are reported from time to time. Downlink must grow by at least
    // 262144 bytes, the page without its headers, while uplink only has to grow, since the request
    // is small.
    EXPECT_TRUE(TestHost::instance().waitForJson(statsPort, [&](const Json& stats) {
        return stats["downlink-total"].get<int64_t>() >= down + int64_t(pageSize)
            && stats["uplink-total"].get<int64_t>() > up;
    }));
    core::stopCommandClient(1);
}

// ---- The engine's life: one Shadowsocks node beside "direct", a run per test ----

class EngineLifecycleTest : public CoreTest
{
protected:
    // The check for the servers comes first, so a skipped test does not set up a core at all.
    void SetUp() override
    {
        SKIP_WITHOUT_PEERS();
        CoreTest::SetUp();
        mixedPort = freePort();
        ASSERT_EQ(core::changeOptions(options(mixedPort)), "");
    }

    // A profile of "direct" and a Shadowsocks node "ss" to the chacha20 server, selected.
    std::string profile(const std::string& password = chachaPassword)
    {
        // The port comes from the running servers, so this must not be called before they are up.
        Json ss{{"type", "shadowsocks"},
                {"tag", "ss"},
                {"server", "127.0.0.1"},
                {"server_port", peers().ssChachaPort},
                {"method", "chacha20-ietf-poly1305"},
                {"password", password}};
        // The order matters to one test, which edits the parsed profile by index and expects "ss"
        // at position 1, after the selector.
        Json config{
            {"outbounds",
             Json::array(
                 {Json{{"type", "selector"}, {"tag", "select"}, {"outbounds", Json::array({"ss", "direct"})}},
                  ss, Json{{"type", "direct"}, {"tag", "direct"}}})}};
        writeText(dir.file("input.json"), config.dump());
        EXPECT_EQ(core::parse(dir.file("profile.json"), dir.file("input.json")), "");
        // Gives back the path and not the content. The file stays in the test's folder, so a
        // restart can use it again.
        return dir.file("profile.json");
    }

    // False when the request is refused as well as when the body differs, so it also serves for
    // nodes that no longer work.
    bool pageThrough(const std::string& tag)
    {
        EXPECT_EQ(core::selectOutbound("select", tag), "");
        return bodyOf200(connectProxyGet(mixedPort, peers().page.port())) == peers().page.page();
    }

    // core::start of profile() with a shell script standing in for the engine (first on PATH meanwhile).
    std::string startWithStandInEngine(const std::string& script)
    {
        std::filesystem::create_directories(dir.file("bin"));
        writeText(dir.file("bin/v2ray"), "#!/bin/sh\n" + script);
        // A written file is not executable by itself, and without that right the script could not
        // be started as v2ray.
        std::filesystem::permissions(dir.file("bin/v2ray"), std::filesystem::perms::owner_all);
        // Copied into a string because a later setenv may invalidate the pointer that getenv
        // returns.
        const std::string path = std::getenv("PATH");
        ::setenv("PATH", (dir.file("bin") + ":" + path).c_str(), 1);
        // PATH is changed only around this call, which is when the core looks for its engine.
        // Retries inside the start meet the script again.
        const std::string error = core::start(profile());
        ::setenv("PATH", path.c_str(), 1);
        return error;
    }

    // Records a failure unless exactly one engine runs, and returns -1 when there is none.
    pid_t onlyEngine()
    {
        const auto pids = enginePids();
        EXPECT_EQ(pids.size(), 1u);
        return pids.empty() ? -1 : pids.front();
    }

    uint16_t mixedPort = 0;
};

// Answers whether a regular file of at most 8 MiB (8388608 bytes) contains the text. Pipes,
// sockets and devices are left out, as reading them could block or never end, and an error counts
// as "no".
bool fileHolds(const std::filesystem::path& file, const std::string& text)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > (8u << 20)
        || ec)
        return false;
    return readText(file.string()).find(text) != std::string::npos;
}

// Regular files under root (not following links) whose content holds text.
std::vector<std::string> filesHolding(const std::filesystem::path& root, const std::string& text,
                                      bool recursive)
{
    std::vector<std::string> found;
    // With an error code the iterators do not throw when root cannot be opened; the list then
    // stays empty.
    std::error_code ec;
    const auto check = [&](const std::filesystem::directory_entry& entry) {
        // The link test is made on the entry itself, because fileHolds would follow a link to its
        // target.
        if (!entry.is_symlink(ec) && fileHolds(entry.path(), text))
            found.push_back(entry.path().string());
    };
    if (recursive) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
            check(entry);
    } else {
        for (const auto& entry : std::filesystem::directory_iterator(root, ec))
            check(entry);
    }
    return found;
}

TEST_F(EngineLifecycleTest, TheConfigurationReachesTheEngineThroughItsInputOnly)
{
    // The process id makes the text differ between runs, so a file left by another run is not
    // taken for a leak of this one.
    const std::string secret = "lifecycle-" + std::to_string(::getpid()) + "-Qz";
    // A second server with its own password, so that this run's secret appears nowhere else.
    const uint16_t port = freePort();
    PeerProcess server({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(port), "-k", secret, "-m",
                        "chacha20-ietf-poly1305"},
                       dir.file("ss.log"));
    ASSERT_TRUE(server.waitUntilAccepting(port));
    profile();
    Json config = Json::parse(readText(dir.file("profile.json")));
    // Index 1 is "ss" in the order that profile() writes. Editing the parsed profile puts the
    // secret into this one file, without a subscription text that would hold it as well.
    config["outbounds"][1]["server_port"] = port;
    config["outbounds"][1]["password"] = secret;
    writeText(dir.file("profile.json"), config.dump());
    std::filesystem::remove(dir.file("input.json"));
    ASSERT_EQ(core::start(dir.file("profile.json")), "");
    // Shows that the engine really received the secret: the server accepts no other password, so
    // the searches below are not passing for lack of it.
    ASSERT_TRUE(pageThrough("ss"));

    const pid_t engine = onlyEngine();
    ASSERT_GT(engine, 0);
    const std::string proc = "/proc/" + std::to_string(engine);
    std::string cmdline = readText(proc + "/cmdline");
    // The kernel separates the arguments with NUL bytes and ends the last one with a NUL too,
    // which explains the space at the end of the expected text.
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    EXPECT_TRUE(cmdline.ends_with(" -config stdin: ")) << cmdline;
    // A link in /proc for a socket reads like "socket:[12345]". So the engine's standard input is
    // neither a file nor a terminal.
    EXPECT_TRUE(std::filesystem::read_symlink(proc + "/fd/0").string().starts_with("socket:"));
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", ec)) {
        const auto target = std::filesystem::read_symlink(fd.path(), ec);
        // Sockets and pipes have targets that are not absolute paths and are passed over. A
        // descriptor that closes during the walk sets ec and is passed over as well.
        if (!ec && target.is_absolute()) {
            EXPECT_FALSE(fileHolds(target, secret))
                << "the engine has the password in its open file " << target;
        }
    }
    // Nowhere but in the profile: not in this run's folders (box.log among them), the working folder or the
    // temporary folder.
    const auto expectOnlyTheProfile = [&] {
        // Only the test's own folder is searched in depth. The working and temporary folders may
        // hold large trees of others, so only their top level is read.
        for (const auto& [root, recursive] :
             {std::pair{dir.path(), true}, std::pair{std::filesystem::current_path(), false},
              std::pair{std::filesystem::temp_directory_path(), false}}) {
            for (const auto& file : filesHolding(root, secret, recursive)) {
                if (file != dir.file("profile.json"))
                    ADD_FAILURE() << "the node's password is in " << file;
            }
        }
    };
    expectOnlyTheProfile();
    ASSERT_EQ(core::stop(), "");
    EXPECT_TRUE(processEnded(engine));
    // Searched a second time because files may also be written while the core and its engine are
    // stopping.
    expectOnlyTheProfile();
}

// Checks the old process right after each call returns, because the point is that restart and stop
// do not return before the engine is gone.
TEST_F(EngineLifecycleTest, StopAndRestartEndTheEngine)
{
    ASSERT_EQ(core::start(profile()), "");
    const pid_t first = onlyEngine();
    ASSERT_TRUE(pageThrough("ss"));
    ASSERT_EQ(core::restart(dir.file("profile.json")), "");
    EXPECT_TRUE(processEnded(first)) << "restart waits for the old engine";
    const pid_t second = onlyEngine();
    // A different pid shows that a new engine was started and the old one was not kept.
    EXPECT_NE(second, first);
    EXPECT_TRUE(pageThrough("ss"));
    ASSERT_EQ(core::stop(), "");
    EXPECT_TRUE(processEnded(second)) << "stop waits for the engine";
    EXPECT_TRUE(enginePids().empty());
    EXPECT_NE(boxLog().find("protocol engine [v2ray] stopped"), std::string::npos) << boxLog();
}

TEST_F(EngineLifecycleTest, AnEngineThatEndsDuringTheRunLeavesTheRestRunning)
{
    ASSERT_EQ(core::start(profile()), "");
    ASSERT_TRUE(pageThrough("ss"));
    const pid_t engine = onlyEngine();
    ASSERT_EQ(::kill(engine, SIGKILL), 0);
    ASSERT_TRUE(waitUntilEnded(engine));
    // Used twice: first alone, to find the line about the engine's end, then as part of the
    // message for a refused connection.
    const std::string line = "ended during the run (killed by signal 9 (SIGKILL))";
    // The log line may come a little after the process is gone, so this polls for up to 250 times
    // 20 ms, about five seconds.
    for (int i = 0; i < 250 && boxLog().find(line) == std::string::npos; ++i)
        std::this_thread::sleep_for(20ms);
    EXPECT_NE(boxLog().find(line), std::string::npos) << boxLog();

    ASSERT_EQ(core::selectOutbound("select", "ss"), "");
    EXPECT_TRUE(connectProxyGet(mixedPort, peers().page.port()).starts_with("HTTP/1.1 403"));
    // Reply 2 is SOCKS5 for a connection not allowed by the rules, the counterpart of HTTP's 403.
    // The client is refused at once and does not wait for a timeout.
    EXPECT_EQ(socksGet(mixedPort, "127.0.0.1", peers().page.port(), 1).reply, 2);
    EXPECT_NE(boxLog().find(R"(outbound "ss" of type [shadowsocks]: the protocol engine "v2ray" )" + line
                            + "; refused [127.0.0.1:" + std::to_string(peers().page.port()) + "]"),
              std::string::npos)
        << boxLog();
    // "direct" does not pass through the engine, so it must work on in the same core.
    EXPECT_TRUE(pageThrough("direct"));
    ASSERT_TRUE(host().waitForJson(statusPort, [](const Json& e) { return hasStatus(e, "Started"); }));
    // The absence of an event can only be watched for a while, here 200 ms.
    EXPECT_FALSE(host().waitForJson(
        statusPort, [](const Json& e) { return hasStatus(e, "Stopped"); }, 200ms))
        << "the core stays up";
    ASSERT_EQ(core::stop(), "");
}

TEST_F(EngineLifecycleTest, AnEngineThatEndsAtOnceFailsTheStartWithItsLastLines)
{
    // One line goes to standard output and one to standard error, so the checks below show that
    // both streams are collected.
    const std::string error
        = startWithStandInEngine("echo 'first line'\necho 'cannot read the configuration' >&2\nexit 23\n");

    EXPECT_NE(error.find(R"(the protocol engine "v2ray" ended before it was up (exit status 23))"),
              std::string::npos)
        << error;
    // The last lines are joined by " | " into a single message, in the order in which they were
    // written.
    EXPECT_NE(error.find("first line | cannot read the configuration"), std::string::npos) << error;
    const auto stopped = host().waitForJson(statusPort, [](const Json& e) { return e.contains("alert"); });
    ASSERT_TRUE(stopped);
    EXPECT_EQ((*stopped)["alert"], "startService");
    // A failed start must also close the mixed port, or clients would connect to a core without
    // nodes.
    EXPECT_FALSE(portIsOpen(mixedPort));
    EXPECT_NE(boxLog().find("engine: cannot read the configuration"), std::string::npos) << boxLog();
}

// Another program may take a reserved port before the engine binds it; the start then tries fresh ports.
TEST_F(EngineLifecycleTest, APortTakenBeforeTheEngineListensIsRetriedWithFreshPorts)
{
    // Fails once as if its port had been taken, then is the real engine.
    const std::string error = startWithStandInEngine(
        "if [ ! -e '" + dir.file("taken") + "' ]; then\n  touch '" + dir.file("taken")
        + "'\n  echo 'listen tcp 127.0.0.1:1: bind: address already in use'\n  exit 255\nfi\nPATH='"
        + std::getenv("PATH") + "' exec v2ray \"$@\"\n");

    // The script's first run leaves the marker file and exits with 255; its second finds the
    // marker and becomes the real engine through exec. It puts the old PATH back first, or it
    // would find itself again under the name v2ray.
    ASSERT_EQ(error, "");
    EXPECT_TRUE(pageThrough("ss"));
    EXPECT_NE(
        boxLog().find("a port of the protocol engine was taken before it could listen; trying fresh ports"),
        std::string::npos)
        << boxLog();
    ASSERT_EQ(core::stop(), "");
}

TEST_F(EngineLifecycleTest, APortTakenOnEveryTryFailsTheStart)
{
    const std::string error
        = startWithStandInEngine("echo 'listen tcp 127.0.0.1:1: bind: address already in use'\nexit 255\n");

    EXPECT_NE(error.find("bind: address already in use"), std::string::npos) << error;
    std::string log = boxLog();
    // Counts the starts in the log. Moving on by one character after each match is enough to find
    // the next one, and three tries are expected before the core gives up.
    int tries = 0;
    for (size_t at = 0; (at = log.find("starting the protocol engine", at)) != std::string::npos; ++at)
        ++tries;
    EXPECT_EQ(tries, 3) << log;
    EXPECT_FALSE(portIsOpen(mixedPort));
}

TEST_F(EngineLifecycleTest, WithoutTheEngineOnPathItsNodesRefuseAndTheRestRuns)
{
    std::filesystem::create_directories(dir.file("empty"));
    const std::string path = std::getenv("PATH");
    ::setenv("PATH", dir.file("empty").c_str(), 1);
    // PATH names only an empty folder here, so no v2ray can be found. The start must succeed all
    // the same, since the other outbounds do not need the engine.
    const std::string error = core::start(profile());
    ::setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(error, "");

    const std::string line
        = R"(outbound "ss" of type [shadowsocks]: the Shadowsocks protocol needs the engine "v2ray", which is not on PATH)";
    EXPECT_NE(boxLog().find(line + "; its connections are refused"), std::string::npos) << boxLog();
    // Here "ss" has no engine behind it from the beginning, and a request gets the same 403 as
    // after an engine's death.
    EXPECT_TRUE(connectProxyGet(mixedPort, peers().page.port()).starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(enginePids().empty());
    EXPECT_TRUE(pageThrough("direct"));
}

// The process that loaded the core, killed: its engine dies with it. The process is this test program,
// started again with ZINDLE_ENGINE_HELPER_DIR naming a folder that holds its options and profile.
int runEngineHelper(const std::string& folder)
{
    TempDir own;
    // Writes under another name and then renames, which is atomic within one folder. The waiting
    // test therefore sees either no file or a complete one.
    const auto report = [&](const std::string& name, const std::string& text) {
        writeText(folder + "/" + name + ".part", text);
        std::filesystem::rename(folder + "/" + name + ".part", folder + "/" + name);
    };
    // The variable of the first condition is visible in the whole chain, so each step runs only
    // when the one before gave no error. Exactly one file is reported: "error" or "engine.pid".
    if (auto error = core::setup(own.file("base"), own.file("work"), own.file("tmp"), 1); !error.empty())
        report("error", error);
    else if (error = core::changeOptions(readText(folder + "/options.json")); !error.empty())
        report("error", error);
    else if (error = core::start(folder + "/profile.json"); !error.empty())
        report("error", error);
    else if (const auto pids = childProcesses("v2ray"); pids.size() != 1)
        report("error", "engines: " + std::to_string(pids.size()));
    else
        report("engine.pid", std::to_string(pids.front()));
    // Stays alive until it is killed. If the process ended by itself, the test could not show what
    // a kill does to the engine.
    for (;;)
        ::pause();
}

// This initializer runs before main, so the helper does its work without running a single test. It
// stands after the other globals of this file, which are initialized in order of definition. In a
// normal run the variable is not set and nothing happens.
[[maybe_unused]] const bool engineHelper = [] {
    if (const char* folder = std::getenv("ZINDLE_ENGINE_HELPER_DIR"))
        std::_Exit(runEngineHelper(folder));
    return false;
}();

TEST_F(EngineLifecycleTest, KillingTheProcessThatLoadedTheCoreEndsTheEngine)
{
    profile();
    // The helper gets its own mixed port, and it reads these options from the folder because only
    // the folder's name is passed to it.
    writeText(dir.file("options.json"), options(freePort()));
    const std::string variable = "ZINDLE_ENGINE_HELPER_DIR=" + dir.path().string();
    // The array holds plain pointers, so the string behind this one must live until the spawn. The
    // test's own environment follows, and with it the certificate file that Peers has set.
    std::vector<char*> env{const_cast<char*>(variable.c_str())};
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    // posix_spawn finds the end of the environment by this null pointer.
    env.push_back(nullptr);
    // The link leads to the running binary, however it was called and whatever the working folder
    // is.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    char* argv[] = {self.data(), nullptr};
    pid_t helper = -1;
    ASSERT_EQ(::posix_spawn(&helper, self.c_str(), nullptr, nullptr, argv, env.data()), 0);

    std::string enginePid;
    // Up to 1000 rounds of 20 ms, about 20 seconds, cut short as soon as the helper reports an
    // error or a pid.
    for (int i = 0; i < 1000 && enginePid.empty(); ++i) {
        if (std::filesystem::exists(dir.file("error")))
            break;
        if (std::filesystem::exists(dir.file("engine.pid")))
            enginePid = readText(dir.file("engine.pid"));
        else
            std::this_thread::sleep_for(20ms);
    }
    ::kill(helper, SIGKILL);
    // Collects the helper's exit status so that it does not remain as a zombie. SIGKILL cannot be
    // caught, so the helper had no chance to stop its engine itself.
    int status = 0;
    ::waitpid(helper, &status, 0);
    // Checked only after the kill, because an ASSERT that left the function earlier would leave
    // the helper running.
    ASSERT_FALSE(enginePid.empty()) << (std::filesystem::exists(dir.file("error"))
                                            ? readText(dir.file("error"))
                                            : "no answer from the helper");
    // The engine is not a child of this process and may end slightly later than the helper, so the
    // test waits for it instead of looking once.
    EXPECT_TRUE(waitUntilEnded(pid_t(std::stol(enginePid)))) << "the engine outlived the killed process";
}

} // namespace
} // namespace zindle::test
