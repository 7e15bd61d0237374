/*
 * Runs small TCP servers inside the test process and gives tests blocking clients to reach them,
 * directly or through a proxy. Each server has its own io_context and thread: the base class
 * accepts, starts a coroutine per connection and passes the socket to the subclass's serve(),
 * which records the request before answering it. Subclasses call run() at the end of their
 * constructor and stop() in their destructor, since serve() uses their members. Tests read the
 * records through seen(), under the mutex that record() takes. The clients set time-outs on their
 * sockets, so a stalled peer fails a test instead of hanging it.
 */
#include "loopback_servers.h"

#include <array>
#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sys/socket.h>
#include <sys/time.h>

namespace zindle::test {

using asio::awaitable;
using asio::use_awaitable;
using asio::ip::tcp;

// Port 0 makes the kernel pick a port, kept in m_port. The acceptor listens as soon as it is
// built, so a client that connects before run() waits in the backlog.
LoopbackServer::LoopbackServer(const std::string& address)
    : m_acceptor(m_io, tcp::endpoint(asio::ip::make_address(address), 0))
{
    m_port = m_acceptor.local_endpoint().port();
}

// Does not stop the thread: destroying a joinable std::thread ends the process, so the subclass
// must have called stop() by now.
LoopbackServer::~LoopbackServer() = default;

// The accept loop is queued before the thread starts; with no work, m_io.run() would return at
// once.
void LoopbackServer::run()
{
    asio::co_spawn(m_io, acceptLoop(), asio::detached);
    m_thread = std::thread([this] { m_io.run(); });
}

// Subclasses call this from their destructors, while serve() can still run.
void LoopbackServer::stop()
{
    // Posted, so that the acceptor is touched only on the thread that runs m_io. Stopping m_io
    // ends run() even while connections are suspended in a read, and after the join no serve() can
    // touch the subclass's members.
    asio::post(m_io, [this] {
        std::error_code ignored;
        m_acceptor.close(ignored);
        m_io.stop();
    });
    if (m_thread.joinable())
        m_thread.join();
}

// Any accept error ends the loop. Each connection gets a coroutine of its own on the same thread,
// so a connection that stays open does not hold up the next accept.
awaitable<void> LoopbackServer::acceptLoop()
{
    for (;;) {
        tcp::socket socket(m_io);
        std::error_code ec;
        co_await m_acceptor.async_accept(socket, asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        asio::co_spawn(m_io, serveQuietly(std::move(socket)), asio::detached);
    }
}

// Owns the socket by value for as long as the coroutine lives. The reads throw at end of stream,
// which is also the normal way out of KeepAliveTarget's endless loop.
awaitable<void> LoopbackServer::serveQuietly(tcp::socket socket)
{
    try {
        co_await serve(std::move(socket));
    } catch (const std::exception&) {
        // A client that goes away mid-way is part of what the tests do.
    }
}

// Called on the server's thread while the test may be calling seen().
void LoopbackServer::record(std::string entry)
{
    std::lock_guard lock(m_mutex);
    m_seen.push_back(std::move(entry));
}

// Returns a copy, so the caller can walk through it while the server goes on recording.
std::vector<std::string> LoopbackServer::seen() const
{
    std::lock_guard lock(m_mutex);
    return m_seen;
}

HttpTarget::HttpTarget(const std::string& address)
    : LoopbackServer(address)
{
    // Started here and not in the base constructor, where the object is not yet an HttpTarget and
    // serve() could not reach this class's version.
    run();
}

HttpTarget::~HttpTarget()
{
    stop();
}

// Answers one request per connection, whatever its path, and ignores any body. The record is the
// request line alone, such as "GET / HTTP/1.1".
awaitable<void> HttpTarget::serve(tcp::socket socket)
{
    std::string buffer;
    co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", use_awaitable);
    record(buffer.substr(0, buffer.find("\r\n")));
    const std::string body = targetBody;
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    co_await asio::async_write(socket, asio::buffer(answer), use_awaitable);
    // Ends the stream after the answer, which is what lets readToEnd return without waiting for
    // its time-out.
    socket.shutdown(tcp::socket::shutdown_send);
}

// The seed is fixed, so a given size yields the same page in every run. The state wraps at 32
// bits, as unsigned arithmetic defines, and the top byte is taken because the low bits of such a
// generator repeat after short periods. The page is complete before run() lets a client ask for
// it.
PageServer::PageServer(size_t size)
{
    uint32_t state = 0x9e3779b9;
    m_page.resize(size);
    for (auto& c : m_page) {
        state = state * 1664525 + 1013904223;
        c = char(state >> 24);
    }
    run();
}

PageServer::~PageServer()
{
    stop();
}

awaitable<void> PageServer::serve(tcp::socket socket)
{
    std::string buffer;
    co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", use_awaitable);
    record(buffer.substr(0, buffer.find("\r\n")));
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
        + std::to_string(m_page.size()) + "\r\nConnection: close\r\n\r\n";
    // Both buffers go out in one write without copying the page. They only refer to their data, so
    // head has to stay in this coroutine's frame and m_page must not change until the write is
    // done.
    co_await asio::async_write(
        socket, std::array{asio::const_buffer(asio::buffer(head)), asio::const_buffer(asio::buffer(m_page))},
        use_awaitable);
    socket.shutdown(tcp::socket::shutdown_send);
}

// Gives nothing for another status or when the head has no end; a 200 with no content gives an
// empty string instead.
std::optional<std::string> bodyOf200(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 200") || end == std::string::npos)
        return std::nullopt;
    return answer.substr(end + 4);
}

KeepAliveTarget::KeepAliveTarget(std::string name, bool chunked)
    : m_name(std::move(name))
    , m_chunked(chunked)
{
    run();
}

KeepAliveTarget::~KeepAliveTarget()
{
    stop();
}

// Serves requests on one connection until the client leaves. The buffer outlives each round
// because a read may bring in the body, or the start of the next request, along with the head.
awaitable<void> KeepAliveTarget::serve(tcp::socket socket)
{
    std::string buffer;
    for (;;) {
        // Returns the length up to and including the blank line; the buffer may already hold more
        // than that.
        const size_t headEnd = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer),
                                                               "\r\n\r\n", use_awaitable);
        const std::string head = buffer.substr(0, headEnd);
        buffer.erase(0, headEnd);
        const std::string line = head.substr(0, head.find("\r\n"));
        record(line);
        size_t length = 0;
        // Lowered for the search only. Lowering keeps every position, so an offset found here is
        // valid in head as well.
        const std::string lower = [&] {
            std::string l = head;
            for (auto& c : l)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            return l;
        }();
        // The leading line break ties the match to the start of a line, and 17 is the length of
        // the text searched for. Without the header, length stays 0 and no body is awaited.
        if (const size_t at = lower.find("\r\ncontent-length:"); at != std::string::npos)
            length = std::stoul(head.substr(at + 17));
        while (buffer.size() < length) {
            std::array<char, 4096> chunk{};
            const size_t n = co_await socket.async_read_some(asio::buffer(chunk), use_awaitable);
            buffer.append(chunk.data(), n);
        }
        // Echoes name, method, path and body, so that a test can tell which target answered what:
        // B turns "POST /two HTTP/1.1" with the body "payload" into "B POST /two payload". Without
        // a body the text ends in a space.
        const std::string body
            = m_name + " " + line.substr(0, line.rfind(' ')) + " " + buffer.substr(0, length);
        buffer.erase(0, length);
        std::string answer = "HTTP/1.1 200 OK\r\n";
        if (m_chunked) {
            // Two chunks, an extension and a trailer make the receiver cope with more than the
            // plainest chunked form. "A GET /one " has 11 bytes and goes out as chunks of 5 and 6,
            // the second headed "6;ext=1". The body holds at least two spaces, so half is never 0,
            // which would end the answer early.
            const size_t half = body.size() / 2;
            const auto hex = [](size_t n) {
                char text[32];
                std::snprintf(text, sizeof text, "%zx", n);
                return std::string(text);
            };
            answer += "Transfer-Encoding: chunked\r\n\r\n" + hex(half) + "\r\n" + body.substr(0, half)
                + "\r\n" + hex(body.size() - half) + ";ext=1\r\n" + body.substr(half)
                + "\r\n0\r\nTrailer: x\r\n\r\n";
        } else {
            answer += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: keep-alive\r\n\r\n"
                + body;
        }
        co_await asio::async_write(socket, asio::buffer(answer), use_awaitable);
    }
}

