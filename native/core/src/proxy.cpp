#include "proxy.h"

#include "text.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <fcntl.h>
#include <unistd.h>

namespace zindle::core {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

constexpr auto connectTimeout = 10s;
constexpr size_t maxHeaderBytes = 64 * 1024;
constexpr size_t relayBufferBytes = 128 * 1024;
constexpr size_t spliceBytes = 1024 * 1024;
constexpr auto tuple = asio::experimental::as_tuple(use_awaitable);

// Holds the counters it counts on: at stop, coroutine frames are torn down in no fixed order.
class ConnectionCount
{
public:
    ConnectionCount(std::shared_ptr<Traffic> traffic, std::atomic<int64_t> Traffic::*count)
        : m_traffic(std::move(traffic))
        , m_count(count)
    {
        ++((*m_traffic).*m_count);
    }
    ~ConnectionCount() { --((*m_traffic).*m_count); }
    ConnectionCount(const ConnectionCount&) = delete;
    ConnectionCount& operator=(const ConnectionCount&) = delete;

private:
    std::shared_ptr<Traffic> m_traffic;
    std::atomic<int64_t> Traffic::*m_count;
};

// Runs onExpiry if the deadline passes while this object lives (single-threaded executors only).
class Deadline
{
public:
    Deadline(const asio::any_io_executor& ex, std::chrono::steady_clock::duration after,
             std::function<void()> onExpiry)
        : m_timer(ex, after)
        , m_alive(std::make_shared<bool>(true))
    {
        m_timer.async_wait([alive = m_alive, onExpiry = std::move(onExpiry)](std::error_code ec) {
            if (!ec && *alive)
                onExpiry();
        });
    }
    ~Deadline()
    {
        *m_alive = false;
        m_timer.cancel();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    asio::steady_timer m_timer;
    std::shared_ptr<bool> m_alive;
};

struct DialFailure
{
    enum class Kind { blocked, unsupported, failed };
    Kind kind = Kind::failed;
    std::string message;
    std::error_code code;
};

// Filled in by dial. Coroutines here hand results back through references: GCC 12 mis-compiles
// aggregates holding strings that are built in a co_return.
struct Dialed
{
    std::optional<tcp::socket> socket;
    std::string pending; // bytes the upstream proxy sent past its handshake, for the client
    DialFailure failure;
};

std::string hostPort(const std::string& host, uint16_t port)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

awaitable<void> readAtLeast(tcp::socket& socket, std::string& buffer, size_t n)
{
    std::array<char, 4096> chunk{};
    while (buffer.size() < n) {
        const size_t got = co_await socket.async_read_some(asio::buffer(chunk), use_awaitable);
        buffer.append(chunk.data(), got);
    }
}

// Reads up to the blank line that ends an HTTP head; returns the head's length including it.
awaitable<size_t> readHead(tcp::socket& socket, std::string& buffer)
{
    auto dyn = asio::dynamic_buffer(buffer, maxHeaderBytes);
    const size_t n = co_await asio::async_read_until(socket, dyn, "\r\n\r\n", use_awaitable);
    co_return n;
}

awaitable<tcp::socket> connectTcp(const std::string& host, uint16_t port,
                                  std::chrono::steady_clock::duration timeout)
{
    const auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    tcp::resolver resolver(ex);
    Deadline deadline(ex, timeout, [&] {
        resolver.cancel();
        std::error_code ignored;
        socket.close(ignored);
    });
    const auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), use_awaitable);
    co_await asio::async_connect(socket, endpoints, use_awaitable);
    socket.set_option(tcp::no_delay(true));
    co_return socket;
}

