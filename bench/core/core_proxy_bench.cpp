// Throughput of the core's mixed inbound against a direct loopback transfer, in interleaved rounds with
// their medians, and the cost of opening proxied connections one after another.
#include "zindle_core.h"
#include "zindle_core_messaging.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t bulkBytes = int64_t(1) << 30; // 1 GiB
constexpr int sequentialConnections = 1000;

int32_t dropMessage(int64_t, const char*)
{
    return 1;
}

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
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

void sendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += size_t(n);
    }
}

std::string readHead(int fd)
{
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1)
        head.push_back(c);
    return head;
}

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
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int64_t left = bulkBytes;
        while (left > 0) {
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
        readHead(fd);
        sendAll(fd, answer);
        ::close(fd);
    }
}

std::string call(char* reply)
{
    return reply ? std::string(reply) : std::string("null reply");
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int openTunnel(uint16_t proxyPort, uint16_t targetPort)
{
    const int fd = connectLoopback(proxyPort);
    const std::string target = "127.0.0.1:" + std::to_string(targetPort);
    sendAll(fd, "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
    if (readHead(fd).rfind("HTTP/1.1 200", 0) != 0) {
        std::fprintf(stderr, "CONNECT refused\n");
        std::exit(1);
    }
    return fd;
}

} // namespace

int main()
{
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zindle-core-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);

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
    std::ofstream(input) << R"({"outbounds":[{"type":"direct","tag":"direct"}]})";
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
        const char* text = std::getenv("BENCH_ROUNDS");
        const int n = text ? std::atoi(text) : 7;
        return n > 0 ? n : 7;
    }();
    const double mib = 1024.0 * 1024.0;
    std::vector<double> directRates;
    std::vector<double> proxiedRates;
    std::vector<double> ratios;
    bool sizesMatch = true;
    const auto transfer = [&](bool proxied) {
        const auto started = std::chrono::steady_clock::now();
        const int fd = proxied ? openTunnel(mixedPort, bulkPort) : connectLoopback(bulkPort);
        const int64_t bytes = drain(fd);
        ::close(fd);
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
        ratios.push_back(proxied / direct);
        std::printf("round %d: direct %.0f MiB/s, through CONNECT %.0f MiB/s, ratio %.2f\n", round + 1,
                    direct, proxied, proxied / direct);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        const size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    };
    std::printf("median of %d rounds of 1 GiB: direct %.0f MiB/s, through CONNECT %.0f MiB/s\n", rounds,
                median(directRates), median(proxiedRates));
    std::printf("median ratio proxied/direct: %.2f (goal >= 0.90)\n", median(ratios));

    int fd = -1;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < sequentialConnections; ++i) {
        fd = openTunnel(mixedPort, smallPort);
        sendAll(fd, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        drain(fd);
        ::close(fd);
    }
    const double sequentialSeconds = seconds(std::chrono::steady_clock::now() - t0);
    std::printf("%d sequential proxied connections: %.3f s, %.3f ms each\n", sequentialConnections,
                sequentialSeconds, sequentialSeconds * 1000.0 / sequentialConnections);

    call(stop());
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
    return sizesMatch ? 0 : 1;
}
