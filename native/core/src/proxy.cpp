/*
 * Serves SOCKS5 and HTTP proxy clients on one port and carries their traffic through the outbound
 * that the Router names. MixedInbound::open binds the port and starts the threads; acceptLoop
 * hands each client to one thread's io_context, and Session picks the protocol from the first
 * byte. Session::open then dials, directly or through an upstream proxy, and relay joins the two
 * sockets with one pump per direction. One connection stays on one thread, so its state needs no
 * lock, while the Traffic counters are atomic and shared by all threads. runDelayTests uses the
 * same dialling code on an io_context of its own.
 */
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

// Bounds the connect and the upstream's handshake separately, so a dial through a proxy can take
// up to twice this long.
constexpr auto connectTimeout = 10s;
// Limit for a message head while its end is being searched for. Reaching it makes async_read_until
// fail with not_found.
constexpr size_t maxHeaderBytes = 64 * 1024;
constexpr size_t relayBufferBytes = 128 * 1024;
// Both the capacity asked for each pipe and the most one splice call may move.
constexpr size_t spliceBytes = 1024 * 1024;
// Makes an awaited operation return its error code with its result instead of throwing. It is used
// where an error is an expected end or has to be handled on the spot.
constexpr auto tuple = asio::experimental::as_tuple(use_awaitable);

// asio opens its sockets inheritable. The app may start programs while the core runs (a browser, a settings
// tool); one that kept the listener would hold the mixed port after stop and fail the next start.
void closeOnExec(int fd)
{
    // F_SETFD replaces the whole set of descriptor flags, so the present ones are read and kept.
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0)
        ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

// Holds the counters it counts on: at stop, coroutine frames are torn down in no fixed order.
class ConnectionCount
{
public:
    // The member pointer chooses the counter, so one class serves connectionsIn and
    // connectionsOut. The count rises here and falls in the destructor, whichever way a coroutine
    // ends.
    ConnectionCount(std::shared_ptr<Traffic> traffic, std::atomic<int64_t> Traffic::*count)
        : m_traffic(std::move(traffic))
        , m_count(count)
    {
        ++((*m_traffic).*m_count);
    }
    ~ConnectionCount() { --((*m_traffic).*m_count); }
    // A copy would lower the counter a second time without having raised it.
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
    // Whatever onExpiry refers to must be declared before the Deadline, so that it is destroyed
    // after it. connectTcp, dial and probe keep to this order.
    Deadline(const asio::any_io_executor& ex, std::chrono::steady_clock::duration after,
             std::function<void()> onExpiry)
        : m_timer(ex, after)
        , m_alive(std::make_shared<bool>(true))
    {
        // The handler owns a share of the flag, because it can run after this object is gone.
        // Cancelling cannot recall a handler that is already queued with success; the cleared flag
        // is what stops that one.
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
    // blocked and unsupported are refusals decided by rule, and clients are told the request is
    // not allowed. failed means that an attempt was made and went wrong.
    enum class Kind { blocked, unsupported, failed };
    Kind kind = Kind::failed;
    std::string message;
    // Set only when a system error caused the failure; socksReplyCode derives its answer from it.
    std::error_code code;
};

// Filled in by dial. Coroutines here hand results back through references: GCC 12 mis-compiles
// aggregates holding strings that are built in a co_return.
struct Dialed
{
    // Holds a value only when dial returned true. It is optional because a socket cannot exist
    // without an executor.
    std::optional<tcp::socket> socket;
    std::string pending; // bytes the upstream proxy sent past its handshake, for the client
    DialFailure failure;
};

// An IPv6 address is recognised by its colon and put in brackets: "::1" with port 443 gives
// "[::1]:443", while "example.com" gives "example.com:443".
std::string hostPort(const std::string& host, uint16_t port)
{
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// May read more than n bytes. The surplus stays in buffer, so callers erase only what they have
// parsed. The end of the stream throws.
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
    // The buffer can hold bytes after the head, so callers need the returned length to tell the
    // two apart.
    const size_t n = co_await asio::async_read_until(socket, dyn, "\r\n\r\n", use_awaitable);
    co_return n;
}

// A destination on this machine, asked for by a client that is not.
struct LoopbackRefused : std::runtime_error
{
    LoopbackRefused()
        : std::runtime_error("destinations on this machine's loopback are refused to clients on the network")
    { }
};

bool isLocalAddress(const asio::ip::address& address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return isLocalAddress(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()));
    return address.is_loopback() || address.is_unspecified();
}

// Names and literals that mean this machine, before any lookup.
bool namesThisMachine(const std::string& host)
{
    std::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (!ec)
        return isLocalAddress(address);
    // One trailing dot is removed and case is ignored, so "LOCALHOST." matches, and so does
    // "app.localhost".
    const std::string name = toLower(host.ends_with(".") ? host.substr(0, host.size() - 1) : host);
    return name == "localhost" || name.ends_with(".localhost");
}

awaitable<tcp::socket> connectTcp(const std::string& host, uint16_t port,
                                  std::chrono::steady_clock::duration timeout, bool refuseLoopback = false)
{
    const auto ex = co_await asio::this_coro::executor;
    tcp::socket socket(ex);
    tcp::resolver resolver(ex);
    // One deadline covers both the lookup and the connect. On expiry the resolver is cancelled and
    // the socket closed, so whichever wait is pending ends with an error and dial reports a
    // failure.
    Deadline deadline(ex, timeout, [&] {
        resolver.cancel();
        std::error_code ignored;
        socket.close(ignored);
    });
    const auto endpoints = co_await resolver.async_resolve(host, std::to_string(port), use_awaitable);
    if (refuseLoopback) {
        // One local address among the results refuses the whole destination. The check uses the
        // very list that is connected to below, so no second lookup can give a different answer.
        for (const auto& entry : endpoints) {
            if (isLocalAddress(entry.endpoint().address()))
                throw LoopbackRefused();
        }
    }
    co_await asio::async_connect(socket, endpoints, use_awaitable);
    closeOnExec(socket.native_handle());
    // Small writes, such as handshake messages, go out at once instead of waiting to be merged
    // with later ones.
    socket.set_option(tcp::no_delay(true));
    co_return socket;
}

