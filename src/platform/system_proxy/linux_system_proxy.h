#pragma once

#include "core/logger/layer_loggers.h"
#include "platform/system_proxy/system_proxy_backend.h"
#include "platform/system_proxy/system_proxy_tools.h"

#include <QFlags>
#include <QList>
#include <optional>

namespace zindle::platform {

// Where one proxy entry of a desktop's settings points.
struct ProxyEndpoint
{
    QString host;
    int port = 0;

    bool operator==(const ProxyEndpoint&) const = default;
};
// One entry: unset (none), or where it points. An entry that cannot be read points nowhere we know (an
// empty host), so it never counts as ours.
using ProxyEntry = std::optional<ProxyEndpoint>;

// A desktop's proxy settings as far as the app cares: whether they are in manual mode and the HTTP, HTTPS
// and SOCKS entries.
struct DesktopProxyState
{
    bool manual = false;
    QList<ProxyEntry> entries;
};

// True when at least one entry points at port on a loopback host and no other set entry points elsewhere.
bool pointsOnlyAt(const QList<ProxyEntry>& entries, int port);

// A string as "gsettings get" prints it ('text' or "text", with backslash escapes); none for anything else.
std::optional<QString> parseGsettingsString(const QString& output);
// An integer as "gsettings get" prints it ("8080", also with a type prefix such as "int32 8080").
std::optional<int> parseGsettingsInt(const QString& output);
// A KDE proxy address ("scheme://host port", "scheme://host:port", "[::1]:port"); none when empty; an
// endpoint with an empty host when it is set but cannot be read.
ProxyEntry parseKdeProxyAddress(const QString& value);

// GNOME's (gsettings, schema "org.gnome.system.proxy") and KDE's (kreadconfig/kwriteconfig, "kioslaverc")
// proxy settings. Each desktop is acted on only where its tool exists; a missing tool reads as nothing.
class LinuxSystemProxy final
    : public SystemProxyBackend
    , public InfraLogger
{
public:
    enum class Desktop { Gnome = 0x1, Kde = 0x2 };
    Q_DECLARE_FLAGS(Desktops, Desktop)

    explicit LinuxSystemProxy(ToolRunner runTool = platform::runTool, LoopbackProbe probe = probeLoopback,
                              Desktops desktops = Desktops(Desktop::Gnome) | Desktop::Kde);

    QCoro::Task<bool> clear(int port) override;
    QCoro::Task<bool> clearDangling(QSet<int> ports) override;

    // The desktop's settings; none when its tool is missing or its mode cannot be read.
    QCoro::Task<std::optional<DesktopProxyState>> readGnome();
    QCoro::Task<std::optional<DesktopProxyState>> readKde();

    const ToolRunner _runTool;
    const LoopbackProbe _probeLoopback;

private:
    QCoro::Task<std::optional<DesktopProxyState>> read(Desktop desktop);
    QCoro::Task<bool> switchOff(Desktop desktop);

    Desktops m_desktops;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(LinuxSystemProxy::Desktops)

} // namespace zindle::platform