namespace {

// Copies one direction until it ends or fails. Each coroutine holds the shared pair, so both
// sockets live until the later of the two directions is done.
awaitable<void> pipe(std::shared_ptr<std::pair<tcp::socket, tcp::socket>> pair, bool forward)
{
    tcp::socket& from = forward ? pair->first : pair->second;
    tcp::socket& to = forward ? pair->second : pair->first;
    std::array<char, 16384> data{};
    for (;;) {
        std::error_code ec;
        const size_t n
            = co_await from.async_read_some(asio::buffer(data), asio::redirect_error(use_awaitable, ec));
        // Bytes that were read are passed on before the read's error is looked at.
        if (n > 0) {
            std::error_code wec;
            co_await asio::async_write(to, asio::buffer(data.data(), n),
                                       asio::redirect_error(use_awaitable, wec));
            if (wec)
                break;
        }
        if (ec)
            break;
    }
    // Only the sending side is shut: the peer learns that no more data comes, while the other
    // direction can still finish.
    std::error_code ignored;
    to.shutdown(tcp::socket::shutdown_send, ignored);
}

// One direction runs detached and the other is awaited here, so this may return while the first is
// still copying.
awaitable<void> relayBoth(tcp::socket a, tcp::socket b)
{
    auto pair = std::make_shared<std::pair<tcp::socket, tcp::socket>>(std::move(a), std::move(b));
    asio::co_spawn(pair->first.get_executor(), pipe(pair, true), asio::detached);
    co_await pipe(pair, false);
}

} // namespace