awaitable<void> socksHandshake(tcp::socket& socket, const Outbound& upstream, const std::string& host,
                               uint16_t port)
{
    std::string hello{"\x05", 1};
    if (upstream.username.empty())
        hello += std::string("\x01\x00", 2);
    else
        hello += std::string("\x02\x00\x02", 3);
    co_await asio::async_write(socket, asio::buffer(hello), use_awaitable);
    std::array<uint8_t, 2> choice{};
    co_await asio::async_read(socket, asio::buffer(choice), use_awaitable);
    if (choice[0] != 5 || choice[1] == 0xFF)
        throw std::runtime_error("the SOCKS5 upstream accepts none of our authentication methods");
    if (choice[1] == 2) {
        if (upstream.username.size() > 255 || upstream.password.size() > 255)
            throw std::runtime_error("SOCKS5 user name or password longer than 255 bytes");
        std::string auth{"\x01", 1};
        auth += char(upstream.username.size());
        auth += upstream.username;
        auth += char(upstream.password.size());
        auth += upstream.password;
        co_await asio::async_write(socket, asio::buffer(auth), use_awaitable);
        std::array<uint8_t, 2> status{};
        co_await asio::async_read(socket, asio::buffer(status), use_awaitable);
        if (status[1] != 0)
            throw std::runtime_error("the SOCKS5 upstream refused the user name and password");
    } else if (choice[1] != 0) {
        throw std::runtime_error("the SOCKS5 upstream chose an unknown authentication method");
    }

    std::string request{"\x05\x01\x00", 3};
    std::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec && address.is_v4()) {
        request += '\x01';
        const auto bytes = address.to_v4().to_bytes();
        request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else if (!ec && address.is_v6()) {
        request += '\x04';
        const auto bytes = address.to_v6().to_bytes();
        request.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } else {
        if (host.size() > 255)
            throw std::runtime_error("host name longer than 255 bytes");
        request += '\x03';
        request += char(host.size());
        request += host;
    }
    request += char(port >> 8);
    request += char(port & 0xFF);
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);

    std::array<uint8_t, 4> head{};
    co_await asio::async_read(socket, asio::buffer(head), use_awaitable);
    if (head[1] != 0)
        throw std::runtime_error("the SOCKS5 upstream answered with code " + std::to_string(head[1]));
    size_t rest = 0;
    if (head[3] == 1)
        rest = 4 + 2;
    else if (head[3] == 4)
        rest = 16 + 2;
    else if (head[3] == 3) {
        std::array<uint8_t, 1> len{};
        co_await asio::async_read(socket, asio::buffer(len), use_awaitable);
        rest = len[0] + 2;
    } else
        throw std::runtime_error("the SOCKS5 upstream sent an unknown address type");
    std::string skip(rest, '\0');
    co_await asio::async_read(socket, asio::buffer(skip), use_awaitable);
}

awaitable<void> httpConnectHandshake(tcp::socket& socket, const Outbound& upstream, const std::string& host,
                                     uint16_t port, std::string& pending)
{
    const std::string target = hostPort(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!upstream.username.empty())
        request += "Proxy-Authorization: Basic " + encodeBase64(upstream.username + ":" + upstream.password)
            + "\r\n";
    request += "\r\n";
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
    std::string buffer;
    const size_t head = co_await readHead(socket, buffer);
    const std::string_view status(buffer.data(), buffer.find("\r\n"));
    // "HTTP/1.1 200 ..."
    if (!status.starts_with("HTTP/1.") || status.size() < 12 || status.substr(9, 3) != "200")
        throw std::runtime_error("the HTTP upstream answered " + inQuotes(toValidUtf8(status)));
    pending = buffer.substr(head);
}

