/*
 * Finds GNOME and KDE proxy settings that point at the app's own loopback port and turns the proxy
 * off on those desktops. Both clear operations read a desktop through its command-line tool, parse
 * the printed text into entries, judge them with pointsOnlyAt, and only then write the mode. An
 * entry that cannot be read counts as foreign, so doubt leaves the user's settings untouched.
 */
#include "platform/system_proxy/linux_system_proxy.h"

#include <QStandardPaths>
#include <algorithm>
#include <array>

namespace zindle::platform {

namespace {

const QString gsettings = QStringLiteral("gsettings");
const QString gnomeSchema = QStringLiteral("org.gnome.system.proxy");
// Each kind is also the suffix of a child schema, as in org.gnome.system.proxy.http, which holds
// that kind's host and port.
const QStringList gnomeKinds{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("socks")};
const QString kdeFile = QStringLiteral("kioslaverc");
const QString kdeGroup = QStringLiteral("Proxy Settings");
const QStringList kdeKeys{QStringLiteral("httpProxy"), QStringLiteral("httpsProxy"),
                          QStringLiteral("socksProxy")};

QString desktopName(LinuxSystemProxy::Desktop desktop)
{
    return desktop == LinuxSystemProxy::Desktop::Gnome ? QStringLiteral("GNOME") : QStringLiteral("KDE");
}

// The newest KDE config tool pair present, as (read, write); none without KDE's tools.
std::optional<std::pair<QString, QString>> kdeTools()
{
    // 6 is tried before 5, so the newer pair wins when both are installed. Only the read tool is
    // looked up; if its write partner is absent, runTool yields none and switchOff returns false.
    for (const char* version : {"6", "5"}) {
        const QString read = QStringLiteral("kreadconfig") + QLatin1String(version);
        if (!QStandardPaths::findExecutable(read).isEmpty())
            return std::pair{read, QStringLiteral("kwriteconfig") + QLatin1String(version)};
    }
    return std::nullopt;
}

// The key must stay last, because switchOff appends the value to write right after it.
QStringList kdeArguments(const QString& key)
{
    return {QStringLiteral("--file"), kdeFile, QStringLiteral("--group"), kdeGroup,
            QStringLiteral("--key"),  key};
}

// Differs from std::nullopt, which means unset: pointsOnlyAt skips an unset entry but fails on
// this one, since an empty host is not a loopback host.
const ProxyEndpoint unreadable{};

// Walked in this order by both clear operations.
const std::array<LinuxSystemProxy::Desktop, 2> desktopsInOrder{LinuxSystemProxy::Desktop::Gnome,
                                                               LinuxSystemProxy::Desktop::Kde};

} // namespace

// For port 7890, the entries localhost:7890, unset, ::1:7890 give true. One more entry at
// localhost:8080 makes it false, and so does a list that is empty or wholly unset, because ours
// then stays false.
bool pointsOnlyAt(const QList<ProxyEntry>& entries, int port)
{
    bool ours = false;
    for (const ProxyEntry& entry : entries) {
        if (!entry)
            continue;
        if (!isLoopbackHost(entry->host) || entry->port != port)
            return false;
        ours = true;
    }
    return ours;
}

std::optional<QString> parseGsettingsString(const QString& output)
{
    const QString text = output.trimmed();
    // A lone quote would otherwise pass as both the opening and the closing one. Two quotes with
    // nothing between them are valid and give an empty string, not none.
    if (text.size() < 2)
        return std::nullopt;
    const QChar quote = text.front();
    if ((quote != u'\'' && quote != u'"') || text.back() != quote)
        return std::nullopt;
    QString value;
    for (qsizetype i = 1; i < text.size() - 1; ++i) {
        QChar c = text[i];
        if (c == u'\\') {
            // The closing quote cannot be the escaped character. In 'a\' the backslash is at index
            // 2, i moves to 3, which is size - 1, and the text is rejected as unterminated.
            if (++i >= text.size() - 1)
                return std::nullopt;
            c = text[i];
            if (c == u'n')
                c = u'\n';
            else if (c == u't')
                c = u'\t';
        } else if (c == quote) {
            return std::nullopt;
        }
        value += c;
    }
    return value;
}

std::optional<int> parseGsettingsInt(const QString& output)
{
    QString text = output.trimmed();
    // For "uint32 8080" the first prefix does not match, since the text starts with u; the second
    // does and leaves "8080". The range is not checked here: a negative number also passes.
    for (const char* prefix : {"int32 ", "uint32 ", "int16 ", "uint16 "})
        if (text.startsWith(QLatin1String(prefix)))
            text = text.mid(qsizetype(qstrlen(prefix))).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// Drops the scheme and trailing slashes, then takes the port after the last space, after a
// bracketed host, or after the last colon, in that order of preference.
ProxyEntry parseKdeProxyAddress(const QString& value)
{
    QString text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (const qsizetype scheme = text.indexOf(QStringLiteral("://")); scheme >= 0)
        text = text.mid(scheme + 3);
    // Must come before the split, or "localhost:8080/" would yield the port text "8080/", which is
    // no number.
    while (text.endsWith(u'/'))
        text.chop(1);
    QString host;
    QString port;
    // Tested first because a space separates host and port even when the host holds colons: "::1
    // 7890" gives ::1 and 7890.
    if (const qsizetype space = text.lastIndexOf(u' '); space >= 0) {
        host = text.left(space).trimmed();
        port = text.mid(space + 1);
    } else if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0)
            return unreadable;
        host = text.mid(1, close - 1);
        if (text.mid(close + 1).startsWith(u':'))
            port = text.mid(close + 2);
    } else if (const qsizetype colon = text.lastIndexOf(u':'); colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
    } else {
        host = text;
    }
    // Brackets are still here only after the space form, as in "[::1] 7890"; the bracket branch
    // has already removed them.
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int number = port.toInt(&ok, 10);
    // toInt also takes a leading sign, so the digit test rejects "+8080". An empty port fails ok
    // first, which keeps front() from being called on an empty string.
    const bool validPort = ok && number >= 1 && number <= 65535 && port.front().isDigit();
    // A bad or absent port becomes 0 while the host is kept, so the entry still counts as set and
    // matches no real port.
    return ProxyEndpoint{.host = host, .port = validPort ? number : 0};
}