awaitable<void> socksHandshake(tcp::socket& socket, const Outbound& upstream, const std::string& host,
                               uint16_t port)
{
    // Lengths are given explicitly because these messages contain zero bytes, at which a plain
    // literal would end. Without a user name only method 0 is offered (05 01 00), otherwise 0 and
    // 2 (05 02 00 02).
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
    // The upstream may choose method 0 even when a user name was offered; the credentials are then
    // not sent.
    if (choice[1] == 2) {
        // Each length travels in a single byte, so anything above 255 would be cut and shift the
        // rest of the message.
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
    // Address literals are sent in binary form. A name is sent as text without a local lookup, so
    // the upstream resolves it.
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
        // Type 3 is a length byte and the name. For example.com and port 443 the whole request is
        // 05 01 00 03 0B, the eleven letters, then 01 BB.
        request += '\x03';
        request += char(host.size());
        request += host;
    }
    // The port goes high byte first: 443 is 0x01BB, so 01 and then BB.
    request += char(port >> 8);
    request += char(port & 0xFF);
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);

    std::array<uint8_t, 4> head{};
    co_await asio::async_read(socket, asio::buffer(head), use_awaitable);
    if (head[1] != 0)
        throw std::runtime_error("the SOCKS5 upstream answered with code " + std::to_string(head[1]));
    // What remains is the bound address and a two-byte port: 6 bytes for IPv4, 18 for IPv6, and
    // the length byte's value plus 2 for a name.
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
    // The bound address is read only to get it out of the way; left in the socket, it would reach
    // the client as the first bytes of the destination. All reads here have exact sizes, so
    // nothing is left over for pending.
    std::string skip(rest, '\0');
    co_await asio::async_read(socket, asio::buffer(skip), use_awaitable);
}

awaitable<void> httpConnectHandshake(tcp::socket& socket, const Outbound& upstream, const std::string& host,
                                     uint16_t port, std::string& pending)
{
    const std::string target = hostPort(host, port);
    std::string request = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // Credentials are added only when a user name is set; a password alone is not sent.
    if (!upstream.username.empty())
        request += "Proxy-Authorization: Basic " + encodeBase64(upstream.username + ":" + upstream.password)
            + "\r\n";
    request += "\r\n";
    co_await asio::async_write(socket, asio::buffer(request), use_awaitable);
    std::string buffer;
    const size_t head = co_await readHead(socket, buffer);
    // The status code stands at positions 9 to 11 of "HTTP/1.1 200", which is why at least 12
    // characters are needed. Only 200 opens the tunnel.
    const std::string_view status(buffer.data(), buffer.find("\r\n"));
    // "HTTP/1.1 200 ..."
    if (!status.starts_with("HTTP/1.") || status.size() < 12 || status.substr(9, 3) != "200")
        throw std::runtime_error("the HTTP upstream answered " + inQuotes(toValidUtf8(status)));
    // A destination that speaks first may have its bytes arrive together with the head. They
    // belong to the client and are handed on as pending.
    pending = buffer.substr(head);
}

// Opens a connection to host:port through a plain (non-group) outbound; false with result.failure set
// when it cannot.
awaitable<bool> dial(const Outbound& out, const std::string& host, uint16_t port, Dialed& result,
                     std::chrono::steady_clock::duration timeout = connectTimeout,
                     bool refuseLoopback = false)
{
    using Kind = DialFailure::Kind;
    // The refusals up to the try block are decided without opening a socket. A refusal text stored
    // in the outbound comes before the checks on its type, so the more precise reason is the one
    // reported.
    if (out.type == "block") {
        result.failure = DialFailure{Kind::blocked, "blocked by outbound " + inQuotes(out.tag), {}};
        co_return false;
    }
    if (!out.refusal.empty()) {
        result.failure = DialFailure{Kind::unsupported, out.refusal, {}};
        co_return false;
    }
    // Group types such as selector end here too, so the caller has to resolve a group to one of
    // its members first.
    if (out.type != "direct" && out.type != "socks" && out.type != "http" && !out.viaEngine) {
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
            // Only a direct connection passes refuseLoopback on, since only here is the host
            // looked up on this machine.
            result.socket.emplace(co_await connectTcp(host, port, timeout, refuseLoopback));
            co_return true;
        }
        tcp::socket socket = co_await connectTcp(out.server, out.port, timeout);
        const auto ex = co_await asio::this_coro::executor;
        // The connect's own deadline ended with connectTcp, so the handshake gets a fresh one.
        // Without it, an upstream that accepts and then stays silent would hold the client
        // indefinitely.
        Deadline deadline(ex, timeout, [&] {
            std::error_code ignored;
            socket.close(ignored);
        });
        // A node of the protocol engine is a SOCKS5 hop to the engine's inbound for it.
        if (out.type == "socks" || out.viaEngine)
            co_await socksHandshake(socket, out, host, port);
        else
            co_await httpConnectHandshake(socket, out, host, port, result.pending);
        result.socket.emplace(std::move(socket));
        co_return true;
    } catch (const LoopbackRefused& e) {
        // This handler and the next come before the general one because both exception types
        // derive from std::exception; the general handler would lose the refusal and the error
        // code.
        result.failure = DialFailure{Kind::blocked, e.what(), {}};
    } catch (const std::system_error& e) {
        result.failure = DialFailure{Kind::failed, e.code().message(), e.code()};
    } catch (const std::exception& e) {
        result.failure = DialFailure{Kind::failed, e.what(), {}};
    }
    co_return false;
}

