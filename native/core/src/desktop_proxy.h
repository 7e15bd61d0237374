#pragma once

#include "box_log.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::core {

// Where one proxy entry of a desktop's settings points; none when the entry is unset. An entry that cannot
// be read has an empty host, so it never counts as ours.
struct ProxyEndpoint
{
    std::string host;
    int port = 0;
    bool operator==(const ProxyEndpoint&) const = default;
};
using ProxyEntry = std::optional<ProxyEndpoint>;

// True when at least one entry points at port on a loopback host and no other set entry points elsewhere.
bool pointsOnlyAt(const std::vector<ProxyEntry>& entries, int port);
// A string as "gsettings get" prints it ('text' or "text"); none for anything else.
std::optional<std::string> parseGsettingsString(std::string_view output);
// A KDE proxy address: "scheme://host port" or "scheme://host:port".
ProxyEntry parseKdeProxyAddress(std::string_view value);

// Runs argv[0] (looked up on PATH) directly with argv, no shell, stdin and stderr on /dev/null, and yields
// its standard output. None when it cannot start, fails, or is still running after limit (then killed).
std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds limit = std::chrono::seconds(2));

// The desktop's proxy settings in system-proxy mode: GNOME through gsettings, KDE through kioslaverc, each
// only where its tool is present. What happens goes to box.log; nothing here fails the caller.
// Used under the core's lifecycle lock only.
class DesktopProxy
{
public:
    explicit DesktopProxy(BoxLog& log)
        : m_log(log)
    { }

    // Points the desktops at 127.0.0.1:port and remembers the port for clear().
    void set(uint16_t port);
    // Switches off the desktops' proxy when it still points only at the port set() used; forgets the port.
    // Settings the user changed since then are left alone.
    void clear();

private:
    void setGnome(uint16_t port);
    void setKde(uint16_t port);
    void clearGnome(uint16_t port);
    void clearKde(uint16_t port);

    BoxLog& m_log;
    std::optional<uint16_t> m_port;
};

} // namespace zindle::core