Socks5Upstream::Socks5Upstream()
{
    run();
}

Socks5Upstream::~Socks5Upstream()
{
    stop();
}

// Reads the greeting, accepts it without authentication, then reads the request. Exact reads keep
// it from taking bytes that belong to the tunnel.
awaitable<void> Socks5Upstream::serve(tcp::socket socket)
{
    // Lengths read into it come from a single byte, at most 255, and so always fit.
    std::array<uint8_t, 262> buf{};
    co_await asio::async_read(socket, asio::buffer(buf, 2), use_awaitable);
    co_await asio::async_read(socket, asio::buffer(buf, buf[1]), use_awaitable);
    co_await asio::async_write(socket, asio::buffer("\x05\x00", 2), use_awaitable);
    co_await asio::async_read(socket, asio::buffer(buf, 4), use_awaitable);
    std::string host;
    if (buf[3] == 1) {
        std::array<uint8_t, 4> a{};
        co_await asio::async_read(socket, asio::buffer(a), use_awaitable);
        host = asio::ip::address_v4(a).to_string();
    } else if (buf[3] == 4) {
        std::array<uint8_t, 16> a{};
        co_await asio::async_read(socket, asio::buffer(a), use_awaitable);
        host = asio::ip::address_v6(a).to_string();
    } else {
        co_await asio::async_read(socket, asio::buffer(buf, 1), use_awaitable);
        // Copied out first, because the next read overwrites buf[0] with the host's first
        // character.
        const size_t len = buf[0];
        co_await asio::async_read(socket, asio::buffer(buf, len), use_awaitable);
        host.assign(reinterpret_cast<const char*>(buf.data()), len);
    }
    std::array<uint8_t, 2> p{};
    co_await asio::async_read(socket, asio::buffer(p), use_awaitable);
    // The port comes high byte first: 0x1F 0x90 gives 31 * 256 + 144 = 8080.
    const uint16_t port = uint16_t(p[0] << 8 | p[1]);
    // Recorded before the name is resolved, so a destination that cannot be reached shows up too.
    record(host + ":" + std::to_string(port));
    tcp::socket remote(m_io);
    std::error_code ec;
    tcp::resolver resolver(m_io);
    // A failed lookup throws and closes the connection with no reply; a failed connect is kept in
    // ec and answered with code 5.
    const auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), use_awaitable);
    co_await asio::async_connect(remote, endpoints, asio::redirect_error(use_awaitable, ec));
    // The bound address is sent as an IPv4 address and port of zeros, which makes the ten bytes
    // socksConnect waits for.
    const std::array<uint8_t, 10> reply{5, uint8_t(ec ? 5 : 0), 0, 1, 0, 0, 0, 0, 0, 0};
    co_await asio::async_write(socket, asio::buffer(reply), use_awaitable);
    if (!ec)
        co_await relayBoth(std::move(socket), std::move(remote));
}