// Shared by the two pumps of one connection. The sockets close and the outgoing count falls when
// the last pump lets go of it.
struct Tunnel
{
    Tunnel(tcp::socket c, tcp::socket r, const std::shared_ptr<Traffic>& t)
        : client(std::move(c))
        , remote(std::move(r))
        , traffic(t)
        , outCount(t, &Traffic::connectionsOut)
    { }
    // Closing also ends the other pump's pending wait with an error, so one failing direction
    // brings both down.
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
        // Both ends are non-blocking, since a splice that had to wait would stall every connection
        // on the thread. A failure leaves -1 in both places, which valid() and the destructor
        // test.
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

// Empty pipes kept by each relay thread. A pump holds a pipe only while bytes are in it, so an idle
// connection costs its two sockets and no more.
class PipePool
{
public:
    // Can return a pipe whose creation failed, so the caller has to check valid().
    static std::unique_ptr<Pipe> take()
    {
        auto& pool = pipes();
        if (pool.empty())
            return std::make_unique<Pipe>();
        auto pipe = std::move(pool.back());
        pool.pop_back();
        return pipe;
    }
    // Only an empty pipe may come back: bytes left in it would be delivered to the next connection
    // that takes it. Beyond the pool's limit the pipe is simply closed.
    static void giveBack(std::unique_ptr<Pipe> pipe)
    {
        auto& pool = pipes();
        if (pool.size() < maxPooled)
            pool.push_back(std::move(pipe));
    }

private:
    static constexpr size_t maxPooled = 16;
    static std::vector<std::unique_ptr<Pipe>>& pipes()
    {
        // One pool per thread needs no lock, and a pump stays on the thread of its connection.
        thread_local std::vector<std::unique_ptr<Pipe>> pool;
        return pool;
    }
};

// unsupported is returned only while no byte has moved, so the caller can start over with an
// ordinary copy and lose nothing. done means the source ended its stream.
enum class SpliceEnd { done, failed, unsupported };

// Moves bytes socket to socket through a pipe inside the kernel: no copy through this process,
// which is what keeps a proxied transfer close to a direct one.
awaitable<SpliceEnd> splicePump(tcp::socket& from, tcp::socket& to, std::atomic<int64_t>& counter)
{
    std::error_code ec;
    // The descriptors themselves must be non-blocking, so that splice answers EAGAIN and the
    // coroutine can wait without stopping the thread.
    from.native_non_blocking(true, ec);
    if (!ec)
        to.native_non_blocking(true, ec);
    if (ec)
        co_return SpliceEnd::unsupported;
    std::unique_ptr<Pipe> pipe;
    bool first = true;
    for (;;) {
        if (!pipe) {
            pipe = PipePool::take();
            // After the first transfer, the lack of a pipe ends the connection as failed; the
            // fallback copy is chosen only at the start.
            if (!pipe->valid())
                co_return first ? SpliceEnd::unsupported : SpliceEnd::failed;
        }
        const ssize_t n = ::splice(from.native_handle(), nullptr, pipe->writeEnd(), nullptr, spliceBytes,
                                   SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            // The pipe is empty here: it goes back while this side waits.
            PipePool::giveBack(std::move(pipe));
            // Only readiness is awaited here. The next round of the loop takes a pipe again and
            // does the reading.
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
        if (n == 0) {
            PipePool::giveBack(std::move(pipe));
            co_return SpliceEnd::done;
        }
        // Bytes are counted when they leave the source, before the other side has accepted them.
        counter += n;
        size_t inPipe = size_t(n);
        // A full socket may take only part of the pipe's content, so this loop runs until the pipe
        // is empty. The outer loop relies on that when it gives the pipe back.
        while (inPipe > 0) {
            const ssize_t m = ::splice(pipe->readEnd(), nullptr, to.native_handle(), nullptr, inPipe,
                                       SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
            if (m < 0 && errno == EINTR)
                continue;
            if (m < 0 && errno == EAGAIN) {
                auto [waitError] = co_await to.async_wait(tcp::socket::wait_write, tuple);
                if (waitError)
                    co_return SpliceEnd::failed; // the pipe still holds bytes: it is closed, not pooled
                continue;
            }
            if (m <= 0)
                co_return SpliceEnd::failed;
            inPipe -= size_t(m);
        }
    }
}

// The tunnel is taken by value, so each pump keeps both sockets alive for as long as it runs. The
// socket references below depend on that.
awaitable<void> pump(std::shared_ptr<Tunnel> tunnel, bool up, std::string initial)
{
    tcp::socket& from = up ? tunnel->client : tunnel->remote;
    tcp::socket& to = up ? tunnel->remote : tunnel->client;
    std::atomic<int64_t>& counter = up ? tunnel->traffic->uplinkTotal : tunnel->traffic->downlinkTotal;
    // These bytes were read along with a handshake and come before anything still in the socket,
    // so they have to be written before the first splice.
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
        // Passes on the end of this direction only. The other direction stays open, so a client
        // that has finished sending still receives its answer.
        to.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
    }
    if (spliced == SpliceEnd::failed) {
        tunnel->closeBoth();
        co_return;
    }
    // Reached only when splice is unsupported, so this larger buffer is not allocated for spliced
    // connections.
    std::vector<char> buffer(relayBufferBytes);
    for (;;) {
        auto [readError, n] = co_await from.async_read_some(asio::buffer(buffer), tuple);
        // Received data is delivered before the error is looked at, so a read that reports both
        // loses nothing.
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
    // The upward pump runs on its own while this coroutine carries the downward one. Both use the
    // same executor, so they do not run at the same moment, and closeBoth needs no lock.
    asio::co_spawn(ex, pump(tunnel, true, std::move(up)), asio::detached);
    co_await pump(tunnel, false, std::move(down));
}

uint8_t socksReplyCode(const DialFailure& failure)
{
    // Refusals carry no error code, so they are sorted out by kind first.
    if (failure.kind != DialFailure::Kind::failed)
        return 0x02; // not allowed by the rule set
    if (failure.code == asio::error::connection_refused)
        return 0x05;
    if (failure.code == asio::error::host_not_found || failure.code == asio::error::host_not_found_try_again
        || failure.code == asio::error::host_unreachable)
        return 0x04;
    if (failure.code == asio::error::network_unreachable)
        return 0x03;
    // Everything else, an expired deadline included, is a general failure.
    return 0x01;
}

std::string httpError(int status, std::string_view reason, std::string_view detail)
{
    // The length sent is that of the finished body in bytes, so a detail text outside ASCII is
    // still framed correctly.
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
    // Brackets keep an IPv6 address apart from its port: "[::1]:8080" gives "::1" and 8080. A
    // missing closing bracket, or anything other than a colon after it, is malformed.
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
    // Both "example.com" and "example.com:" take the default port.
    if (port.empty())
        return std::pair{host, defaultPort};
    const auto p = parsePort(port);
    if (!p)
        return std::nullopt;
    return std::pair{host, uint16_t(*p)};
}

// Closes the client when a handshake step outlasts its bound; an open tunnel is not watched.
class HandshakeWatch
{
public:
    // Holds the socket by reference, so the socket has to outlive the watch. Creating the watch
    // starts nothing; arm() does.
    HandshakeWatch(tcp::socket& client, std::chrono::steady_clock::duration bound)
        : m_timer(client.get_executor())
        , m_client(client)
        , m_bound(bound)
        , m_alive(std::make_shared<bool>(true))
    { }
    ~HandshakeWatch()
    {
        *m_alive = false;
        m_timer.cancel();
    }
    HandshakeWatch(const HandshakeWatch&) = delete;
    HandshakeWatch& operator=(const HandshakeWatch&) = delete;

    void arm()
    {
        // Setting a new expiry cancels an earlier wait, so arming again restarts the bound instead
        // of adding a second one.
        m_timer.expires_after(m_bound);
        // The flag is read through the handler's own copy before this is used, since the watch may
        // already be destroyed.
        m_timer.async_wait([this, alive = m_alive](std::error_code ec) {
            if (!ec && *alive) {
                std::error_code ignored;
                m_client.close(ignored);
            }
        });
    }
    void disarm() { m_timer.cancel(); }

private:
    asio::steady_timer m_timer;
    tcp::socket& m_client;
    std::chrono::steady_clock::duration m_bound;
    std::shared_ptr<bool> m_alive;
};

// One HTTP/1.x message head: the start line and the header fields in order.
struct HttpHead
{
    std::string startLine;
    std::vector<std::pair<std::string, std::string>> fields;

    // Only the stored name is put in lower case, so lowerName must already be. Of repeated fields
    // the first one counts.
    [[nodiscard]] std::optional<std::string> field(std::string_view lowerName) const
    {
        for (const auto& [name, value] : fields) {
            if (toLower(name) == lowerName)
                return value;
        }
        return std::nullopt;
    }
    // Whether a comma-separated field (Connection, Transfer-Encoding) lists token, in any letter case.
    [[nodiscard]] bool lists(std::string_view lowerName, std::string_view token) const
    {
        // Every field of that name is searched, since a list may be spread over several.
        // "keep-alive, Upgrade" lists "upgrade"; the token passed in must be in lower case.
        for (const auto& [name, value] : fields) {
            if (toLower(name) != lowerName)
                continue;
            size_t pos = 0;
            while (pos <= value.size()) {
                const size_t comma = std::min(value.find(',', pos), value.size());
                if (toLower(trim(std::string_view(value).substr(pos, comma - pos))) == token)
                    return true;
                pos = comma + 1;
            }
        }
        return false;
    }
};

// Expects a head that ends with its blank line, as async_read_until delivers it. Repeated fields
// are kept in their order, and a line without a colon is dropped.
HttpHead parseHead(std::string_view head)
{
    HttpHead result;
    size_t lineEnd = head.find("\r\n");
    result.startLine = std::string(head.substr(0, lineEnd));
    size_t pos = lineEnd + 2;
    while (pos + 2 <= head.size()) {
        const size_t end = head.find("\r\n", pos);
        if (end == std::string_view::npos || end == pos)
            break;
        const std::string_view line = head.substr(pos, end - pos);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos)
            result.fields.emplace_back(std::string(trim(line.substr(0, colon))),
                                       std::string(trim(line.substr(colon + 1))));
        pos = end + 2;
    }
    return result;
}

struct BodyFraming
{
    enum class Kind { none, length, chunked, untilClose };
    Kind kind = Kind::none;
    // Has a meaning only for Kind::length.
    uint64_t length = 0;
};

// nullopt when the length is not a plain decimal number.
std::optional<BodyFraming> framingOf(const HttpHead& head, bool request)
{
    // Chunked framing is tested first, so a Content-Length beside it is not read.
    if (head.lists("transfer-encoding", "chunked"))
        return BodyFraming{BodyFraming::Kind::chunked, 0};
    if (const auto length = head.field("content-length")) {
        // Eighteen digits are at most 999999999999999999, which fits in 64 bits, so stoull cannot
        // overflow. A sign or a space makes the value malformed.
        if (length->empty() || length->size() > 18
            || !std::all_of(length->begin(), length->end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return BodyFraming{BodyFraming::Kind::length, std::stoull(*length)};
    }
    // A request that announces no body has none, while an answer that announces none runs until
    // its sender closes.
    return BodyFraming{request ? BodyFraming::Kind::none : BodyFraming::Kind::untilClose, 0};
}

// These fields concern one connection only and are not forwarded. Transfer-Encoding is absent here
// because copyBody passes chunked bodies on with their chunk lines intact.
bool isHopByHop(const std::string& name)
{
    const std::string lower = toLower(name);
    return lower == "connection" || lower == "keep-alive" || lower == "proxy-connection"
        || lower == "proxy-authorization" || lower == "proxy-authenticate";
}

// The sender's connection fields are left out and exactly one is written at the end, so each side
// is told this proxy's decision and not its peer's.
std::string writeHead(const std::string& startLine, const HttpHead& head, std::string_view connection)
{
    std::string text = startLine + "\r\n";
    for (const auto& [name, value] : head.fields) {
        if (!isHopByHop(name))
            text.append(name).append(": ").append(value).append("\r\n");
    }
    text.append("Connection: ").append(connection).append("\r\n\r\n");
    return text;
}

// Reads more from socket into buffer; end of stream is an error here.
awaitable<void> readMore(tcp::socket& socket, std::string& buffer)
{
    std::array<char, 16384> chunk{};
    const size_t got = co_await socket.async_read_some(asio::buffer(chunk), use_awaitable);
    buffer.append(chunk.data(), got);
}

// Forwards n body bytes, first those already read into buffered.
awaitable<void> copyBytes(tcp::socket& from, std::string& buffered, tcp::socket& to, uint64_t n,
                          std::atomic<int64_t>& counter)
{
    // Bytes beyond n stay in buffered, because they already belong to the next message on the same
    // connection.
    const size_t now = size_t(std::min<uint64_t>(n, buffered.size()));
    if (now > 0) {
        co_await asio::async_write(to, asio::buffer(buffered.data(), now), use_awaitable);
        buffered.erase(0, now);
        counter += int64_t(now);
        n -= now;
    }
    std::vector<char> chunk(n > 0 ? std::min<uint64_t>(n, relayBufferBytes) : 0);
    while (n > 0) {
        // Reading no more than what is missing keeps this from taking bytes of the next message
        // off the socket.
        const size_t want = size_t(std::min<uint64_t>(n, chunk.size()));
        const size_t got = co_await from.async_read_some(asio::buffer(chunk.data(), want), use_awaitable);
        co_await asio::async_write(to, asio::buffer(chunk.data(), got), use_awaitable);
        counter += int64_t(got);
        n -= got;
    }
}

// Forwards one line (up to and with its CRLF) and returns it without the CRLF.
awaitable<std::string> copyLine(tcp::socket& from, std::string& buffered, tcp::socket& to,
                                std::atomic<int64_t>& counter)
{
    size_t end = buffered.find("\r\n");
    while (end == std::string::npos) {
        // Bounds the memory that a peer can fill by never sending a line end.
        if (buffered.size() > 8192)
            throw std::runtime_error("chunked body line too long");
        co_await readMore(from, buffered);
        end = buffered.find("\r\n");
    }
    // The line is copied out first, because copyBytes erases it from the buffer.
    std::string line = buffered.substr(0, end);
    co_await copyBytes(from, buffered, to, end + 2, counter);
    co_return line;
}

awaitable<void> copyBody(tcp::socket& from, std::string& buffered, tcp::socket& to, BodyFraming framing,
                         std::atomic<int64_t>& counter)
{
    switch (framing.kind) {
    case BodyFraming::Kind::none:
        co_return;
    case BodyFraming::Kind::length:
        co_await copyBytes(from, buffered, to, framing.length, counter);
        co_return;
    case BodyFraming::Kind::chunked:
        for (;;) {
            const std::string line = co_await copyLine(from, buffered, to, counter);
            // A chunk extension is cut off before parsing: "1a;name=x" gives "1a", which is 26, so
            // 28 bytes follow with the chunk's own CRLF.
            const std::string size(trim(std::string_view(line).substr(0, line.find(';'))));
            // Fifteen hexadecimal digits stay below 2 to the power of 60, so neither the parsing
            // nor the addition of 2 can overflow.
            if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), ::isxdigit))
                throw std::runtime_error("malformed chunk size");
            const uint64_t n = std::stoull(size, nullptr, 16);
            if (n == 0)
                break;
            co_await copyBytes(from, buffered, to, n + 2, counter);
        }
        // Trailer fields up to the empty line.
        while (!(co_await copyLine(from, buffered, to, counter)).empty()) { }
        co_return;
    case BodyFraming::Kind::untilClose: {
        // Bytes that arrived together with the head go first; the rest is read until the sender
        // closes.
        co_await copyBytes(from, buffered, to, buffered.size(), counter);
        std::vector<char> chunk(relayBufferBytes);
        for (;;) {
            auto [ec, got] = co_await from.async_read_some(asio::buffer(chunk), tuple);
            if (got > 0) {
                co_await asio::async_write(to, asio::buffer(chunk.data(), got), use_awaitable);
                counter += int64_t(got);
            }
            if (ec == asio::error::eof)
                co_return;
            // Only a regular end of stream completes the body. Any other error is thrown and ends
            // the client's connection, so a cut transfer is not taken for a full one.
            if (ec)
                throw std::system_error(ec);
        }
    }
    }
}

// One object serves every connection of the inbound, from several threads at once. What belongs to
// a single client lives in the coroutines' frames, so members added here must be constant or
// synchronised.
class Session
{
public:
    Session(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log,
            InboundSettings settings)
        : m_router(std::move(router))
        , m_traffic(std::move(traffic))
        , m_log(log)
        , m_settings(std::move(settings))
    { }

