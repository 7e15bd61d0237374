#pragma once

#include "box_log.h"
#include "router.h"

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zindle::core {

// Counters for the stats command client; written by the proxy thread, read by the messenger.
struct Traffic
{
    std::atomic<int64_t> connectionsIn{0};
    std::atomic<int64_t> connectionsOut{0};
    std::atomic<int64_t> uplinkTotal{0};
    std::atomic<int64_t> downlinkTotal{0};
};

// How the mixed inbound treats its clients.
struct InboundSettings
{
    // A client that has not finished its SOCKS5 or HTTP handshake by then is closed; open tunnels are not
    // bounded. On a kept-alive HTTP connection the bound applies to each request head.
    std::chrono::steady_clock::duration handshakeTimeout = std::chrono::seconds(30);
    // Clients for which this is false (those from the LAN) may not reach this machine's loopback services.
    std::function<bool(const asio::ip::address&)> isLocalClient
        = [](const asio::ip::address& a) { return a.is_loopback(); };
    // Threads that relay connections; each connection stays on one of them.
    unsigned threads = 0; // 0: chosen from the number of processors
};

struct HttpUrl
{
    bool https = false;
    std::string host;
    uint16_t port = 80;
    std::string target = "/"; // path and query
};
std::optional<HttpUrl> parseHttpUrl(std::string_view url);

// The local mixed inbound: HTTP proxy (absolute URIs), HTTP CONNECT and SOCKS5 without authentication,
// served on its own threads. Closing happens in the destructor; afterwards the port is free.
class MixedInbound
{
public:
    static std::expected<std::unique_ptr<MixedInbound>, std::string>
    open(const std::string& address, uint16_t port, std::shared_ptr<Router> router,
         std::shared_ptr<Traffic> traffic, BoxLog& log, InboundSettings settings = {});
    ~MixedInbound();
    MixedInbound(const MixedInbound&) = delete;
    MixedInbound& operator=(const MixedInbound&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }

private:
    MixedInbound(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log,
                 unsigned threads);

    std::vector<std::unique_ptr<asio::io_context>> m_ios; // the first one also accepts
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<Router> m_router;
    std::shared_ptr<Traffic> m_traffic;
    BoxLog& m_log;
    uint16_t m_port = 0;
    std::vector<std::thread> m_threads;
};

// Runs one delay test per (tag, outbound) at the same time on the calling thread and reports each
// result as it comes: milliseconds, or failedDelay.
void runDelayTests(const std::vector<std::pair<std::string, Outbound>>& targets, const std::string& testUrl,
                   const std::function<void(const std::string& tag, int64_t delay)>& onResult, BoxLog& log,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace zindle::core