HttpConnectUpstream::HttpConnectUpstream()
{
    run();
}

HttpConnectUpstream::~HttpConnectUpstream()
{
    stop();
}

// Takes the destination from the request line and ignores the other headers.
awaitable<void> HttpConnectUpstream::serve(tcp::socket socket)
{
    std::string buffer;
    const size_t head
        = co_await asio::async_read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", use_awaitable);
    const std::string line = buffer.substr(0, buffer.find("\r\n"));
    // "CONNECT host:port HTTP/1.1"
    const std::string target = line.substr(8, line.rfind(' ') - 8);
    record(target);
    // The last colon is the one before the port, as an IPv6 host has colons of its own:
    // "[::1]:443" splits into "[::1]" and "443". The resolver gets the host without brackets, the
    // record keeps them.
    const size_t colon = target.rfind(':');
    std::string host = target.substr(0, colon);
    if (host.starts_with("["))
        host = host.substr(1, host.size() - 2);
    tcp::socket remote(m_io);
    tcp::resolver resolver(m_io);
    std::error_code ec;
    const auto endpoints = co_await resolver.async_resolve(host, target.substr(colon + 1), use_awaitable);
    co_await asio::async_connect(remote, endpoints, asio::redirect_error(use_awaitable, ec));
    const std::string answer
        = ec ? "HTTP/1.1 502 Bad Gateway\r\n\r\n" : "HTTP/1.1 200 Connection established\r\n\r\n";
    co_await asio::async_write(socket, asio::buffer(answer), use_awaitable);
    if (!ec) {
        // Bytes the client sent right behind the head already belong to the tunnel. They go out
        // before the relay starts, or they would be lost.
        if (buffer.size() > head)
            co_await asio::async_write(remote, asio::buffer(buffer.substr(head)), use_awaitable);
        co_await relayBoth(std::move(socket), std::move(remote));
    }
}

// Throws when the connection is refused. The 5 s bound applies to each blocking call, not to a
// whole exchange.
tcp::socket connectTo(asio::io_context& io, uint16_t port, const std::string& address)
{
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::make_address(address), port));
    timeval timeout{5, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return socket;
}

void sendAll(tcp::socket& socket, const std::string& data)
{
    asio::write(socket, asio::buffer(data));
}

// Plain recv: it honours the socket's receive time-out, so a fault ends the read instead of hanging it.
std::string readToEnd(tcp::socket& socket)
{
    std::string result;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(socket.native_handle(), chunk, sizeof chunk, 0);
        // Close, error and time-out all end here, and what arrived until then is returned.
        if (n <= 0)
            return result;
        result.append(chunk, size_t(n));
    }
}

// Reads byte by byte, so that nothing after the blank line leaves the socket; the body or tunnel
// data stays there for the next reader. On close or time-out the incomplete head is returned.
std::string readHead(tcp::socket& socket)
{
    std::string head;
    char c = 0;
    while (!head.ends_with("\r\n\r\n")) {
        if (::recv(socket.native_handle(), &c, 1, 0) != 1)
            break;
        head.push_back(c);
    }
    return head;
}