    awaitable<void> serve(tcp::socket client)
    {
        ConnectionCount in(m_traffic, &Traffic::connectionsIn);
        // Declared after the client parameter's lifetime has begun and destroyed before it ends,
        // as the watch's reference to the socket requires.
        HandshakeWatch watch(client, m_settings.handshakeTimeout);
        try {
            std::error_code ec;
            const auto peer = client.remote_endpoint(ec);
            // A client whose address cannot be read is treated as remote, the stricter of the two.
            Peer from{watch, ec || !m_settings.isLocalClient(peer.address())};
            watch.arm();
            std::string buffer;
            co_await readAtLeast(client, buffer, 1);
            // A SOCKS5 greeting starts with the version byte 5, which cannot begin an HTTP method.
            // The byte stays in the buffer because both handlers parse from the start.
            if (buffer[0] == 0x05)
                co_await socks(client, std::move(buffer), from);
            else
                co_await http(client, std::move(buffer), from);
        } catch (const std::exception& e) {
            m_log.debug(std::string("inbound connection ended: ") + e.what());
        }
    }

private:
    struct Peer
    {
        // Refers to the watch in serve()'s frame, which lives until the handlers awaited there
        // have returned.
        HandshakeWatch& watch;
        bool remote = false; // not on this machine's loopback
    };

