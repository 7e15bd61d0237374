// Throughput of the core's mixed inbound against a direct loopback transfer, in interleaved rounds with
// their medians, and the cost of opening proxied connections one after another. With ss-server and v2ray
// installed, also a Shadowsocks node through the core against the same transfer through the engine alone
// (a v2ray client with a SOCKS5 inbound to the same ss-server).
#include "zindle_core.h"
#include "zindle_core_messaging.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The bench runs the core in its own process and times the same bulk download over different
// routes. Two server threads sit on loopback listeners: one pours out a fixed number of bytes per
// connection, the other answers one small request. The main thread first sets up and starts the
// core, then connects either straight to those servers or through a tunnel, and reads until the
// peer closes. The rates it collects are reduced to medians. The optional second part spawns two
// peer programs and restarts the core on a new profile, so the mixed port must stay the same
// throughout.
extern char** environ;

namespace {

// The server sends this many bytes and the client expects exactly as many, so a transfer that ends
// early shows up as a mismatch.
constexpr int64_t bulkBytes = int64_t(1) << 30; // 1 GiB
constexpr int sequentialConnections = 1000;

// Messages from the core are dropped unread, and the constant 1 goes back for each of them.
int32_t dropMessage(int64_t, const char*)
{
    return 1;
}

// Binds to port 0, so the kernel picks a free port, which getsockname() then reads back into port.
// The socket already listens on return, so clients can connect before a thread accepts. A failed
// bind or listen ends the process.
int listenLoopback(uint16_t& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Exits the process when the connection is refused, so call it only for a port that is known to
// listen; waitForPort() does its own connecting for this reason.
int connectLoopback(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        std::perror("connect");
        std::exit(1);
    }
    // Without this option the kernel may hold back a small write while earlier data is
    // unacknowledged, which would add delay to the short handshakes being timed.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Loops because send() may take only part of the data. It returns silently on an error, so a
// caller learns of a broken connection from its next read. Empty data sends nothing.
void sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would end the whole process.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

// Reads one byte at a time so that nothing past the blank line is consumed. After a CONNECT the
// bulk bytes may follow the reply head at once, and a larger read would swallow some of them and
// make drain() count short. On a close or an error it returns what it has so far.
std::string readHead(int fd)
{
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1)
        head.push_back(c);
    return head;
}

// Counts bytes until the peer closes. An error ends the loop just like a normal close, so the
// caller has to compare the total with what it expected.
int64_t drain(int fd)
{
    std::vector<char> buffer(1 << 20);
    int64_t total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return total;
        total += n;
    }
}

// Sends bulkBytes to every connection, one connection at a time.
void bulkServer(int listener, std::atomic<bool>& quit)
{
    std::vector<char> chunk(1 << 20, 'z');
    while (!quit) {
        // Blocks here between connections. Shutting down the listener makes this call fail, and
        // that is how the thread ends.
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int64_t left = bulkBytes;
        while (left > 0) {
            // The last piece is cut to what is left, so the total comes to bulkBytes exactly. A
            // client that goes away breaks the inner loop only, and the next connection is served
            // as usual.
            const ssize_t n = ::send(fd, chunk.data(), size_t(std::min<int64_t>(left, int64_t(chunk.size()))),
                                     MSG_NOSIGNAL);
            if (n <= 0)
                break;
            left -= n;
        }
        ::close(fd);
    }
}

// Answers one small HTTP request per connection.
void smallServer(int listener, std::atomic<bool>& quit)
{
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    while (!quit) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // The request is read before answering, since closing a socket with unread input can reset
        // the connection and lose the answer.
        readHead(fd);
        sendAll(fd, answer);
        ::close(fd);
    }
}