// Opens a connection to host:port through a plain (non-group) outbound; false with result.failure set
// when it cannot.
awaitable<bool> dial(const Outbound& out, const std::string& host, uint16_t port, Dialed& result,
                     std::chrono::steady_clock::duration timeout = connectTimeout)
{
    using Kind = DialFailure::Kind;
    if (out.type == "block") {
        result.failure = DialFailure{Kind::blocked, "blocked by outbound " + inQuotes(out.tag), {}};
        co_return false;
    }
    if (out.type != "direct" && out.type != "socks" && out.type != "http") {
        result.failure = DialFailure{Kind::unsupported,
                                     "outbound " + inQuotes(out.tag) + " of type [" + out.type
                                         + "] is not supported by this core",
                                     {}};
        co_return false;
    }
    if (out.type == "http" && out.tls) {
        result.failure = DialFailure{Kind::unsupported,
                                     "outbound " + inQuotes(out.tag)
                                         + " needs TLS to its proxy, which this core does not speak",
                                     {}};
        co_return false;
    }
    try {
        if (out.type == "direct") {
            result.socket.emplace(co_await connectTcp(host, port, timeout));
            co_return true;
        }
        tcp::socket socket = co_await connectTcp(out.server, out.port, timeout);
        const auto ex = co_await asio::this_coro::executor;
        Deadline deadline(ex, timeout, [&] {
            std::error_code ignored;
            socket.close(ignored);
        });
        if (out.type == "socks")
            co_await socksHandshake(socket, out, host, port);
        else
            co_await httpConnectHandshake(socket, out, host, port, result.pending);
        result.socket.emplace(std::move(socket));
        co_return true;
    } catch (const std::system_error& e) {
        result.failure = DialFailure{Kind::failed, e.code().message(), e.code()};
    } catch (const std::exception& e) {
        result.failure = DialFailure{Kind::failed, e.what(), {}};
    }
    co_return false;
}

struct Tunnel
{
    Tunnel(tcp::socket c, tcp::socket r, const std::shared_ptr<Traffic>& t)
        : client(std::move(c))
        , remote(std::move(r))
        , traffic(t)
        , outCount(t, &Traffic::connectionsOut)
    { }
    void closeBoth()
    {
        std::error_code ignored;
        client.close(ignored);
        remote.close(ignored);
    }
    tcp::socket client;
    tcp::socket remote;
    std::shared_ptr<Traffic> traffic;
    ConnectionCount outCount;
};