    awaitable<bool> open(const std::string& host, uint16_t port, Dialed& result, const Peer& peer)
    {
        const std::string target = hostPort(host, port);
        // A LAN client reaching this machine's loopback-only services through us would bypass their
        // binding: refused by name here, and after the lookup for direct connections.
        if (peer.remote && namesThisMachine(host)) {
            result.failure = DialFailure{DialFailure::Kind::blocked, LoopbackRefused().what(), {}};
            m_log.warn(result.failure.message + "; refused [" + target + "]");
            co_return false;
        }
        // Chosen once for each connection and kept as a value across the awaits in dial, so a
        // later selection applies only to new connections.
        const Outbound out = m_router->route();
        // For direct connections dial repeats the loopback check on the looked-up addresses, since
        // a harmless-looking name can resolve to this machine.
        const bool opened = co_await dial(out, host, port, result, connectTimeout, peer.remote);
        if (opened)
            m_log.debug("[" + target + "] via [" + out.tag + "]");
        else if (result.failure.kind != DialFailure::Kind::failed)
            m_log.warn(result.failure.message + "; refused [" + target + "]");
        else
            m_log.info("[" + target + "] via [" + out.tag + "] failed: " + result.failure.message);
        co_return opened;
    }

    awaitable<void> socks(tcp::socket& client, std::string buffer, const Peer& peer)
    {
        co_await readAtLeast(client, buffer, 2);
        const size_t methods = uint8_t(buffer[1]);
        co_await readAtLeast(client, buffer, 2 + methods);
        // Only method 0, no authentication, is supported. The search is limited to the offered
        // methods, because the buffer may already hold bytes of the request.
        const bool noAuth = buffer.substr(2, methods).find('\0') != std::string::npos;
        buffer.erase(0, 2 + methods);
        if (!noAuth) {
            co_await asio::async_write(client, asio::buffer("\x05\xFF", 2), use_awaitable);
            co_return;
        }
        co_await asio::async_write(client, asio::buffer("\x05\x00", 2), use_awaitable);

        // Five bytes cover version, command, a reserved byte, the address type and the first byte
        // of the address, which for a name is its length.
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
            // For example.com the length byte is 11, so the name fills positions 5 to 15,
            // addressEnd is 16, and the port follows at 16 and 17.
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
        // The casts to unsigned matter where char is signed: a byte such as 0xBB would otherwise
        // become negative and spoil the port.
        const uint16_t port = uint16_t(uint8_t(buffer[addressEnd]) << 8 | uint8_t(buffer[addressEnd + 1]));
        buffer.erase(0, addressEnd + 2);
        // Only CONNECT is served. The test comes after the whole request has been read and its
        // address type accepted.
        if (command != 1) {
            co_await reply(client, 0x07);
            co_return;
        }
        Dialed remote;
        if (!co_await open(host, port, remote, peer)) {
            co_await reply(client, socksReplyCode(remote.failure));
            co_return;
        }
        // Success has to be written before the relay starts, or pending bytes from the destination
        // would reach the client ahead of the reply.
        co_await reply(client, 0x00);
        // Up to here the bound covers the dialling as well, since the watch has been armed since
        // the first byte was awaited.
        peer.watch.disarm();
        // What is left in buffer was sent by the client right after its request and goes to the
        // destination first.
        co_await relay(std::move(client), std::move(*remote.socket), std::move(remote.pending), m_traffic,
                       std::move(buffer));
    }