// Reads one response and leaves the connection ready for the next. An empty result means an empty
// body, a failed read or a head without framing; headOut lets the caller look at the head as well.
std::string readFramedBody(tcp::socket& socket, std::string* headOut)
{
    const std::string head = readHead(socket);
    if (headOut)
        *headOut = head;
    if (head.empty())
        return {};
    std::string lower = head;
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // All or nothing: a body cut short comes back empty, not partial.
    const auto readExactly = [&](size_t n) {
        std::string data(n, '\0');
        size_t got = 0;
        while (got < n) {
            const ssize_t r = ::recv(socket.native_handle(), data.data() + got, n - got, 0);
            if (r <= 0)
                return std::string();
            got += size_t(r);
        }
        return data;
    };
    // Drops the line break. A blank line and a failed read both give an empty string, so a caller
    // cannot tell them apart.
    const auto readLine = [&] {
        std::string line;
        char c = 0;
        while (!line.ends_with("\r\n")) {
            if (::recv(socket.native_handle(), &c, 1, 0) != 1)
                return std::string();
            line.push_back(c);
        }
        return line.substr(0, line.size() - 2);
    };
    if (lower.find("transfer-encoding: chunked") != std::string::npos) {
        std::string body;
        for (;;) {
            const std::string sizeLine = readLine();
            if (sizeLine.empty())
                return {};
            // The hexadecimal number ends at the first other character, so "6;ext=1" reads as 6.
            const size_t n = std::stoul(sizeLine, nullptr, 16);
            if (n == 0)
                break;
            body += readExactly(n);
            // Takes the line break that follows the chunk's data, which would otherwise pass for
            // the next size line.
            readLine();
        }
        // Skips trailers up to the blank line, so that they do not end up in the next response's
        // head.
        while (!readLine().empty()) { }
        return body;
    }
    const size_t at = lower.find("content-length:");
    return at == std::string::npos ? std::string() : readExactly(std::stoul(head.substr(at + 15)));
}

// Uses the absolute URL form that a plain HTTP proxy expects, and asks to close so that readToEnd
// comes to an end.
std::string httpProxyGet(uint16_t proxyPort, uint16_t targetPort, const std::string& path)
{
    asio::io_context io;
    auto socket = connectTo(io, proxyPort);
    const std::string authority = "127.0.0.1:" + std::to_string(targetPort);
    sendAll(socket,
            "GET http://" + authority + path + " HTTP/1.1\r\nHost: " + authority
                + "\r\nConnection: close\r\n\r\n");
    return readToEnd(socket);
}