// Turns a core reply into a string. The callers take an empty string as success, so a null reply
// becomes a non-empty text and counts as a failure.
std::string call(char* reply)
{
    return reply ? std::string(reply) : std::string("null reply");
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Opens a connection to the target through the HTTP CONNECT of the mixed port. On return the reply
// head has been consumed, so the next byte read comes from the target.
int openTunnel(uint16_t proxyPort, uint16_t targetPort)
{
    const int fd = connectLoopback(proxyPort);
    const std::string target = "127.0.0.1:" + std::to_string(targetPort);
    sendAll(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    // rfind() with position 0 tests only the start of the head, so it works as a starts-with
    // check. An empty head, from a connection closed early, fails it too.
    if (readHead(fd).rfind("HTTP/1.1 200", 0) != 0) {
        std::fprintf(stderr, "CONNECT refused\n");
        std::exit(1);
    }
    return fd;
}

// Does the same as openTunnel() over SOCKS5 without authentication: a greeting, a two-byte answer,
// then the connect request and its ten-byte answer.
int openSocksTunnel(uint16_t proxyPort, uint16_t targetPort)
{
    const int fd = connectLoopback(proxyPort);
    // The explicit length is needed because the text contains zero bytes; without it the string
    // would stop at the first one.
    sendAll(fd, std::string("\x05\x01\x00", 3));
    char reply[10];
    std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
    // The port goes out high byte first: 8080 is 0x1F90, so 0x1F is appended and then 0x90.
    request += char(targetPort >> 8);
    request += char(targetPort & 0xFF);
    if (::recv(fd, reply, 2, MSG_WAITALL) != 2 || reply[1] != 0) {
        std::fprintf(stderr, "SOCKS5 refused\n");
        std::exit(1);
    }
    sendAll(fd, request);
    // MSG_WAITALL waits for all ten bytes, the size of an answer with an IPv4 address. Bytes left
    // unread here would be counted as payload by drain().
    if (::recv(fd, reply, 10, MSG_WAITALL) != 10 || reply[1] != 0) {
        std::fprintf(stderr, "SOCKS5 CONNECT refused\n");
        std::exit(1);
    }
    return fd;
}

// Sorts its own copy, so the caller's rounds keep their order. An even count averages the middle
// two: 1, 2, 3, 4 gives 2.5. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The shell's exit status is 0 when it finds the command. The name enters the command line
// unquoted, so pass plain literals only.
bool onPath(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// A peer program with its output dropped; input, when given, goes to its standard input.
pid_t spawnPeer(std::vector<std::string> args, const std::string& input = {})
{
    // A socket, not a pipe: sendAll() uses send().
    int in[2];
    // Both ends are close-on-exec; the dup2 onto descriptor 0 gives the child a copy that survives
    // the exec.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The core's sockets are not close-on-exec: a peer holding the mixed port would keep it from the restart.
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // These pointers refer to the strings in args, which is taken by value so that they are
    // writable and live until the spawn is done.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    // The parent's copy of the child's end is already closed, so if the child dies this write
    // fails instead of waiting. Closing in[1] afterwards gives the child the end of its input.
    sendAll(in[1], input);
    ::close(in[1]);
    return pid;
}

void endPeer(pid_t pid)
{
    // A failed spawn is stored as -1, and kill() with -1 would signal every process the user may
    // signal.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Tries up to 500 times with 10 ms between attempts, about five seconds when each connection is
// refused at once.
bool waitForPort(uint16_t port)
{
    for (int i = 0; i < 500; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        if (up)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The listener is closed before returning, so the number is free for the program that is to bind
// it.
uint16_t freeLoopbackPort()
{
    uint16_t port = 0;
    ::close(listenLoopback(port));
    return port;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zindle-core-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // Static storage keeps the table at a valid address until the process ends.
    static ZindleMessagingApi api{ZINDLE_MESSAGING_VERSION, &dropMessage};
    setupOnce(&api);
    std::string base = dir.string(), work = (dir / "work").string(), temp = (dir / "tmp").string();
    if (auto r = call(setup(base.data(), work.data(), temp.data(), 1, 0)); !r.empty()) {
        std::fprintf(stderr, "setup: %s\n", r.c_str());
        return 1;
    }

    uint16_t mixedPort = 0;
    ::close(listenLoopback(mixedPort));
    std::string options = R"({"mixed-port":)" + std::to_string(mixedPort) + R"(,"log-level":"warn"})";
    std::string input = (dir / "input.json").string();
    std::string profile = (dir / "profile.json").string();
    // The temporary stream is destroyed at the end of the statement, so the file is flushed and
    // closed before parse() reads it.
    std::ofstream(input) << R"({"outbounds":[{"type":"direct","tag":"direct"}]})";
    // Options, parse and start run in this order, each only if the one before returned an empty
    // string, so r holds the first error.
    std::string r = call(changeQuorvixOptions(options.data()));
    if (r.empty())
        r = call(parse(profile.data(), input.data(), 0));
    if (r.empty())
        r = call(start(profile.data(), 0));
    if (!r.empty()) {
        std::fprintf(stderr, "start: %s\n", r.c_str());
        return 1;
    }

    std::atomic<bool> quit{false};
    uint16_t bulkPort = 0;
    uint16_t smallPort = 0;
    const int bulkListener = listenLoopback(bulkPort);
    const int smallListener = listenLoopback(smallPort);
    std::thread bulk(bulkServer, bulkListener, std::ref(quit));
    std::thread small(smallServer, smallListener, std::ref(quit));

    // Direct and proxied transfers of the same size, interleaved (the order swapped every round) so that a
    // busy moment of the machine weighs on both; the medians are the figures to read.
    const int rounds = [] {
        // An unset variable gives 7 rounds, and so does text that is no number or is not positive,
        // since atoi() returns 0 for plain words. The medians therefore have at least one value.
        const char* text = std::getenv("BENCH_ROUNDS");
        const int n = text ? std::atoi(text) : 7;
        return n > 0 ? n : 7;
    }();
    const double mib = 1024.0 * 1024.0;
    std::vector<double> directRates;
    std::vector<double> proxiedRates;
    std::vector<double> ratios;
    bool sizesMatch = true;
    // The clock starts before connecting, so the proxied rate includes the CONNECT handshake. 1
    // GiB is 1024 MiB, so a transfer of half a second gives 2048 MiB/s.
    const auto transfer = [&](bool proxied) {
        const auto started = std::chrono::steady_clock::now();
        const int fd = proxied ? openTunnel(mixedPort, bulkPort) : connectLoopback(bulkPort);
        const int64_t bytes = drain(fd);
        ::close(fd);
        // Once false it stays false, so one short transfer in any round fails the run at the end.
        sizesMatch = sizesMatch && bytes == bulkBytes;
        return double(bytes) / mib / seconds(std::chrono::steady_clock::now() - started);
    };
    for (int round = 0; round < rounds; ++round) {
        double direct = 0;
        double proxied = 0;
        if (round % 2 == 0) {
            direct = transfer(false);
            proxied = transfer(true);
        } else {
            proxied = transfer(true);
            direct = transfer(false);
        }
        directRates.push_back(direct);
        proxiedRates.push_back(proxied);
        // The ratio is taken within a round, where both transfers ran close together; its median
        // can differ from the ratio of the two medians.
        ratios.push_back(proxied / direct);
        std::printf("round %d: direct %.0f MiB/s, through CONNECT %.0f MiB/s, ratio %.2f\n", round + 1,
                    direct, proxied, proxied / direct);
    }
    std::printf("median of %d rounds of 1 GiB: direct %.0f MiB/s, through CONNECT %.0f MiB/s\n", rounds,
                median(directRates), median(proxiedRates));
    std::printf("median ratio proxied/direct: %.2f (goal >= 0.90)\n", median(ratios));

    int fd = -1;
    auto t0 = std::chrono::steady_clock::now();
    // Each pass waits for the previous connection to end, so the result is the cost per connection
    // and not the capacity for parallel ones: 0.5 s in total would be 0.5 ms each.
    for (int i = 0; i < sequentialConnections; ++i) {
        fd = openTunnel(mixedPort, smallPort);
        sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        drain(fd);
        ::close(fd);
    }
    const double sequentialSeconds = seconds(std::chrono::steady_clock::now() - t0);
    std::printf("%d sequential proxied connections: %.3f s, %.3f ms each\n", sequentialConnections,
                sequentialSeconds, sequentialSeconds * 1000.0 / sequentialConnections);

    // A Shadowsocks node: the core (mixed port, its engine, ss-server) against the engine alone.
    bool shadowsocksFailed = false;
    if (onPath("ss-server") && onPath("v2ray")) {
        const std::string password = "bench-password";
        const uint16_t ssPort = freeLoopbackPort();
        const pid_t ssServer = spawnPeer({"ss-server", "-s", "127.0.0.1", "-p", std::to_string(ssPort), "-k",
                                          password, "-m", "chacha20-ietf-poly1305"});
        const uint16_t alonePort = freeLoopbackPort();
        const std::string aloneConfig = R"({"log":{"loglevel":"warning","access":"none"},
            "inbounds":[{"listen":"127.0.0.1","port":)"
            + std::to_string(alonePort) + R"(,"protocol":"socks","settings":{"udp":false}}],
            "outbounds":[{"protocol":"shadowsocks","settings":{"servers":[{"address":"127.0.0.1","port":)"
            + std::to_string(ssPort) + R"(,"method":"chacha20-ietf-poly1305","password":")" + password
            + R"("}]}}]})";
        // The configuration reaches the client through its standard input, which spawnPeer() fills
        // and then closes.
        const pid_t alone = spawnPeer({"v2ray", "-config", "stdin:"}, aloneConfig);
        std::ofstream(input) << R"({"outbounds":[{"type":"shadowsocks","tag":"ss","server":"127.0.0.1",
            "server_port":)" << ssPort
                             << R"(,"method":"chacha20-ietf-poly1305","password":")" << password << R"("}]})";
        r = call(parse(profile.data(), input.data(), 0));
        if (r.empty())
            r = call(restart(profile.data(), 0));
        // An error in r skips both waits. The ports are probed first because openSocksTunnel()
        // would exit the process if its port were not yet open.
        if (!r.empty() || !waitForPort(ssPort) || !waitForPort(alonePort)) {
            std::fprintf(stderr, "the Shadowsocks row could not start: %s\n", r.c_str());
            shadowsocksFailed = true;
        }
        std::vector<double> oursRates;
        std::vector<double> aloneRates;
        std::vector<double> shadowsocksRatios;
        const auto through = [&](bool ours) {
            const auto started = std::chrono::steady_clock::now();
            const int fd = ours ? openTunnel(mixedPort, bulkPort) : openSocksTunnel(alonePort, bulkPort);
            const int64_t bytes = drain(fd);
            ::close(fd);
            sizesMatch = sizesMatch && bytes == bulkBytes;
            return double(bytes) / mib / seconds(std::chrono::steady_clock::now() - started);
        };
        for (int round = 0; round < rounds && !shadowsocksFailed; ++round) {
            // The order swaps each round as above. In round 0 the first rate belongs to the core,
            // in round 1 to the engine, and the next lines sort them back.
            const bool oursFirst = round % 2 == 0;
            const double first = through(oursFirst);
            const double second = through(!oursFirst);
            const double ours = oursFirst ? first : second;
            const double engine = oursFirst ? second : first;
            oursRates.push_back(ours);
            aloneRates.push_back(engine);
            shadowsocksRatios.push_back(ours / engine);
            std::printf(
                "round %d: Shadowsocks through the core %.0f MiB/s, engine alone %.0f MiB/s, ratio %.2f\n",
                round + 1, ours, engine, ours / engine);
        }
        if (!shadowsocksFailed) {
            std::printf("median of %d rounds of 1 GiB through Shadowsocks: core %.0f MiB/s, engine alone "
                        "%.0f MiB/s\n",
                        rounds, median(oursRates), median(aloneRates));
            std::printf("median ratio core/engine alone: %.2f (goal >= 0.90)\n", median(shadowsocksRatios));
        }
        // Runs after a failed start as well, so a peer that did come up is ended and reaped.
        endPeer(alone);
        endPeer(ssServer);
    } else {
        std::printf("Shadowsocks row skipped: it needs ss-server and v2ray on PATH\n");
    }

    call(stop());
    // The flag alone cannot wake a thread blocked in accept4(); the shutdowns below do that, and
    // they must come before the joins or these would wait forever.
    quit = true;
    ::shutdown(bulkListener, SHUT_RDWR);
    ::shutdown(smallListener, SHUT_RDWR);
    ::close(bulkListener);
    ::close(smallListener);
    bulk.join();
    small.join();
    fs::remove_all(dir);
    if (!sizesMatch)
        std::fprintf(stderr, "a transfer was cut short\n");
    // The exit code reflects cut transfers and a failed Shadowsocks start, not the ratio goals,
    // which are only printed.
    return sizesMatch && !shadowsocksFailed ? 0 : 1;
}