    static awaitable<void> reply(tcp::socket& client, uint8_t code)
    {
        const std::array<uint8_t, 10> answer{5, code, 0, 1, 0, 0, 0, 0, 0, 0};
        co_await asio::async_write(client, asio::buffer(answer), use_awaitable);
    }

    // Plain HTTP is handled request by request: each request goes to the host it names, over a
    // connection kept while the next request names the same host, and each answer is framed so that
    // the next request on the client connection is read as a request again.
    awaitable<void> http(tcp::socket& client, std::string buffer, const Peer& peer)
    {
        // These four variables describe one kept connection to an origin server and are reset
        // together. originKey tells which host and port it leads to.
        std::optional<tcp::socket> origin;
        std::optional<ConnectionCount> originCount;
        std::string originKey;
        std::string originBuffer;
        for (bool first = true;; first = false) {
            if (!first)
                peer.watch.arm(); // a kept-alive connection idles no longer than a handshake may
            auto dyn = asio::dynamic_buffer(buffer, maxHeaderBytes);
            // The returned errors separate a head that is too large, which gets an answer, from a
            // client that simply left.
            auto [readError, headEnd] = co_await asio::async_read_until(client, dyn, "\r\n\r\n", tuple);
            if (readError == asio::error::not_found)
                co_await send(client,
                              httpError(431, "Request Header Fields Too Large", "request head too large"));
            if (readError)
                co_return;
            peer.watch.disarm();
            const HttpHead request = parseHead(std::string_view(buffer).substr(0, headEnd));
            // What follows the head stays in the buffer: the request's body, the next request, or
            // early data for a tunnel.
            buffer.erase(0, headEnd);
            const std::string_view line = request.startLine;
            const size_t sp1 = line.find(' ');
            const size_t sp2 = line.rfind(' ');
            // The method ends at the first space and the version starts after the last one. If
            // both are the same space, one of the three parts is missing.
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
                if (!co_await open(authority->first, authority->second, remote, peer)) {
                    co_await send(client, failureAnswer(remote.failure));
                    co_return;
                }
                co_await send(client, "HTTP/1.1 200 Connection established\r\n\r\n");
                co_await relay(std::move(client), std::move(*remote.socket), std::move(remote.pending),
                               m_traffic, std::move(buffer));
                co_return;
            }

            const auto url = parseHttpUrl(uri);
            // An https URL is refused because this core would have to speak TLS to the origin
            // itself; clients use CONNECT for that.
            if (!url || url->https) {
                co_await send(client,
                              httpError(400, "Bad Request", "a proxy request needs an absolute http:// URI"));
                co_return;
            }
            const auto requestBody = framingOf(request, true);
            // Checked before anything is sent, because a body of unknown length could not be told
            // apart from the next request.
            if (!requestBody) {
                co_await send(client, httpError(400, "Bad Request", "malformed Content-Length"));
                co_return;
            }
            // HTTP/1.1 connections persist unless "close" is listed; with any other version the
            // client has to ask for "keep-alive".
            const bool clientKeepsAlive = version == "HTTP/1.1" ? !request.lists("connection", "close")
                                                                : request.lists("connection", "keep-alive");
            const bool upgrade = request.lists("connection", "upgrade") && request.field("upgrade");

            const std::string key = hostPort(url->host, url->port);
            // The open connection is reused only for the same host and port. Otherwise it is
            // dropped before dialling, along with its count and any bytes read from it.
            if (!origin || key != originKey) {
                origin.reset();
                originCount.reset();
                originBuffer.clear();
                Dialed remote;
                if (!co_await open(url->host, url->port, remote, peer)) {
                    co_await send(client, failureAnswer(remote.failure));
                    co_return;
                }
                origin.emplace(std::move(*remote.socket));
                originCount.emplace(m_traffic, &Traffic::connectionsOut);
                originBuffer = std::move(remote.pending);
                originKey = key;
            }
            const std::string forward
                = writeHead(method + " " + url->target + " " + version, request,
                            upgrade ? "Upgrade" : (clientKeepsAlive ? "keep-alive" : "close"));
            co_await asio::async_write(*origin, asio::buffer(forward), use_awaitable);
            m_traffic->uplinkTotal += int64_t(forward.size());
            // The body is sent completely before the answer is read, which leaves the buffer at
            // the start of the client's next request.
            co_await copyBody(client, buffer, *origin, *requestBody, m_traffic->uplinkTotal);

            HttpHead response;
            int status = 0;
            for (;;) {
                auto originDyn = asio::dynamic_buffer(originBuffer, maxHeaderBytes);
                const size_t end
                    = co_await asio::async_read_until(*origin, originDyn, "\r\n\r\n", use_awaitable);
                response = parseHead(std::string_view(originBuffer).substr(0, end));
                const std::string_view statusLine = response.startLine;
                if (!statusLine.starts_with("HTTP/1.") || statusLine.size() < 12)
                    throw std::runtime_error("malformed answer from " + key);
                status = std::atoi(std::string(statusLine.substr(9, 3)).c_str());
                // Interim answers are passed on unchanged and the loop waits for the final one.
                // 101 is excluded because it ends the HTTP exchange.
                if (status >= 100 && status < 200 && status != 101) {
                    co_await asio::async_write(client, asio::buffer(originBuffer.data(), end), use_awaitable);
                    originBuffer.erase(0, end);
                    continue;
                }
                // The head is erased so that originBuffer starts with the answer's body, where
                // copyBody expects it.
                originBuffer.erase(0, end);
                break;
            }
            if (status == 101) {
                const std::string head = writeHead(response.startLine, response, "Upgrade");
                co_await asio::async_write(client, asio::buffer(head), use_awaitable);
                // The tunnel made by relay counts the outgoing connection itself; keeping this
                // count would show it twice.
                originCount.reset();
                co_await relay(std::move(client), std::move(*origin), std::move(originBuffer), m_traffic,
                               std::move(buffer));
                co_return;
            }
            auto responseBody = framingOf(response, false);
            if (!responseBody)
                throw std::runtime_error("malformed Content-Length from " + key);
            // These answers have no body even if they carry a Content-Length, as an answer to HEAD
            // may. Waiting for one would hang the connection.
            if (method == "HEAD" || status == 204 || status == 304)
                responseBody = BodyFraming{};
            const bool untilClose = responseBody->kind == BodyFraming::Kind::untilClose;
            // Without a length, closing is the only way to show the client where the body ends, so
            // its wish to keep the connection cannot be met.
            const bool keep = clientKeepsAlive && !untilClose;
            const bool originKeepsAlive = !untilClose
                && (response.startLine.starts_with("HTTP/1.1") ? !response.lists("connection", "close")
                                                               : response.lists("connection", "keep-alive"));
            const std::string head = writeHead(response.startLine, response, keep ? "keep-alive" : "close");
            co_await asio::async_write(client, asio::buffer(head), use_awaitable);
            m_traffic->downlinkTotal += int64_t(head.size());
            co_await copyBody(*origin, originBuffer, client, *responseBody, m_traffic->downlinkTotal);
            // The origin will close its side, so the connection is dropped now and the next
            // request dials anew.
            if (!originKeepsAlive) {
                origin.reset();
                originCount.reset();
                originBuffer.clear();
            }
            if (!keep) {
                std::error_code ignored;
                client.shutdown(tcp::socket::shutdown_send, ignored);
                co_return;
            }
        }
    }