LinuxSystemProxy::LinuxSystemProxy(ToolRunner runTool, LoopbackProbe probe, Desktops desktops)
    : _runTool(std::move(runTool))
    , _probeLoopback(std::move(probe))
    , m_desktops(desktops)
{ }

// Takes up to seven tool runs, one after another: the mode, then a host and a port for each of the
// three kinds.
QCoro::Task<std::optional<DesktopProxyState>> LinuxSystemProxy::readGnome()
{
    const QStringList modeArguments{QStringLiteral("get"), gnomeSchema, QStringLiteral("mode")};
    const std::optional<QString> mode = co_await _runTool(gsettings, modeArguments);
    if (!mode)
        co_return std::nullopt;
    // Output that does not parse compares unequal to "manual", so it gives a non-manual state
    // rather than none.
    DesktopProxyState state{.manual = parseGsettingsString(*mode) == u"manual", .entries = {}};
    if (!state.manual)
        co_return state;
    for (const QString& kind : gnomeKinds) {
        const QString schema = gnomeSchema + u'.' + kind;
        const QStringList hostArguments{QStringLiteral("get"), schema, QStringLiteral("host")};
        const std::optional<QString> hostOutput = co_await _runTool(gsettings, hostArguments);
        std::optional<QString> host;
        if (hostOutput)
            host = parseGsettingsString(*hostOutput);
        // The failed entry is recorded, not dropped: otherwise the remaining entries alone could
        // make the settings look like ours.
        if (!host) {
            state.entries << unreadable;
            continue;
        }
        // An empty host means this kind is unset, whatever its port says, so the port is not asked
        // for.
        if (host->isEmpty()) {
            state.entries << std::nullopt;
            continue;
        }
        const QStringList portArguments{QStringLiteral("get"), schema, QStringLiteral("port")};
        const std::optional<QString> portOutput = co_await _runTool(gsettings, portArguments);
        std::optional<int> port;
        if (portOutput)
            port = parseGsettingsInt(*portOutput);
        state.entries << ProxyEndpoint{.host = *host, .port = port.value_or(0)};
    }
    co_return state;
}

