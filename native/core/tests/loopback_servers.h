#pragma once

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zindle::test {

// Servers the tests run on the loopback interface, each on its own thread and an ephemeral port.
class LoopbackServer
{
public:
    virtual ~LoopbackServer();
    [[nodiscard]] uint16_t port() const { return m_port; }
    [[nodiscard]] std::vector<std::string> seen() const;

protected:
    explicit LoopbackServer(const std::string& address = "127.0.0.1");
    void run();
    void stop();
    void record(std::string entry);
    virtual asio::awaitable<void> serve(asio::ip::tcp::socket socket) = 0;

    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;

private:
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serveQuietly(asio::ip::tcp::socket socket);

    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_seen;
    std::thread m_thread;
};

// Answers every request with 200 and "hello from target"; records the request line.
class HttpTarget : public LoopbackServer
{
public:
    explicit HttpTarget(const std::string& address = "127.0.0.1");
    ~HttpTarget() override;

private:
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) override;
};

// Keeps each connection open across requests, as most origins do. Every answer names the server and echoes
// the request line and body: "<name> GET /path <body>", framed by Content-Length or, when chunked is set,
// in chunks.
class KeepAliveTarget : public LoopbackServer
{
public:
    KeepAliveTarget(std::string name, bool chunked);
    ~KeepAliveTarget() override;

private:
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) override;
    std::string m_name;
    bool m_chunked;
};

// Answers every request with 200 and the same page of binary bytes (every byte value, CR and LF among them),
// then closes; records the request line.
class PageServer : public LoopbackServer
{
public:
    explicit PageServer(size_t size);
    ~PageServer() override;
    [[nodiscard]] const std::string& page() const { return m_page; }

private:
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) override;
    std::string m_page;
};

// The body of an HTTP answer read to its end, when its head says 200; nullopt otherwise.
std::optional<std::string> bodyOf200(const std::string& answer);

// A SOCKS5 server without authentication that records "host:port" of every CONNECT.
class Socks5Upstream : public LoopbackServer
{
public:
    Socks5Upstream();
    ~Socks5Upstream() override;

private:
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) override;
};

// An HTTP CONNECT proxy that records the CONNECT target.
class HttpConnectUpstream : public LoopbackServer
{
public:
    HttpConnectUpstream();
    ~HttpConnectUpstream() override;

private:
    asio::awaitable<void> serve(asio::ip::tcp::socket socket) override;
};

inline constexpr const char* targetBody = "hello from target";

// Blocking clients with a receive time-out, so a fault fails the test instead of hanging it.
asio::ip::tcp::socket connectTo(asio::io_context& io, uint16_t port,
                                const std::string& address = "127.0.0.1");
void sendAll(asio::ip::tcp::socket& socket, const std::string& data);
std::string readToEnd(asio::ip::tcp::socket& socket);
std::string readHead(asio::ip::tcp::socket& socket);
// One HTTP answer framed by Content-Length or chunks: its body, decoded; "" when the stream ends first.
std::string readFramedBody(asio::ip::tcp::socket& socket, std::string* head = nullptr);

// The answer to a GET sent through the proxy's HTTP, CONNECT or SOCKS5 side; "" when refused.
std::string httpProxyGet(uint16_t proxyPort, uint16_t targetPort, const std::string& path = "/");
std::string connectProxyGet(uint16_t proxyPort, uint16_t targetPort, const std::string& path = "/");
struct SocksResult
{
    int reply = -1; // SOCKS5 reply code, -1 when the handshake broke
    std::string answer;
};
SocksResult socksGet(uint16_t proxyPort, const std::string& host, uint16_t targetPort, uint8_t addressType);
// The SOCKS5 handshake and CONNECT on an open connection: the reply code, -1 when the handshake broke.
int socksConnect(asio::ip::tcp::socket& socket, const std::string& host, uint16_t targetPort,
                 uint8_t addressType);

bool portIsOpen(uint16_t port);
uint16_t freePort();
bool ipv6LoopbackAvailable();

} // namespace zindle::test