    // Gives 502 when an attempt failed and 403 when a rule refused the destination, matching the
    // split in socksReplyCode.
    static std::string failureAnswer(const DialFailure& failure)
    {
        if (failure.kind == DialFailure::Kind::failed)
            return httpError(502, "Bad Gateway", failure.message);
        return httpError(403, "Forbidden", failure.message);
    }

    static awaitable<void> send(tcp::socket& client, std::string text)
    {
        // Errors are ignored: after an error answer the connection ends anyway, and after a
        // CONNECT answer the relay meets the same broken socket. The text is a parameter by value,
        // so it outlives the write.
        co_await asio::async_write(client, asio::buffer(text), tuple);
    }

    std::shared_ptr<Router> m_router;
    std::shared_ptr<Traffic> m_traffic;
    // Held by reference, so the log must outlive the inbound and its connections.
    BoxLog& m_log;
    const InboundSettings m_settings;
};

// The detached coroutine owns a share of the session. serve() alone would hold only a plain this
// pointer.
awaitable<void> serveConnection(std::shared_ptr<Session> session, tcp::socket client)
{
    co_await session->serve(std::move(client));
}

awaitable<void> acceptLoop(tcp::acceptor& acceptor, std::vector<asio::io_context*> relays,
                           std::shared_ptr<Session> session, BoxLog& log)
{
    const auto ex = co_await asio::this_coro::executor;
    size_t next = 0;
    for (;;) {
        // Each connection lives on one relay thread, taken in turn.
        asio::io_context& relay = *relays[next++ % relays.size()];
        // The acceptor waits on its own io_context, but the new socket is bound to the relay's,
        // where all its later work runs.
        auto [ec, socket] = co_await acceptor.async_accept(relay, tuple);
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            co_return;
        if (ec) {
            // Out of descriptors and the like: wait a little instead of spinning.
            log.warn("accepting a connection failed: " + ec.message());
            asio::steady_timer pause(ex, 100ms);
            co_await pause.async_wait(tuple);
            continue;
        }
        closeOnExec(socket.native_handle());
        std::error_code ignored;
        // The error is ignored because an exception here would end the accept loop, and with it
        // all new connections, over a client that has already gone.
        socket.set_option(tcp::no_delay(true), ignored);
        asio::co_spawn(relay, serveConnection(session, std::move(socket)), asio::detached);
    }
}