std::string connectProxyGet(uint16_t proxyPort, uint16_t targetPort, const std::string& path)
{
    asio::io_context io;
    auto socket = connectTo(io, proxyPort);
    const std::string authority = "127.0.0.1:" + std::to_string(targetPort);
    sendAll(socket, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    const std::string head = readHead(socket);
    // A refusal is returned as the answer, so tests can check its status the same way as with
    // httpProxyGet.
    if (!head.starts_with("HTTP/1.1 200"))
        return head;
    sendAll(socket, "GET " + path + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n");
    return readToEnd(socket);
}

// Returns the proxy's reply code, 0 for success, or -1 when the proxy turns down the greeting or
// does not send a full reply. The socket is then ready for tunnel data.
int socksConnect(tcp::socket& socket, const std::string& host, uint16_t targetPort, uint8_t addressType)
{
    // Offers a single method, no authentication, so any other choice counts as a refusal.
    sendAll(socket, std::string("\x05\x01\x00", 3));
    std::array<uint8_t, 2> choice{};
    if (::recv(socket.native_handle(), choice.data(), 2, MSG_WAITALL) != 2 || choice[1] != 0)
        return -1;
    std::string request("\x05\x01\x00", 3);
    request += char(addressType);
    if (addressType == 1) {
        // Throws unless host is a literal address of the type asked for; names go with type 3.
        const auto bytes = asio::ip::make_address_v4(host).to_bytes();
        request.append(reinterpret_cast<const char*>(bytes.data()), 4);
    } else if (addressType == 4) {
        const auto bytes = asio::ip::make_address_v6(host).to_bytes();
        request.append(reinterpret_cast<const char*>(bytes.data()), 16);
    } else {
        // The length is one byte, so a name can have at most 255 characters.
        request += char(host.size());
        request += host;
    }
    request += char(targetPort >> 8);
    request += char(targetPort & 0xFF);
    sendAll(socket, request);
    // Ten bytes make a reply with an IPv4 address: four of header, four of address, two of port.
    std::array<uint8_t, 10> reply{};
    if (::recv(socket.native_handle(), reply.data(), 10, MSG_WAITALL) != 10)
        return -1;
    return reply[1];
}

// The answer stays empty unless the reply is 0.
SocksResult socksGet(uint16_t proxyPort, const std::string& host, uint16_t targetPort, uint8_t addressType)
{
    SocksResult result;
    asio::io_context io;
    auto socket = connectTo(io, proxyPort);
    result.reply = socksConnect(socket, host, targetPort, addressType);
    if (result.reply != 0)
        return result;
    sendAll(socket, "GET / HTTP/1.1\r\nHost: " + host + "\r\n\r\n");
    result.answer = readToEnd(socket);
    return result;
}

// Makes a real connection and drops it at once, so a listening server sees a client that sends
// nothing.
bool portIsOpen(uint16_t port)
{
    asio::io_context io;
    tcp::socket socket(io);
    std::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return !ec;
}

namespace {

// The kernel's first port for outgoing connections; 0 when it cannot be read.
uint16_t firstEphemeralPort()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned first = 0;
    return range >> first && first <= 65535 ? uint16_t(first) : 0;
}

// Binds without listening; the port is free again on return.
bool bindable(uint16_t port)
{
    asio::io_context io;
    tcp::acceptor acceptor(io);
    std::error_code ec;
    acceptor.open(tcp::v4(), ec);
    if (!ec)
        acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
    return !ec;
}

} // namespace

// The port is closed again when this returns, so something else could take it before the caller does. Ports
// are therefore never handed out twice in one run, and they come from below the ephemeral range where the
// system has one, so that no outgoing connection of this or another program takes one meanwhile.
uint16_t freePort()
{
    // Shared by all callers in the process; the lock covers the choice and its entry in the set,
    // so two threads cannot get the same port.
    static std::mutex mutex;
    static std::set<uint16_t> given;
    static std::minstd_rand random{std::random_device{}()};
    const std::lock_guard lock(mutex);
    const uint16_t ephemeral = firstEphemeralPort();
    // With a range that starts at 32768 the picks run from 22768 to 32767. The bound of 12000
    // keeps the lowest possible pick at 2001, clear of the privileged ports.
    if (ephemeral > 12000) {
        std::uniform_int_distribution<unsigned> pick(ephemeral - 10000u, ephemeral - 1u);
        for (int attempt = 0; attempt < 200; ++attempt) {
            const auto port = uint16_t(pick(random));
            if (!given.contains(port) && bindable(port)) {
                given.insert(port);
                return port;
            }
        }
    }
    // Reached when the range is unknown, starts too low, or 200 picks found nothing. The kernel
    // chooses, and a port given out earlier is refused by the set and another one asked for.
    for (;;) {
        asio::io_context io;
        tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        const uint16_t port = acceptor.local_endpoint().port();
        if (given.insert(port).second)
            return port;
    }
}

// Binds to ::1 itself, since a system may open IPv6 sockets and still have no loopback address
// configured.
bool ipv6LoopbackAvailable()
{
    asio::io_context io;
    std::error_code ec;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v6(), ec);
    if (!ec)
        acceptor.bind(tcp::endpoint(asio::ip::make_address("::1"), 0), ec);
    return !ec;
}

} // namespace zindle::test
