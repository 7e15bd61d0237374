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

struct HttpUrl
{
    bool https = false;
    std::string host;
    uint16_t port = 80;
    std::string target = "/"; // path and query
};
std::optional<HttpUrl> parseHttpUrl(std::string_view url);

// The local mixed inbound: HTTP proxy (absolute URIs), HTTP CONNECT and SOCKS5 without authentication,
// served on its own thread. Closing happens in the destructor; afterwards the port is free.
class MixedInbound
{
public:
    static std::expected<std::unique_ptr<MixedInbound>, std::string>
    open(const std::string& address, uint16_t port, std::shared_ptr<Router> router,
         std::shared_ptr<Traffic> traffic, BoxLog& log);
    ~MixedInbound();
    MixedInbound(const MixedInbound&) = delete;
    MixedInbound& operator=(const MixedInbound&) = delete;

    [[nodiscard]] uint16_t port() const { return m_port; }

private:
    MixedInbound(std::shared_ptr<Router> router, std::shared_ptr<Traffic> traffic, BoxLog& log);

    asio::io_context m_io;
    asio::ip::tcp::acceptor m_acceptor;
    std::shared_ptr<Router> m_router;
    std::shared_ptr<Traffic> m_traffic;
    BoxLog& m_log;
    uint16_t m_port = 0;
    std::thread m_thread;
};

// Runs one delay test per (tag, outbound) at the same time on the calling thread and reports each
// result as it comes: milliseconds, or failedDelay.
void runDelayTests(const std::vector<std::pair<std::string, Outbound>>& targets, const std::string& testUrl,
                   const std::function<void(const std::string& tag, int64_t delay)>& onResult, BoxLog& log,
                   std::chrono::milliseconds timeout = std::chrono::seconds(5));

} // namespace zindle::core