awaitable<void> probe(std::string tag, Outbound out, HttpUrl url, std::chrono::milliseconds timeout,
                      const std::function<void(const std::string&, int64_t)>& onResult)
{
    // Taken before dialling, so the delay includes the lookup, the connect and the upstream's
    // handshake.
    const auto started = std::chrono::steady_clock::now();
    const auto ex = co_await asio::this_coro::executor;
    int64_t delay = failedDelay;
    try {
        std::optional<tcp::socket> socket;
        bool expired = false;
        Deadline deadline(ex, timeout, [&] {
            // The socket is still empty while dial runs under its own limits. The flag makes a
            // dial that ended too late count as failed all the same.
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
                // The first line is enough: any HTTP answer, whatever its status, shows that the
                // path works.
                co_await asio::async_read_until(*socket, dyn, "\r\n", use_awaitable);
                answered = buffer.starts_with("HTTP/");
            }
            if (answered && !expired) {
                const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started);
                // An answer within the first millisecond is reported as 1, and the upper end is
                // capped at 64999.
                delay = std::clamp<int64_t>(elapsed.count(), 1, 64999);
            }
        }
    } catch (const std::exception&) {
        delay = failedDelay;
    }
    // Stands after the try block, so each probe reports once, whether it succeeded or failed.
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
    // User information before the last '@' is dropped and plays no part in the request.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    const auto split = splitAuthority(authority, url.port);
    if (!split)
        return std::nullopt;
    url.host = split->first;
    url.port = split->second;
    if (pathStart != std::string_view::npos) {
        std::string_view target = rest.substr(pathStart);
        // A fragment is not sent to servers. "?x=1#top" becomes "/?x=1", with the slash added
        // because a request target has to start with one.
        if (const size_t hash = target.find('#'); hash != std::string_view::npos)
            target = target.substr(0, hash);
        url.target = target.starts_with("/") ? std::string(target) : "/" + std::string(target);
    }
    if (url.target.empty())
        url.target = "/";
    return url;
}

MixedInbound::MixedInbound(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log,
                           unsigned threads)
    : m_ios([&] {
        std::vector<std::unique_ptr<asio::io_context>> ios;
        // Each io_context is run by a single thread, which the concurrency hint of 1 states. At
        // least one is required, since the acceptor is built on the first.
        for (unsigned i = 0; i < threads; ++i)
            ios.push_back(std::make_unique<asio::io_context>(1));
        return ios;
    }())
    , m_acceptor(*m_ios.front())
    , m_router(std::move(router))
    , m_traffic(std::move(traffic))
    , m_log(log)
{ }

std::expected<std::unique_ptr<MixedInbound>, std::string>
MixedInbound::open(const std::string& address, uint16_t port, std::shared_ptr<Router> router,
                   std::shared_ptr<Traffic> traffic, BoxLog& log, InboundSettings settings)
{
    // Relaying is cheap per byte but not free: a few threads keep a fast transfer from waiting on others.
    const unsigned threads = settings.threads > 0
        ? settings.threads
        : std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
    // From here on, an early return destroys the object, which closes the acceptor again; no
    // thread has been started yet.
    std::unique_ptr<MixedInbound> inbound(
        new MixedInbound(std::move(router), std::move(traffic), log, threads));
    std::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(address, ec), port);
    if (ec)
        return std::unexpected("invalid listen address " + inQuotes(address));
    auto& acceptor = inbound->m_acceptor;
    // Each later step runs only if the one before succeeded, so ec keeps the first error for the
    // message below.
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        closeOnExec(acceptor.native_handle());
    // Has to be set before bind. It lets a restart take the same port while old connections on it
    // are still in TIME_WAIT.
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
    // Read back from the socket, because with port 0 the system picks the number.
    inbound->m_port = acceptor.local_endpoint().port();
    auto session = std::make_shared<Session>(inbound->m_router, inbound->m_traffic, log, std::move(settings));
    std::vector<asio::io_context*> relays;
    for (auto& io : inbound->m_ios)
        relays.push_back(io.get());
    // Queued before the threads exist, so it starts running once the first one does. That thread
    // accepts clients and relays its own share as well.
    asio::co_spawn(*inbound->m_ios.front(), acceptLoop(acceptor, relays, session, log), asio::detached);
    for (auto& io : inbound->m_ios) {
        // Without work of its own, a relay thread would return before its first connection.
        inbound->m_threads.emplace_back([raw = inbound.get(), io = io.get()] {
            auto work = asio::make_work_guard(*io);
            for (;;) {
                // An exception from a handler leaves run() but does not stop the io_context, so
                // calling run() again goes on with the other connections. A normal return means it
                // was stopped.
                try {
                    io->run();
                    return;
                } catch (const std::exception& e) {
                    raw->m_log.error(std::string("proxy thread: ") + e.what());
                }
            }
        });
    }
    return inbound;
}

MixedInbound::~MixedInbound()
{
    // All contexts are stopped before any thread is joined, so the threads wind down side by side.
    for (auto& io : m_ios)
        io->stop();
    for (auto& thread : m_threads) {
        if (thread.joinable())
            thread.join();
    }
    // Connections still open end with their io_contexts, which destroy their coroutines.
    std::error_code ignored;
    // Closed only after the joins, when no thread can still be using the acceptor.
    m_acceptor.close(ignored);
}

void runDelayTests(const std::vector<std::pair<std::string, Outbound>>& targets, const std::string& testUrl,
                   const std::function<void(const std::string&, int64_t)>& onResult, BoxLog& log,
                   std::chrono::milliseconds timeout)
{
    const auto url = parseHttpUrl(testUrl);
    if (!url) {
        log.warn("connection test URL " + inQuotes(testUrl) + " is not an http or https URL");
        // Every target still gets its result, so a caller waiting for one per tag is not left
        // waiting.
        for (const auto& [tag, out] : targets)
            onResult(tag, failedDelay);
        return;
    }
    // All probes run side by side on the calling thread, and run() returns when the last has
    // ended. That is why they may hold onResult by reference and why the callback is not called
    // from two threads at once.
    asio::io_context io;
    for (const auto& [tag, out] : targets)
        asio::co_spawn(io, probe(tag, out, *url, timeout, onResult), asio::detached);
    io.run();
}

} // namespace zindle::core