QCoro::Task<std::optional<DesktopProxyState>> LinuxSystemProxy::readKde()
{
    const auto tools = kdeTools();
    if (!tools)
        co_return std::nullopt;
    const QStringList typeArguments = kdeArguments(QStringLiteral("ProxyType"));
    const std::optional<QString> type = co_await _runTool(tools->first, typeArguments);
    if (!type)
        co_return std::nullopt;
    // Only type 1 counts as manual. With any other value, or blank output, the entries are not
    // read.
    DesktopProxyState state{.manual = type->trimmed() == u"1", .entries = {}};
    if (!state.manual)
        co_return state;
    for (const QString& key : kdeKeys) {
        const QStringList arguments = kdeArguments(key);
        // Blank output parses to an unset entry, while a failed run gives an unreadable one that
        // blocks the switch-off.
        const std::optional<QString> value = co_await _runTool(tools->first, arguments);
        if (value)
            state.entries << parseKdeProxyAddress(*value);
        else
            state.entries << unreadable;
    }
    co_return state;
}

QCoro::Task<std::optional<DesktopProxyState>> LinuxSystemProxy::read(Desktop desktop)
{
    // A desktop left out of the constructor's flags reads as none, so both clear operations skip
    // it without running a tool.
    if (!m_desktops.testFlag(desktop))
        co_return std::nullopt;
    std::optional<DesktopProxyState> state;
    if (desktop == Desktop::Gnome)
        state = co_await readGnome();
    else
        state = co_await readKde();
    co_return state;
}

QCoro::Task<bool> LinuxSystemProxy::switchOff(Desktop desktop)
{
    std::optional<QString> output;
    if (desktop == Desktop::Gnome) {
        // The inner quotes are part of the value: gsettings parses it as GVariant text, and no
        // shell is involved that would strip them.
        const QStringList arguments{QStringLiteral("set"), gnomeSchema, QStringLiteral("mode"),
                                    QStringLiteral("'none'")};
        output = co_await _runTool(gsettings, arguments);
        // gsettings exits with 0 also when dconf could not store the value (no session bus): read it back.
        if (output) {
            const QStringList modeArguments{QStringLiteral("get"), gnomeSchema, QStringLiteral("mode")};
            const std::optional<QString> mode = co_await _runTool(gsettings, modeArguments);
            // Resetting output turns the write into a failure, so the callers neither log nor
            // report a change.
            if (!mode || parseGsettingsString(*mode) == u"manual")
                output.reset();
        }
    } else if (const auto tools = kdeTools()) {
        // KDE gets no read-back: the write tool's own result decides. Without KDE tools this
        // branch is skipped and output stays none, which gives false.
        const QStringList arguments = kdeArguments(QStringLiteral("ProxyType")) << QStringLiteral("0");
        output = co_await _runTool(tools->second, arguments);
    }
    co_return output.has_value();
}

QCoro::Task<bool> LinuxSystemProxy::clear(int port)
{
    bool changed = false;
    // The desktops are independent: one that cannot be read, is not ours or refuses the change
    // does not stop the next.
    for (const Desktop desktop : desktopsInOrder) {
        const std::optional<DesktopProxyState> state = co_await read(desktop);
        if (!state || !state->manual || !pointsOnlyAt(state->entries, port))
            continue;
        if (!co_await switchOff(desktop))
            continue;
        logger().info(QStringLiteral("cleared %1 system proxy pointing at 127.0.0.1:%2")
                          .arg(desktopName(desktop))
                          .arg(port));
        changed = true;
    }
    co_return changed;
}

QCoro::Task<bool> LinuxSystemProxy::clearDangling(QSet<int> ports)
{
    // QSet has no defined iteration order; sorting makes the ports be tried from lowest to highest
    // in each run.
    QList<int> candidates(ports.begin(), ports.end());
    std::sort(candidates.begin(), candidates.end());
    bool changed = false;
    for (const Desktop desktop : desktopsInOrder) {
        const std::optional<DesktopProxyState> state = co_await read(desktop);
        if (!state || !state->manual)
            continue;
        // At most one port can match, since every set entry must carry it. With 7890 and 7891 both
        // in ports, a desktop that mixes the two matches neither and is left alone.
        const auto port = std::find_if(candidates.begin(), candidates.end(),
                                       [&](int p) { return pointsOnlyAt(state->entries, p); });
        if (port == candidates.end())
            continue;
        // An answer means the proxy may still be in use, so the setting stays. Probing after the
        // match avoids connections for settings that are not ours.
        if (co_await _probeLoopback(*port))
            continue;
        if (!co_await switchOff(desktop))
            continue;
        logger().info(QStringLiteral("cleared leftover %1 system proxy at 127.0.0.1:%2 (nothing listening)")
                          .arg(desktopName(desktop))
                          .arg(*port));
        changed = true;
    }
    co_return changed;
}

} // namespace zindle::platform
