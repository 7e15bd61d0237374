// The mixed inbound on its own, with the settings the core leaves at their defaults: how it treats slow
// handshakes, clients from the network, kept-alive plain HTTP and its descriptors.
#include "loopback_servers.h"
#include "proxy.h"
#include "resources.h"

#include <asio/read.hpp>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace zindle::test {
namespace {

using namespace std::chrono_literals;
using asio::ip::tcp;
using core::InboundSettings;

// The log is declared before the inbound that is handed it, so it is destroyed after it.
class InboundTest : public ::testing::Test
{
protected:
    // Port 0 lets the kernel choose a free port, which port() reads back from the inbound; a test
    // must therefore call open() before port().
    void open(InboundSettings settings = {})
    {
        auto config
            = core::readRunConfig(core::Json::parse(R"({"outbounds":[{"type":"direct","tag":"direct"}]})"));
        ASSERT_TRUE(config);
        auto inbound
            = core::MixedInbound::open("127.0.0.1", 0, std::make_shared<core::Router>(std::move(*config)),
                                       std::make_shared<core::Traffic>(), log, std::move(settings));
        ASSERT_TRUE(inbound) << inbound.error();
        m_inbound = std::move(*inbound);
    }
    [[nodiscard]] uint16_t port() const { return m_inbound->port(); }