class Pipe
{
public:
    Pipe()
    {
        if (::pipe2(m_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            m_fds[0] = m_fds[1] = -1;
            return;
        }
        ::fcntl(m_fds[1], F_SETPIPE_SZ, int(spliceBytes)); // best effort; the default is 64 KiB
    }
    ~Pipe()
    {
        if (m_fds[0] >= 0) {
            ::close(m_fds[0]);
            ::close(m_fds[1]);
        }
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    [[nodiscard]] bool valid() const { return m_fds[0] >= 0; }
    [[nodiscard]] int readEnd() const { return m_fds[0]; }
    [[nodiscard]] int writeEnd() const { return m_fds[1]; }

private:
    int m_fds[2];
};

enum class SpliceEnd { done, failed, unsupported };

// Moves bytes socket to socket through a pipe inside the kernel: no copy through this process,
// which is what keeps a proxied transfer close to a direct one.
awaitable<SpliceEnd> splicePump(tcp::socket& from, tcp::socket& to, std::atomic<int64_t>& counter)
{
    Pipe pipe;
    if (!pipe.valid())
        co_return SpliceEnd::unsupported;
    std::error_code ec;
    from.native_non_blocking(true, ec);
    if (!ec)
        to.native_non_blocking(true, ec);
    if (ec)
        co_return SpliceEnd::unsupported;
    bool first = true;
    for (;;) {
        const ssize_t n = ::splice(from.native_handle(), nullptr, pipe.writeEnd(), nullptr, spliceBytes,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            auto [waitError] = co_await from.async_wait(tcp::socket::wait_read, tuple);
            if (waitError)
                co_return SpliceEnd::failed;
            continue;
        }
        if (n < 0 && first && (errno == EINVAL || errno == ENOSYS))
            co_return SpliceEnd::unsupported;
        if (n < 0)
            co_return SpliceEnd::failed;
        first = false;
        if (n == 0)
            co_return SpliceEnd::done;
        counter += n;
        size_t inPipe = size_t(n);
        while (inPipe > 0) {
            const ssize_t m = ::splice(pipe.readEnd(), nullptr, to.native_handle(), nullptr, inPipe,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (m < 0 && errno == EINTR)
                continue;
            if (m < 0 && errno == EAGAIN) {
                auto [waitError] = co_await to.async_wait(tcp::socket::wait_write, tuple);
                if (waitError)
                    co_return SpliceEnd::failed;
                continue;
            }
            if (m <= 0)
                co_return SpliceEnd::failed;
            inPipe -= size_t(m);
        }
    }
}

awaitable<void> pump(std::shared_ptr<Tunnel> tunnel, bool up, std::string initial)
{
    tcp::socket& from = up ? tunnel->client : tunnel->remote;
    tcp::socket& to = up ? tunnel->remote : tunnel->client;
    std::atomic<int64_t>& counter = up ? tunnel->traffic->uplinkTotal : tunnel->traffic->downlinkTotal;
    if (!initial.empty()) {
        auto [ec, n] = co_await asio::async_write(to, asio::buffer(initial), tuple);
        counter += int64_t(n);
        if (ec) {
            tunnel->closeBoth();
            co_return;
        }
    }
    const SpliceEnd spliced = co_await splicePump(from, to, counter);
    if (spliced == SpliceEnd::done) {
        std::error_code ignored;
        to.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
    }
    if (spliced == SpliceEnd::failed) {
        tunnel->closeBoth();
        co_return;
    }
    std::vector<char> buffer(relayBufferBytes);
    for (;;) {
        auto [readError, n] = co_await from.async_read_some(asio::buffer(buffer), tuple);
        if (n > 0) {
            counter += int64_t(n);
            auto [writeError, written]
                = co_await asio::async_write(to, asio::buffer(buffer.data(), n), tuple);
            if (writeError) {
                tunnel->closeBoth();
                co_return;
            }
        }
        if (readError == asio::error::eof) {
            std::error_code ignored;
            to.shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        if (readError) {
            tunnel->closeBoth();
            co_return;
        }
    }
}

awaitable<void> relay(tcp::socket client, tcp::socket remote, std::string down,
                      std::shared_ptr<Traffic> traffic, std::string up)
{
    auto tunnel = std::make_shared<Tunnel>(std::move(client), std::move(remote), traffic);
    const auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, pump(tunnel, true, std::move(up)), asio::detached);
    co_await pump(tunnel, false, std::move(down));
}

uint8_t socksReplyCode(const DialFailure& failure)
{
    if (failure.kind != DialFailure::Kind::failed)
        return 0x02; // not allowed by the rule set
    if (failure.code == asio::error::connection_refused)
        return 0x05;
    if (failure.code == asio::error::host_not_found || failure.code == asio::error::host_not_found_try_again
        || failure.code == asio::error::host_unreachable)
        return 0x04;
    if (failure.code == asio::error::network_unreachable)
        return 0x03;
    return 0x01;
}

std::string httpError(int status, std::string_view reason, std::string_view detail)
{
    const std::string body = "Zindle core: " + std::string(detail) + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason)
        + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

std::optional<std::pair<std::string, uint16_t>> splitAuthority(std::string_view authority,
                                                               uint16_t defaultPort)
{
    std::string host;
    std::string_view port;
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = std::string(authority.substr(1, close - 1));
        const std::string_view rest = authority.substr(close + 1);
        if (rest.starts_with(":"))
            port = rest.substr(1);
        else if (!rest.empty())
            return std::nullopt;
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = std::string(authority.substr(0, colon));
        port = authority.substr(colon + 1);
    } else {
        host = std::string(authority);
    }
    if (host.empty())
        return std::nullopt;
    if (port.empty())
        return std::pair{host, defaultPort};
    const auto p = parsePort(port);
    if (!p)
        return std::nullopt;
    return std::pair{host, uint16_t(*p)};
}

class Session
{
public:
    Session(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log)
        : m_router(std::move(router))
        , m_traffic(std::move(traffic))
        , m_log(log)
    { }

    awaitable<void> serve(tcp::socket client)
    {
        ConnectionCount in(m_traffic, &Traffic::connectionsIn);
        try {
            std::string buffer;
            co_await readAtLeast(client, buffer, 1);
            if (buffer[0] == 0x05)
                co_await socks(std::move(client), std::move(buffer));
            else
                co_await http(std::move(client), std::move(buffer));
        } catch (const std::exception& e) {
            m_log.debug(std::string("inbound connection ended: ") + e.what());
        }
    }

private:
    awaitable<bool> open(const std::string& host, uint16_t port, Dialed& result)
    {
        const Outbound out = m_router->route();
        const bool opened = co_await dial(out, host, port, result);
        const std::string target = hostPort(host, port);
        if (opened)
            m_log.debug("[" + target + "] via [" + out.tag + "]");
        else if (result.failure.kind == DialFailure::Kind::unsupported)
            m_log.warn(result.failure.message + "; refused [" + target + "]");
        else
            m_log.info("[" + target + "] via [" + out.tag + "] failed: " + result.failure.message);
        co_return opened;
    }

    awaitable<void> socks(tcp::socket client, std::string buffer)
    {
        co_await readAtLeast(client, buffer, 2);
        const size_t methods = uint8_t(buffer[1]);
        co_await readAtLeast(client, buffer, 2 + methods);
        const bool noAuth = buffer.substr(2, methods).find('\0') != std::string::npos;
        buffer.erase(0, 2 + methods);
        if (!noAuth) {
            co_await asio::async_write(client, asio::buffer("\x05\xFF", 2), use_awaitable);
            co_return;
        }
        co_await asio::async_write(client, asio::buffer("\x05\x00", 2), use_awaitable);

        co_await readAtLeast(client, buffer, 5);
        const uint8_t command = uint8_t(buffer[1]);
        const uint8_t addressType = uint8_t(buffer[3]);
        size_t addressEnd = 0;
        std::string host;
        if (addressType == 1) {
            addressEnd = 4 + 4;
        } else if (addressType == 4) {
            addressEnd = 4 + 16;
        } else if (addressType == 3) {
            addressEnd = 5 + uint8_t(buffer[4]);
        } else {
            co_await reply(client, 0x08);
            co_return;
        }
        co_await readAtLeast(client, buffer, addressEnd + 2);
        if (addressType == 1) {
            asio::ip::address_v4::bytes_type bytes;
            std::copy_n(reinterpret_cast<const uint8_t*>(buffer.data()) + 4, 4, bytes.begin());
            host = asio::ip::address_v4(bytes).to_string();
        } else if (addressType == 4) {
            asio::ip::address_v6::bytes_type bytes;
            std::copy_n(reinterpret_cast<const uint8_t*>(buffer.data()) + 4, 16, bytes.begin());
            host = asio::ip::address_v6(bytes).to_string();
        } else {
            host = buffer.substr(5, addressEnd - 5);
        }
        const uint16_t port = uint16_t(uint8_t(buffer[addressEnd]) << 8 | uint8_t(buffer[addressEnd + 1]));
        buffer.erase(0, addressEnd + 2);
        if (command != 1) {
            co_await reply(client, 0x07);
            co_return;
        }
        Dialed remote;
        if (!co_await open(host, port, remote)) {
            co_await reply(client, socksReplyCode(remote.failure));
            co_return;
        }
        co_await reply(client, 0x00);
        co_await relay(std::move(client), std::move(*remote.socket), std::move(remote.pending), m_traffic,
                       std::move(buffer));
    }

    static awaitable<void> reply(tcp::socket& client, uint8_t code)
    {
        const std::array<uint8_t, 10> answer{5, code, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await asio::async_write(client, asio::buffer(answer), use_awaitable);
    }

    awaitable<void> http(tcp::socket client, std::string buffer)
    {
        auto dyn = asio::dynamic_buffer(buffer, maxHeaderBytes);
        auto [readError, headEnd] = co_await asio::async_read_until(client, dyn, "\r\n\r\n", tuple);
        if (readError == asio::error::not_found)
            co_await send(client,
                          httpError(431, "Request Header Fields Too Large", "request head too large"));
        if (readError)
            co_return;
        const std::string head = buffer.substr(0, headEnd);
        std::string rest = buffer.substr(headEnd);
        const size_t lineEnd = head.find("\r\n");
        const std::string_view line(head.data(), lineEnd);
        const size_t sp1 = line.find(' ');
        const size_t sp2 = line.rfind(' ');
        if (sp1 == std::string_view::npos || sp2 == sp1) {
            co_await send(client, httpError(400, "Bad Request", "malformed request line"));
            co_return;
        }
        const std::string method(line.substr(0, sp1));
        const std::string uri(line.substr(sp1 + 1, sp2 - sp1 - 1));
        const std::string version(line.substr(sp2 + 1));

        if (method == "CONNECT") {
            const auto authority = splitAuthority(uri, 443);
            if (!authority) {
                co_await send(client, httpError(400, "Bad Request", "malformed CONNECT target"));
                co_return;
            }
            Dialed remote;
            if (!co_await open(authority->first, authority->second, remote)) {
                co_await send(client, failureAnswer(remote.failure));
                co_return;
            }
            co_await send(client, "HTTP/1.1 200 Connection established\r\n\r\n");
            co_await relay(std::move(client), std::move(*remote.socket), std::move(remote.pending), m_traffic,
                           std::move(rest));
            co_return;
        }

        const auto url = parseHttpUrl(uri);
        if (!url || url->https) {
            co_await send(client,
                          httpError(400, "Bad Request", "a proxy request needs an absolute http:// URI"));
            co_return;
        }
        // The origin gets the usual origin-form request. "Connection: close" keeps one target per
        // client connection: a later request on it could name another host.
        std::string forward = method + " " + url->target + " " + version + "\r\n";
        size_t pos = lineEnd + 2;
        while (pos < head.size() - 2) {
            const size_t end = head.find("\r\n", pos);
            const std::string_view header(head.data() + pos, end - pos);
            const std::string name = toLower(header.substr(0, header.find(':')));
            if (name != "proxy-connection" && name != "proxy-authorization" && name != "connection"
                && name != "keep-alive")
                forward.append(header).append("\r\n");
            pos = end + 2;
        }
        forward += "Connection: close\r\n\r\n";
        forward += rest;
        Dialed remote;
        if (!co_await open(url->host, url->port, remote)) {
            co_await send(client, failureAnswer(remote.failure));
            co_return;
        }
        co_await relay(std::move(client), std::move(*remote.socket), std::move(remote.pending), m_traffic,
                       std::move(forward));
    }

    static std::string failureAnswer(const DialFailure& failure)
    {
        if (failure.kind == DialFailure::Kind::failed)
            return httpError(502, "Bad Gateway", failure.message);
        return httpError(403, "Forbidden", failure.message);
    }

    static awaitable<void> send(tcp::socket& client, std::string text)
    {
        co_await asio::async_write(client, asio::buffer(text), tuple);
    }

    std::shared_ptr<Router> m_router;
    std::shared_ptr<Traffic> m_traffic;
    BoxLog& m_log;
};

awaitable<void> serveConnection(std::shared_ptr<Session> session, tcp::socket client)
{
    co_await session->serve(std::move(client));
}

awaitable<void> acceptLoop(tcp::acceptor& acceptor, std::shared_ptr<Session> session, BoxLog& log)
{
    const auto ex = co_await asio::this_coro::executor;
    for (;;) {
        auto [ec, socket] = co_await acceptor.async_accept(tuple);
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            co_return;
        if (ec) {
            // Out of descriptors and the like: wait a little instead of spinning.
            log.warn("accepting a connection failed: " + ec.message());
            asio::steady_timer pause(ex, 100ms);
            co_await pause.async_wait(tuple);
            continue;
        }
        std::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(ex, serveConnection(session, std::move(socket)), asio::detached);
    }
}

awaitable<void> probe(std::string tag, Outbound out, HttpUrl url, std::chrono::milliseconds timeout,
                      const std::function<void(const std::string&, int64_t)>& onResult)
{
    const auto started = std::chrono::steady_clock::now();
    const auto ex = co_await asio::this_coro::executor;
    int64_t delay = failedDelay;
    try {
        std::optional<tcp::socket> socket;
        bool expired = false;
        Deadline deadline(ex, timeout, [&] {
            expired = true;
            if (socket) {
                std::error_code ignored;
                socket->close(ignored);
            }
        });
        Dialed connection;
        const bool opened = co_await dial(out, url.host, url.port, connection, timeout);
        if (opened && !expired) {
            socket.emplace(std::move(*connection.socket));
            bool answered = url.https; // no TLS here: an opened tunnel is the answer
            if (!url.https) {
                const std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: "
                    + hostPort(url.host, url.port) + "\r\nUser-Agent: Zindle\r\nConnection: close\r\n\r\n";
                co_await asio::async_write(*socket, asio::buffer(request), use_awaitable);
                std::string buffer = std::move(connection.pending);
                auto dyn = asio::dynamic_buffer(buffer, maxHeaderBytes);
                co_await asio::async_read_until(*socket, dyn, "\r\n", use_awaitable);
                answered = buffer.starts_with("HTTP/");
            }
            if (answered && !expired) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                delay = std::clamp<int64_t>(elapsed.count(), 1, 64999);
            }
        }
    } catch (const std::exception&) {
        delay = failedDelay;
    }
    onResult(tag, delay);
}

} // namespace

std::optional<HttpUrl> parseHttpUrl(std::string_view text)
{
    HttpUrl url;
    std::string_view rest;
    if (startsWithNoCase(text, "http://")) {
        rest = text.substr(7);
    } else if (startsWithNoCase(text, "https://")) {
        url.https = true;
        url.port = 443;
        rest = text.substr(8);
    } else {
        return std::nullopt;
    }
    const size_t pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    const auto split = splitAuthority(authority, url.port);
    if (!split)
        return std::nullopt;
    url.host = split->first;
    url.port = split->second;
    if (pathStart != std::string_view::npos) {
        std::string_view target = rest.substr(pathStart);
        if (const size_t hash = target.find('#'); hash != std::string_view::npos)
            target = target.substr(0, hash);
        url.target = target.starts_with("/") ? std::string(target) : "/" + std::string(target);
    }
    if (url.target.empty())
        url.target = "/";
    return url;
}

MixedInbound::MixedInbound(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log)
    : m_acceptor(m_io)
    , m_router(std::move(router))
    , m_traffic(std::move(traffic))
    , m_log(log)
{ }

std::expected<std::unique_ptr<MixedInbound>, std::string>
MixedInbound::open(const std::string& address, uint16_t port, std::shared_ptr<Router> router,
                   std::shared_ptr<Traffic> traffic, BoxLog& log)
{
    std::unique_ptr<MixedInbound> inbound(new MixedInbound(std::move(router), std::move(traffic), log));
    std::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (ec)
        return std::unexpected("invalid listen address " + inQuotes(address));
    auto& acceptor = inbound->m_acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (ec == asio::error::address_in_use)
            return std::unexpected("mixed port " + std::to_string(port) + " is already in use");
        return std::unexpected("cannot listen on " + hostPort(address, port) + ": " + ec.message());
    }
    inbound->m_port = acceptor.local_endpoint().port();
    auto session = std::make_shared<Session>(inbound->m_router, inbound->m_traffic, log);
    asio::co_spawn(inbound->m_io, acceptLoop(acceptor, session, log), asio::detached);
    inbound->m_thread = std::thread([raw = inbound.get()] {
        for (;;) {
            try {
                raw->m_io.run();
                return;
            } catch (const std::exception& e) {
                raw->m_log.error(std::string("proxy thread: ") + e.what());
            }
        }
    });
    return inbound;
}

MixedInbound::~MixedInbound()
{
    asio::post(m_io, [this] {
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_io.stop();
    });
    if (m_thread.joinable())
        m_thread.join();
    // Connections still open end with the io_context, which destroys their coroutines.
}

void runDelayTests(const std::vector<std::pair<std::string, Outbound>>& targets, const std::string& testUrl,
                   const std::function<void(const std::string&, int64_t)>& onResult, BoxLog& log,
                   std::chrono::milliseconds timeout)
{
    const auto url = parseHttpUrl(testUrl);
    if (!url) {
        log.warn("connection test URL " + inQuotes(testUrl) + " is not an http or https URL");
        for (const auto& [tag, out] : targets)
            onResult(tag, failedDelay);
        return;
    }
    asio::io_context io;
    for (const auto& [tag, out] : targets)
        asio::co_spawn(io, probe(tag, out, *url, timeout, onResult), asio::detached);
    io.run();
}

} // namespace zindle::core
