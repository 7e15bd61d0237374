#pragma once

#include "core/logger/layer_loggers.h"
#include "platform/system_proxy/system_proxy_backend.h"
#include "platform/system_proxy/system_proxy_tools.h"

#include <QStringList>
#include <array>
#include <optional>

namespace zindle::platform {

// The parsed answer of "networksetup -get…proxy <service>".
struct SystemProxyState
{
    bool enabled = false;
    std::optional<QString> server;
    std::optional<int> port;

    bool operator==(const SystemProxyState&) const = default;
};

// The service names of "networksetup -listallnetworkservices", in output order: the header line dropped,
// a disabled service ("*Name") kept without its asterisk.
QStringList parseNetworkServices(const QString& output);
// "Key: value" lines; none without an "Enabled" line. A port that is not a decimal integer is none.
std::optional<SystemProxyState> parseSystemProxyState(const QString& output);

// The Mac's web, secure-web and SOCKS proxy settings, read and switched off through "networksetup".
class MacOsSystemProxy final
    : public SystemProxyBackend
    , public InfraLogger
{
public:
    // The tool runner: networksetup's arguments → its standard output, or none when the run failed.
    using NetworksetupRunner = std::function<QCoro::Task<std::optional<QString>>(QStringList arguments)>;

    // The three kinds of proxy setting, always walked in this order.
    struct _ProxyKind
    {
        QString word; // "web", "secureweb", "socksfirewall"
        QString stateVerb; // "setwebproxystate", …

        [[nodiscard]] QString readCommand() const
        {
            return QStringLiteral("-get") + word + QStringLiteral("proxy");
        }
        [[nodiscard]] QString switchOffCommand() const { return u'-' + stateVerb; }
        static const std::array<_ProxyKind, 3> values;
    };

    // The real tool and probe unless a test passes others.
    explicit MacOsSystemProxy(NetworksetupRunner runNetworksetup = runNetworksetupTool,
                              LoopbackProbe probe = probeLoopback);

    QCoro::Task<bool> clear(int port) override;
    QCoro::Task<bool> clearDangling(QSet<int> ports) override;
    QCoro::Task<QStringList> _services();

    // "networksetup" itself, bounded like every desktop tool.
    static QCoro::Task<std::optional<QString>> runNetworksetupTool(QStringList arguments);

    const NetworksetupRunner _runNetworksetup;
    const LoopbackProbe _probeLoopback;

private:
    // The entry of kind in service when it is an enabled loopback one with a port; none otherwise.
    QCoro::Task<std::optional<int>> loopbackPort(QString service, _ProxyKind kind);
    QCoro::Task<bool> switchOff(QString service, _ProxyKind kind);
};

} // namespace zindle::platform