    core::BoxLog log;
    std::unique_ptr<core::MixedInbound> m_inbound;
};

// Whether the peer closed the connection within the time given.
bool closedWithin(tcp::socket& socket, std::chrono::milliseconds limit)
{
    const auto started = std::chrono::steady_clock::now();
    char c = 0;
    const ssize_t n = ::recv(socket.native_handle(), &c, 1, 0); // ends at close, or after 5 s
    // A receive time-out also gives n = -1, so the elapsed time is what tells a close from
    // silence: with a limit of 3 s, a recv that gives up after 5 s fails the check. A received
    // byte gives n = 1 and fails it too.
    return n <= 0 && std::chrono::steady_clock::now() - started < limit;
}

struct SlowHandshake
{
    const char* name;
    // May hold zero bytes, so the SOCKS cases build it with an explicit length.
    std::string sent;
};

class HandshakeBound
    : public InboundTest
    , public ::testing::WithParamInterface<SlowHandshake>
{
};

// Each case stops part-way through a handshake and then stays silent. The limit of 3 s lies well
// above the 200 ms bound, for slow machines, and below the 5 s receive time-out that closedWithin
// must not mistake for a close.
TEST_P(HandshakeBound, ClosesAHandshakeThatTakesTooLong)
{
    InboundSettings settings;
    settings.handshakeTimeout = 200ms;
    open(settings);
    asio::io_context io;
    auto socket = connectTo(io, port());
    if (!GetParam().sent.empty())
        sendAll(socket, GetParam().sent);
    // A SOCKS greeting is answered with a two-byte method choice. It has to be read first, or
    // closedWithin would receive one of its bytes and report that the connection is still open.
    if (GetParam().sent.starts_with("\x05")) {
        std::array<char, 2> choice{};
        asio::read(socket, asio::buffer(choice));
    }
    EXPECT_TRUE(closedWithin(socket, 3s));
}

// The lengths 3 and 7 keep the zero bytes, at which a plain C string would end. The seven bytes
// are a whole greeting and a request that stops after address type 3, before the host name.
INSTANTIATE_TEST_SUITE_P(
    Inbound, HandshakeBound,
    ::testing::Values(
        SlowHandshake{"silent", ""}, SlowHandshake{"socks_greeting_alone", std::string("\x05\x01\x00", 3)},
        SlowHandshake{"socks_request_cut_short", std::string("\x05\x01\x00\x05\x01\x00\x03", 7)},
        SlowHandshake{"http_head_cut_short", "GET http://127.0.0.1:1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
        SlowHandshake{"connect_head_cut_short", "CONNECT 127.0.0.1:1 HTTP/1.1\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pause is three times the handshake bound, so a timer still running after the tunnel was set
// up would have cut it before the late request.
TEST_F(InboundTest, OpenTunnelsOutliveTheHandshakeBound)
{
    InboundSettings settings;
    settings.handshakeTimeout = 200ms;
    open(settings);
    KeepAliveTarget target("T", false);
    asio::io_context io;
    auto socket = connectTo(io, port());
    sendAll(socket, "CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(readHead(socket).starts_with("HTTP/1.1 200"));
    std::this_thread::sleep_for(600ms);
    sendAll(socket, "GET /late HTTP/1.1\r\nHost: t\r\n\r\n");
    EXPECT_EQ(readFramedBody(socket), "T GET /late ");
}

TEST_F(InboundTest, LoopbackDestinationsAreRefusedToClientsFromTheNetwork)
{
    HttpTarget target;
    const std::string p = std::to_string(target.port());
    // The order of the answers matters to the checks below: 0 to 2 are HTTP responses, 3 to 7 are
    // SOCKS reply codes as text. port() is read at each call, so the same requests work against
    // the second inbound.
    const auto requests = [&] {
        std::vector<std::string> answers;
        answers.push_back(httpProxyGet(port(), target.port()));
        answers.push_back(connectProxyGet(port(), target.port()));
        {
            asio::io_context io;
            auto socket = connectTo(io, port());
            sendAll(socket,
                    "GET http://localhost:" + p
                        + "/ HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
            answers.push_back(readToEnd(socket));
        }
        for (const auto& [host, type] : std::vector<std::pair<std::string, uint8_t>>{
                 {"127.0.0.1", 1}, {"127.5.5.5", 1}, {"0.0.0.0", 1}, {"localhost", 3}, {"LOCALHOST.", 3}}) {
            const auto result = socksGet(port(), host, target.port(), type);
            answers.push_back(std::to_string(result.reply));
        }
        return answers;
    };

    InboundSettings fromLan;
    // The test can only connect over loopback, so this answer makes its own connections count as
    // coming from the network.
    fromLan.isLocalClient = [](const asio::ip::address&) { return false; };
    open(fromLan);
    const auto refused = requests();
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(refused[i].starts_with("HTTP/1.1 403")) << i << ": " << refused[i];
    for (size_t i = 3; i < refused.size(); ++i)
        EXPECT_EQ(refused[i], "2") << i; // not allowed by the rule set
    // The refusal has to come before a request reaches the target, not just replace its answer.
    EXPECT_TRUE(target.seen().empty());

    // The first inbound is gone before the second opens with default settings, under which the
    // same client counts as local.
    m_inbound.reset();
    open();
    const auto allowed = requests();
    EXPECT_TRUE(allowed[0].starts_with("HTTP/1.1 200")) << allowed[0];
    EXPECT_TRUE(allowed[1].starts_with("HTTP/1.1 200")) << allowed[1];
    EXPECT_EQ(allowed[3], "0");
}

// The parameter chooses how both targets frame their answers: true for chunked, false for
// Content-Length.
class KeptAliveHttp
    : public InboundTest
    , public ::testing::WithParamInterface<bool>
{
};

// One client connection, requests to two hosts that both keep their connections open: each answer
// comes from the host its request named, bodies included.
TEST_P(KeptAliveHttp, EachRequestReachesTheHostItNames)
{
    open();
    KeepAliveTarget a("A", GetParam());
    KeepAliveTarget b("B", GetParam());
    asio::io_context io;
    auto socket = connectTo(io, port());
    // Sends one request and reads exactly one framed answer, so a stray byte left by one exchange
    // would spoil the head of the next.
    const auto get = [&](const KeepAliveTarget& t, const std::string& path, const std::string& body = {}) {
        const std::string authority = "127.0.0.1:" + std::to_string(t.port());
        std::string request = (body.empty() ? "GET" : "POST") + std::string(" http://") + authority + path
            + " HTTP/1.1\r\nHost: " + authority + "\r\nProxy-Connection: keep-alive\r\n";
        if (!body.empty())
            request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        sendAll(socket, request + "\r\n" + body);
        std::string head;
        const std::string answer = readFramedBody(socket, &head);
        EXPECT_NE(head.find("Connection: keep-alive"), std::string::npos) << head;
        return answer;
    };
    // The hosts go a, b, a, a: the connection has to switch target, switch back, and then repeat
    // the same one.
    EXPECT_EQ(get(a, "/one"), "A GET /one ");
    EXPECT_EQ(get(b, "/two", "payload"), "B POST /two payload");
    EXPECT_EQ(get(a, "/three"), "A GET /three ");
    EXPECT_EQ(get(a, "/four"), "A GET /four ");
    EXPECT_EQ(a.seen().size(), 3u);
    EXPECT_EQ(b.seen().size(), 1u);

    // Asking to close ends the exchange after the answer.
    const std::string authority = "127.0.0.1:" + std::to_string(b.port());
    sendAll(socket,
            "GET http://" + authority + "/last HTTP/1.1\r\nHost: " + authority
                + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(readFramedBody(socket), "B GET /last ");
    // Nothing may follow the framed answer.
    EXPECT_EQ(readToEnd(socket), "");
}

INSTANTIATE_TEST_SUITE_P(Inbound, KeptAliveHttp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "chunked" : "content_length"; });

size_t openDescriptors()
{
    // The iterator's own descriptor is listed as well; it is counted in both calls and so drops
    // out of the difference.
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// Idle tunnels hold their two sockets and no pipes: 100 of them, counted with the test's own client
// and the target's end, come to about four descriptors each.
TEST_F(InboundTest, IdleTunnelsSpendTwoDescriptorsEach)
{
    InboundSettings settings;
    settings.threads = 2;
    open(settings);
    KeepAliveTarget target("T", false);
    asio::io_context io;
    // Taken once the inbound, the target and io exist, so that their fixed descriptors are not
    // charged to the tunnels.
    const size_t before = openDescriptors();
    std::vector<tcp::socket> tunnels;
    constexpr size_t count = 100;
    for (size_t i = 0; i < count; ++i) {
        tunnels.push_back(connectTo(io, port()));
        sendAll(tunnels.back(), "CONNECT 127.0.0.1:" + std::to_string(target.port()) + " HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(readHead(tunnels.back()).starts_with("HTTP/1.1 200"));
        // Every tunnel carries one exchange before the count, so what is measured is a tunnel gone
        // idle after use, not one that never relayed data.
        sendAll(tunnels.back(), "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: t\r\n\r\n");
        ASSERT_EQ(readFramedBody(tunnels.back()), "T GET /" + std::to_string(i) + " ");
    }
    // Expected are four: the client's socket, the inbound's two and the target's. One pipe kept
    // per tunnel would add two and give 6, above the bound, while 5.5 still leaves room for 150
    // unrelated descriptors over 100 tunnels.
    const double perTunnel = double(openDescriptors() - before) / count;
    EXPECT_LT(perTunnel, 5.5);
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardLimit)
{
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // Kept to restore the limit at the end, since it applies to the whole test process.
    const rlimit original = limit;
    // Only the soft limit is lowered, because an unprivileged process could not raise the hard one
    // again. The minimum covers systems whose hard limit is already below 1024.
    limit.rlim_cur = std::min<rlim_t>(1024, limit.rlim_max);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
    const std::string line = core::raiseDescriptorLimit();
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (original.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(limit.rlim_cur, original.rlim_max) << line;
    }
    EXPECT_NE(line.find("descriptor limit"), std::string::npos);
    ::setrlimit(RLIMIT_NOFILE, &original);
}

} // namespace
} // namespace zindle::test
