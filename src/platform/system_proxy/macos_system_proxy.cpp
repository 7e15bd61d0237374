/*
 * Switches off macOS proxy settings that point at a loopback port of the app. Both clear
 * operations list the network services and walk the three proxy kinds in each, so every pair of
 * service and kind is read and judged on its own. Commands go through the injected runner; the
 * parse functions turn its text into values, and loopbackPort reduces an entry to a port or none.
 */
#include "platform/system_proxy/macos_system_proxy.h"

#include <map>

namespace zindle::platform {

// The first word builds the read command -getwebproxy. The switch-off verbs are spelled out
// because they end in "state".
const std::array<MacOsSystemProxy::_ProxyKind, 3> MacOsSystemProxy::_ProxyKind::values{{
    {QStringLiteral("web"), QStringLiteral("setwebproxystate")},
    {QStringLiteral("secureweb"), QStringLiteral("setsecurewebproxystate")},
    {QStringLiteral("socksfirewall"), QStringLiteral("setsocksfirewallproxystate")},
}};

QStringList parseNetworkServices(const QString& output)
{
    QStringList services;
    for (const QString& raw : output.split(u'\n')) {
        QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u"An asterisk"))
            continue;
        if (line.startsWith(u'*'))
            line = line.mid(1).trimmed();
        // A line with nothing but an asterisk is empty by now and names no service.
        if (!line.isEmpty())
            services << line;
    }
    return services;
}

std::optional<SystemProxyState> parseSystemProxyState(const QString& output)
{
    std::map<QString, QString> values;
    // Splitting at the first colon keeps an IPv6 server whole: "Server: ::1" gives the value ::1.
    // Keys are matched whole and in lower case, so "Authenticated Proxy Enabled: 0" is not
    // mistaken for the "Enabled" line. A repeated key keeps its last value.
    for (const QString& line : output.split(u'\n')) {
        const qsizetype colon = line.indexOf(u':');
        if (colon <= 0)
            continue;
        values[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
    }
    const auto enabled = values.find(QStringLiteral("enabled"));
    if (enabled == values.end())
        return std::nullopt;
    SystemProxyState state;
    state.enabled = enabled->second.toLower() == u"yes";
    if (const auto server = values.find(QStringLiteral("server")); server != values.end())
        state.server = server->second;
    if (const auto port = values.find(QStringLiteral("port")); port != values.end()) {
        bool ok = false;
        const int number = port->second.toInt(&ok, 10);
        // toInt accepts a leading sign; a port line never has one.
        if (ok && !port->second.isEmpty() && port->second.front().isDigit())
            state.port = number;
    }
    return state;
}

MacOsSystemProxy::MacOsSystemProxy(NetworksetupRunner runNetworksetup, LoopbackProbe probe)
    : _runNetworksetup(std::move(runNetworksetup))
    , _probeLoopback(std::move(probe))
{ }

// Fixes the program name so that runTool fits the runner type, which takes arguments only.
QCoro::Task<std::optional<QString>> MacOsSystemProxy::runNetworksetupTool(QStringList arguments)
{
    auto output = co_await runTool(QStringLiteral("networksetup"), std::move(arguments));
    co_return output;
}

QCoro::Task<QStringList> MacOsSystemProxy::_services()
{
    const QStringList list{QStringLiteral("-listallnetworkservices")};
    const std::optional<QString> output = co_await _runNetworksetup(list);
    // With no services the loops in both clear operations have nothing to walk, so they return
    // false.
    if (!output)
        co_return QStringList{};
    co_return parseNetworkServices(*output);
}

QCoro::Task<std::optional<int>> MacOsSystemProxy::loopbackPort(QString service, _ProxyKind kind)
{
    const QStringList read{kind.readCommand(), service};
    const std::optional<QString> output = co_await _runNetworksetup(read);
    if (!output)
        co_return std::nullopt;
    const std::optional<SystemProxyState> state = parseSystemProxyState(*output);
    // A failed run, a disabled entry, a foreign server and a missing port all end as none, because
    // the callers treat them alike: not ours, leave it.
    if (!state || !state->enabled || !state->server || !isLoopbackHost(*state->server))
        co_return std::nullopt;
    co_return state->port;
}

// Sends only the off state, with no server or port. True means that the runner gave output; the
// setting is not read back.
QCoro::Task<bool> MacOsSystemProxy::switchOff(QString service, _ProxyKind kind)
{
    const QStringList off{kind.switchOffCommand(), service, QStringLiteral("off")};
    const std::optional<QString> output = co_await _runNetworksetup(off);
    co_return output.has_value();
}

QCoro::Task<bool> MacOsSystemProxy::clear(int port)
{
    const QStringList services = co_await _services();
    bool changed = false;
    for (const QString& service : services) {
        for (const _ProxyKind& kind : _ProxyKind::values) {
            const std::optional<int> entryPort = co_await loopbackPort(service, kind);
            // A none never equals an int, so entries that loopbackPort turned down are skipped
            // here too.
            if (entryPort != port)
                continue;
            // A refused switch-off leaves changed as it was, and the loops go on to the remaining
            // entries.
            if (co_await switchOff(service, kind))
                changed = true;
        }
    }
    // Logged once per call, however many entries were switched off; clearDangling logs each entry
    // instead.
    if (changed)
        logger().info(QStringLiteral("cleared macOS system proxy pointing at 127.0.0.1:%1").arg(port));
    co_return changed;
}

QCoro::Task<bool> MacOsSystemProxy::clearDangling(QSet<int> ports)
{
    const QStringList services = co_await _services();
    bool changed = false;
    for (const QString& service : services) {
        for (const _ProxyKind& kind : _ProxyKind::values) {
            const std::optional<int> entryPort = co_await loopbackPort(service, kind);
            // The none test must come first, since the second half dereferences entryPort.
            if (!entryPort || !ports.contains(*entryPort))
                continue;
            // Probed per entry, so a port shared by the web and SOCKS entries of one service is
            // probed twice.
            if (co_await _probeLoopback(*entryPort))
                continue;
            if (co_await switchOff(service, kind)) {
                logger().info(
                    QStringLiteral("cleared leftover macOS system proxy at 127.0.0.1:%1 (nothing listening)")
                        .arg(*entryPort));
                changed = true;
            }
        }
    }
    co_return changed;
}

} // namespace zindle::platform
