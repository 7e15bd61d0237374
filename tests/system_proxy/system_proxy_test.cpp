// The system proxy backends against stand-in tools, and the start-up repair. Nothing here reads or changes
// this machine's desktop settings: the macOS backend runs a fake networksetup, the Linux one only its KDE
// side, against fake kreadconfig/kwriteconfig.
#include "core/async/timer_source.h"
#include "core/preferences/preferences_store.h"
#include "features/system_proxy/data/stale_system_proxy_repair.h"
#include "fixtures/await.h"
#include "fixtures/fake_desktop_tools.h"
#include "fixtures/log_capture.h"
#include "fixtures/test_places.h"
#include "fixtures/timed_tasks.h"
#include "platform/system_proxy/linux_system_proxy.h"
#include "platform/system_proxy/macos_system_proxy.h"

#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <map>

using namespace zindle;
using namespace zindle::platform;
using namespace std::chrono_literals;

// Qt Test keeps table values in QVariant, so a type used in addColumn and QFETCH has to be
// declared as a metatype before the test class uses it.
Q_DECLARE_METATYPE(std::optional<SystemProxyState>)
#include "fixtures/shared_meta_types.h"
Q_DECLARE_METATYPE(ProxyEntry)
Q_DECLARE_METATYPE(std::optional<PreferenceValue>)

namespace {

// Records the ports it is asked about; its clearDangling takes `delay` (virtual time) or throws.
class RecordingBackend final : public SystemProxyBackend
{
public:
    // One set of ports per call, in call order, so a test can check both how often the backend was
    // asked and for what.
    QList<QSet<int>> danglingCalls;
    milliseconds delay{0};
    // Empty means no failure; any other text is thrown as a std::runtime_error.
    std::string error;

    // Leaves no trace, so danglingCalls holds nothing but the repair's clearDangling requests.
    QCoro::Task<bool> clear(int) override { co_return false; }
    QCoro::Task<bool> clearDangling(QSet<int> ports) override
    {
        // Recorded before the throw and the wait, so a call that fails or outlasts the caller's
        // patience is still counted.
        danglingCalls << ports;
        if (!error.empty())
            throw std::runtime_error(error);
        const bool changed = co_await test::valueAfter(true, delay);
        co_return changed;
    }
};

// gsettings in memory: values by "<schema> <key>" as gsettings prints them; a set is kept only while
// `persists` (as without a session bus, where gsettings still exits with 0).
struct FakeGsettings
{
    // Values keep gsettings' own notation, such as "'manual'" with quotes or "7000" without. A key
    // reads like "org.gnome.system.proxy.http host".
    std::map<QString, QString> values;
    bool persists = true;
    // Every write attempt as "<schema> <key> <value>", including those that are not kept.
    QStringList sets;
};

// The parameters are taken by value because a coroutine's frame holds its own copies; references
// could dangle once the caller has gone on.
QCoro::Task<std::optional<QString>> runFakeGsettings(std::shared_ptr<FakeGsettings> fake, QString program,
                                                     QStringList arguments)
{
    // nullopt stands for a tool that failed, the same answer runTool gives for a non-zero exit.
    if (program != u"gsettings" || arguments.size() < 3)
        co_return std::nullopt;
    const QString key = arguments[1] + u' ' + arguments[2];
    if (arguments[0] == u"get") {
        const auto value = fake->values.find(key);
        if (value == fake->values.end())
            co_return std::nullopt;
        co_return value->second + u'\n';
    }
    // Whatever is not a "get" is handled as a "set". value(3) gives an empty string if the
    // argument is absent, where an index would be out of range.
    fake->sets << key + u' ' + arguments.value(3);
    if (fake->persists)
        fake->values[key] = arguments.value(3);
    // Success with no output, even if the value was dropped. The backend can therefore not rely on
    // the exit code and has to read the mode back.
    co_return QString();
}

// The runner holds a shared pointer to the fake, so the settings live as long as the returned
// backend, while the test can go on reading and changing them through its own pointer.
LinuxSystemProxy gnomeOver(const std::shared_ptr<FakeGsettings>& fake)
{
    return LinuxSystemProxy(
        [fake](QString program, QStringList arguments) {
            return runFakeGsettings(fake, std::move(program), std::move(arguments));
        },
        probeLoopback, LinuxSystemProxy::Desktop::Gnome);
}

// The file name is fixed, so a store belongs to its folder; each test here brings a fresh one.
std::shared_ptr<PreferencesStore> storeIn(const QTemporaryDir& dir)
{
    return PreferencesStore::open(dir.filePath(QStringLiteral("preferences.json")));
}

// Built like networksetup's answer, including the last line, whose key also ends in "Enabled". A
// parser that took it for the state would read 0 and see a proxy that is on as off.
QString proxyAnswer(bool enabled, const QString& server, const QString& port)
{
    return QStringLiteral("Enabled: %1\nServer: %2\nPort: %3\nAuthenticated Proxy Enabled: 0\n")
        .arg(enabled ? u"Yes" : u"No", server, port);
}

// Log lines begin with the logger's name, so filtering by it drops the records of other parts.
const QString macLogger = QStringLiteral("MacOsSystemProxy");
const QString linuxLogger = QStringLiteral("LinuxSystemProxy");

} // namespace

class SystemProxyTest : public QObject
{
    Q_OBJECT

private slots:
    void networkServices_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QStringList>("services");
        const QString header
            = QStringLiteral("An asterisk (*) denotes that a network service is disabled.\n");
        // The header has no marker of its own and must not be taken for a service called "An
        // asterisk (*) denotes ...".
        QTest::newRow("with header") << header + "Wi-Fi\nThunderbolt Bridge\n"
                                     << QStringList{"Wi-Fi", "Thunderbolt Bridge"};
        QTest::newRow("without header")
            << QStringLiteral("Wi-Fi\nThunderbolt Bridge\n") << QStringList{"Wi-Fi", "Thunderbolt Bridge"};
        // A disabled service is still listed, under its name without the asterisk and padding: "*
        // USB LAN " becomes "USB LAN". Its proxy settings can be leftovers as well.
        QTest::newRow("disabled keeps its name") << header + "*Wi-Fi\n* USB LAN \n"
                                                 << QStringList{"Wi-Fi", "USB LAN"};
        // A lone asterisk leaves an empty name and is dropped like a blank line; the carriage
        // return goes with the padding.
        QTest::newRow("blank lines and padding")
            << QStringLiteral("\n  Ethernet  \r\n\n*\n") << QStringList{"Ethernet"};
        QTest::newRow("empty") << QString() << QStringList{};
    }
    void networkServices()
    {
        QFETCH(QString, output);
        QFETCH(QStringList, services);
        QCOMPARE(parseNetworkServices(output), services);
    }

    void proxyState_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<SystemProxyState>>("state");
        using S = SystemProxyState;
        QTest::newRow("enabled on localhost")
            << QStringLiteral("Enabled: YES\nServer: localhost\nPort: 12334\n")
            << std::optional(S{true, u"localhost"_qs, 12334});
        QTest::newRow("disabled") << proxyAnswer(false, "127.0.0.1", "12334")
                                  << std::optional(S{false, u"127.0.0.1"_qs, 12334});
        // The line is split at its first colon, so "server:  ::1" keeps the colons of the address
        // and gives "::1".
        QTest::newRow("keys any case, value trimmed")
            << QStringLiteral("  ENABLED :  yes \nserver:  ::1\nPORT:7890")
            << std::optional(S{true, u"::1"_qs, 7890});
        // A repeated key overwrites the earlier one: No then Yes gives enabled, 1 then 2 gives
        // port 2. The server, which has no line, stays unset.
        QTest::newRow("later line wins") << QStringLiteral("Enabled: No\nEnabled: Yes\nPort: 1\nPort: 2")
                                         << std::optional(S{true, std::nullopt, 2});
        // A port that isn't plain decimal digits costs the port alone; the state and server of the
        // same answer are kept.
        QTest::newRow("port not decimal") << QStringLiteral("Enabled: Yes\nServer: 127.0.0.1\nPort: 0x30")
                                          << std::optional(S{true, u"127.0.0.1"_qs, std::nullopt});
        QTest::newRow("signed port") << QStringLiteral("Enabled: Yes\nPort: +12334")
                                     << std::optional(S{true, std::nullopt, std::nullopt});
        // A line with no colon, or with nothing before its first colon, has no key. ":Server: x"
        // therefore sets no server.
        QTest::newRow("lines without key ignored")
            << QStringLiteral("no colon here\n: Yes\nEnabled: Yes\n:Server: x")
            << std::optional(S{true, std::nullopt, std::nullopt});
        // Without an "Enabled" line the whole answer counts as unreadable, even with server and
        // port present. That differs from a proxy known to be off.
        QTest::newRow("no Enabled line")
            << QStringLiteral("Server: 127.0.0.1\nPort: 12334") << std::optional<S>();
        QTest::newRow("Enabled only after a colon") << QStringLiteral(":Enabled: Yes") << std::optional<S>();
    }
    void proxyState()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<SystemProxyState>, state);
        QCOMPARE(parseSystemProxyState(output), state);
    }

    void gsettingsStrings_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<std::optional<QString>>("value");
        QTest::newRow("single quotes") << QString("'manual'\n") << std::optional(u"manual"_qs);
        // An empty string is a value, a host that isn't set, and must stay distinct from nullopt,
        // text that could not be read.
        QTest::newRow("empty") << QString("''\n") << std::optional(QString());
        QTest::newRow("IPv6 host") << QString("'::1'") << std::optional(u"::1"_qs);
        // gsettings switches to double quotes if the text contains a single one, so both kinds
        // have to be understood.
        QTest::newRow("double quotes around a quote") << QString("\"it's\"") << std::optional(u"it's"_qs);
        // The C++ literal stands for the text 'a\'b', and the backslash goes away on reading.
        QTest::newRow("escaped quote") << QString("'a\\'b'") << std::optional(u"a'b"_qs);
        // Text without proper quotes gives nullopt instead of a best guess, so a damaged answer
        // can't pass for a host or a mode.
        QTest::newRow("unquoted") << QString("manual") << std::optional<QString>();
        QTest::newRow("unterminated") << QString("'manual") << std::optional<QString>();
        QTest::newRow("a number") << QString("12334") << std::optional<QString>();
        QTest::newRow("stray quote inside") << QString("'a'b'") << std::optional<QString>();
    }
    void gsettingsStrings()
    {
        QFETCH(QString, output);
        QFETCH(std::optional<QString>, value);
        QCOMPARE(parseGsettingsString(output), value);
    }

    void gsettingsIntegers()
    {
        QCOMPARE(parseGsettingsInt("12334\n"), std::optional(12334));
        // GVariant text may carry a type name before the number, which is skipped.
        QCOMPARE(parseGsettingsInt("int32 8080"), std::optional(8080));
        // A quoted number is a string, not an integer, and an empty answer has no number: both
        // give nullopt, not 0.
        QCOMPARE(parseGsettingsInt("'8080'"), std::optional<int>());
        QCOMPARE(parseGsettingsInt(""), std::optional<int>());
    }

    void kdeAddresses_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<ProxyEntry>("entry");
        // Makes an entry that is set. A default-made ProxyEntry means that nothing is configured,
        // a difference the ownership rule depends on.
        auto at = [](const char* host, int port) { return ProxyEntry(ProxyEndpoint{host, port}); };
        QTest::newRow("blank form") << QString("http://127.0.0.1 12334") << at("127.0.0.1", 12334);
        QTest::newRow("colon form") << QString("http://127.0.0.1:12334") << at("127.0.0.1", 12334);
        QTest::newRow("socks, localhost") << QString("socks://localhost 7890") << at("localhost", 7890);
        QTest::newRow("IPv6 bracketed") << QString("socks://[::1]:7890") << at("::1", 7890);
        // In the blank form the port follows the blank, so the colons in "::1" stay part of the
        // host.
        QTest::newRow("IPv6 blank form") << QString("socks://::1 7890") << at("::1", 7890);
        QTest::newRow("trailing slash") << QString("http://proxy.lan:3128/") << at("proxy.lan", 3128);
        QTest::newRow("no scheme") << QString("10.0.0.1 3128") << at("10.0.0.1", 3128);
        // A missing port becomes 0 but the entry remains set. It can then match no real port, so
        // it counts as someone else's setting and not as unset. Junk and a port above 65535, such
        // as 70000, end the same way.
        QTest::newRow("no port") << QString("http://127.0.0.1") << at("127.0.0.1", 0);
        QTest::newRow("junk port") << QString("http://127.0.0.1 port") << at("127.0.0.1", 0);
        QTest::newRow("port out of range") << QString("http://127.0.0.1:70000") << at("127.0.0.1", 0);
        // With no closing bracket the opening one stays in the host, so "[::1" doesn't equal the
        // loopback address "::1".
        QTest::newRow("unclosed bracket") << QString("socks://[::1 7890") << at("[::1", 7890);
        QTest::newRow("unset") << QString("  \n") << ProxyEntry();
    }
    void kdeAddresses()
    {
        QFETCH(QString, value);
        QFETCH(ProxyEntry, entry);
        QCOMPARE(parseKdeProxyAddress(value), entry);
    }

    void ownershipRule_data()
    {
        QTest::addColumn<QList<ProxyEntry>>("entries");
        QTest::addColumn<bool>("ours");
        const ProxyEntry unset;
        auto at = [](const char* host, int port) { return ProxyEntry(ProxyEndpoint{host, port}); };
        // The three spellings of the local host count alike.
        QTest::newRow("all three ours")
            << QList{at("127.0.0.1", 9), at("localhost", 9), at("::1", 9)} << true;
        QTest::newRow("one ours, others unset") << QList{unset, at("127.0.0.1", 9), unset} << true;
        // A manual mode with no address is not ours: at least one entry has to point at the port.
        QTest::newRow("nothing set") << QList{unset, unset, unset} << false;
        QTest::newRow("one elsewhere") << QList{at("127.0.0.1", 9), at("10.0.0.1", 9), unset} << false;
        QTest::newRow("one on another port")
            << QList{at("127.0.0.1", 9), unset, at("127.0.0.1", 10)} << false;
        // An endpoint that is set but has neither host nor port blocks ownership, unlike an unset
        // entry. What can't be read is left alone.
        QTest::newRow("one unreadable")
            << QList{at("127.0.0.1", 9), ProxyEntry(ProxyEndpoint{}), unset} << false;
    }
    void ownershipRule()
    {
        QFETCH(QList<ProxyEntry>, entries);
        QFETCH(bool, ours);
        // The rule is a plain comparison of entries with port 9; no connection is made.
        QCOMPARE(pointsOnlyAt(entries, 9), ours);
    }

    // Wi-Fi: web on 127.0.0.1:<free>, secure web on localhost:<live>, SOCKS off. Lab: web on
    // 192.168.1.1:<free>, secure web failing, SOCKS on ::1:<free>. Only <live> has a listener.
    void macRepairAndQuit()
    {
        // Bound to port 0, so the system picks a free one, and kept open for the whole test:
        // entries on this port must survive the repair.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const int live = listener.serverPort();
        // The default port, which the repair asks for even though the preferences below name
        // another one.
        const int free = 12334;
        // A real listener on this port would make the prepared leftovers look alive, and the
        // expected calls would not come.
        if (test::await(probeLoopback(free)))
            QSKIP("something listens on the default mixed port on this machine");

        test::FakeDesktopTools tools;
        tools.install("networksetup", "networksetup");
        tools.answer("-listallnetworkservices",
                     "An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n*Lab\n");
        tools.answer("-getwebproxy Wi-Fi", proxyAnswer(true, "127.0.0.1", QString::number(free)));
        tools.answer("-getsecurewebproxy Wi-Fi", proxyAnswer(true, "localhost", QString::number(live)));
        // Points at the dead port but is switched off, so no "-set" call may follow for it.
        tools.answer("-getsocksfirewallproxy Wi-Fi", proxyAnswer(false, "127.0.0.1", QString::number(free)));
        tools.answer("-getwebproxy Lab", proxyAnswer(true, "192.168.1.1", QString::number(free)));
        // The failed query sits between Lab's two others, and the SOCKS entry after it must still
        // be found and cleared.
        tools.fail("-getsecurewebproxy Lab");
        tools.answer("-getsocksfirewallproxy Lab", proxyAnswer(true, "::1", QString::number(free)));

        QTemporaryDir dir;
        const auto preferences = storeIn(dir);
        // The live port is the saved one, so the repair does consider Wi-Fi's secure web entry and
        // spares it because of the listener, not because the port is unknown.
        test::await(preferences->setInt("mixed-port", live));
        test::LogCapture capture;
        test::await(repairStaleSystemProxy(preferences, std::make_shared<MacOsSystemProxy>()));
        // Of the six entries two are left: Wi-Fi's web proxy and Lab's SOCKS proxy, both on the
        // local host at 12334. Lab carries an asterisk in the service list and is handled all the
        // same.
        QCOMPARE(tools.calls().filter("-set"),
                 (QStringList{"-setwebproxystate Wi-Fi off", "-setsocksfirewallproxystate Lab off"}));
        QCOMPARE(tools.calls().first(), "-listallnetworkservices");
        QCOMPARE(
            capture.lines().filter(macLogger),
            (QStringList{
                macLogger
                    + " Info: cleared leftover macOS system proxy at 127.0.0.1:12334 (nothing listening)",
                macLogger
                    + " Info: cleared leftover macOS system proxy at 127.0.0.1:12334 (nothing listening)",
            }));

        // Forgets the repair's calls and lines, so that what follows shows the quit clear alone.
        tools.clearCalls();
        capture.clear();
        MacOsSystemProxy proxy;
        // The quit clear goes by host and port and doesn't mind the listener, which is still open:
        // Wi-Fi's secure web entry on localhost is switched off. The entries at 12334 are on
        // another port and stay.
        QVERIFY(test::await(proxy.clear(live)));
        QCOMPARE(tools.calls().filter("-set"), QStringList{"-setsecurewebproxystate Wi-Fi off"});
        QCOMPARE(
            capture.lines().filter(macLogger),
            QStringList{
                macLogger
                + QStringLiteral(" Info: cleared macOS system proxy pointing at 127.0.0.1:%1").arg(live)});
    }

    void macSwitchOffThatFailsIsNotCounted()
    {
        test::FakeDesktopTools tools;
        tools.install("networksetup", "networksetup");
        tools.answer("-listallnetworkservices", "Wi-Fi\n");
        tools.answer("-getwebproxy Wi-Fi", proxyAnswer(true, "127.0.0.1", "4000"));
        tools.fail("-setwebproxystate Wi-Fi off");
        test::LogCapture capture;
        MacOsSystemProxy proxy;
        // The call is made, as the next check shows, but its failure means that nothing changed:
        // the result is false and no "cleared" line may be logged.
        QVERIFY(!test::await(proxy.clear(4000)));
        QVERIFY(tools.calls().contains("-setwebproxystate Wi-Fi off"));
        QVERIFY(capture.lines().filter(macLogger).isEmpty());
    }

    void macWithoutTheTool()
    {
        test::FakeDesktopTools tools; // an empty folder first on PATH; no networksetup on Linux
        if (!QStandardPaths::findExecutable("networksetup").isEmpty())
            QSKIP("this machine has networksetup");
        test::LogCapture capture;
        MacOsSystemProxy proxy;
        // A missing tool is an ordinary case: both calls give false, without an exception or a log
        // line.
        QVERIFY(!test::await(proxy.clear(12334)));
        QVERIFY(!test::await(proxy.clearDangling({12334})));
        QVERIFY(capture.lines().filter(macLogger).isEmpty());
    }

    void macDanglingProbesEveryEntry()
    {
        QList<int> probed;
        // Two services with the same answer for each kind. The lambda is a coroutine and captures
        // nothing, so it has no captured state that could be gone when it resumes.
        auto run = [](QStringList args) -> QCoro::Task<std::optional<QString>> {
            if (args.first() == "-listallnetworkservices")
                co_return QStringLiteral("A\nB\n");
            if (args.first().startsWith("-get"))
                co_return proxyAnswer(true, "127.0.0.1", "5000");
            co_return QString();
        };
        // The probe reports a listener each time, so nothing may be cleared. It writes into probed
        // by reference, which is declared first and so outlives the backend.
        MacOsSystemProxy proxy(run, [&probed](int port) {
            probed << port;
            return test::valueAfter(true, 0ms);
        });
        QVERIFY(!test::await(proxy.clearDangling({5000})));
        // Two services with three kinds each give six probes, although all of them name port 5000:
        // a result is not reused for the next entry.
        QCOMPARE(probed.size(), 6);
    }

    void gnomeClearAtQuit_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("hosts"); // http, https, socks, each at the port of `ports`
        QTest::addColumn<QList<int>>("ports");
        QTest::addColumn<bool>("persists");
        QTest::addColumn<bool>("cleared");
        // Port 7000 for all three kinds, the same port the test passes to clear().
        const QList<int> ours{7000, 7000, 7000};
        QTest::newRow("ours") << "'manual'" << QStringList{"'127.0.0.1'", "'127.0.0.1'", "'127.0.0.1'"}
                              << ours << true << true;
        // An empty host is an unset entry, so its port 0 doesn't count against the other two.
        QTest::newRow("ours, IPv6 and one unset") << "'manual'" << QStringList{"'::1'", "''", "'localhost'"}
                                                  << QList<int>{7000, 0, 7000} << true << true;
        // The port matches in all three, but one host is not local, so the setting belongs to the
        // user.
        QTest::newRow("user's host") << "'manual'" << QStringList{"'127.0.0.1'", "'10.0.0.1'", "''"} << ours
                                     << true << false;
        QTest::newRow("user's port") << "'manual'" << QStringList{"'127.0.0.1'", "''", "'127.0.0.1'"}
                                     << QList<int>{7000, 0, 1080} << true << false;
        // The addresses would qualify, but in automatic mode they are not in use, and the mode is
        // the user's choice.
        QTest::newRow("not manual") << "'auto'" << QStringList{"'127.0.0.1'", "''", "''"} << ours << true
                                    << false;
        // The write reports success but the mode still reads 'manual' afterwards, so clear() has
        // to answer false.
        QTest::newRow("not kept by dconf")
            << "'manual'" << QStringList{"'127.0.0.1'", "'127.0.0.1'", "'127.0.0.1'"} << ours << false
            << false;
    }
    void gnomeClearAtQuit()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, hosts);
        QFETCH(QList<int>, ports);
        QFETCH(bool, persists);
        QFETCH(bool, cleared);
        const auto fake = std::make_shared<FakeGsettings>();
        fake->persists = persists;
        fake->values["org.gnome.system.proxy mode"] = mode;
        const QStringList kinds{"http", "https", "socks"};
        for (int i = 0; i < 3; ++i) {
            // The three kinds share a loop, so position i in hosts and ports belongs to kinds[i].
            fake->values["org.gnome.system.proxy." + kinds[i] + " host"] = hosts[i];
            fake->values["org.gnome.system.proxy." + kinds[i] + " port"] = QString::number(ports[i]);
        }
        test::LogCapture capture;
        LinuxSystemProxy proxy = gnomeOver(fake);
        QCOMPARE(test::await(proxy.clear(7000)), cleared);
        // In the cases that are not cleared the mode must be exactly what the row put there,
        // 'auto' included.
        QCOMPARE(fake->values["org.gnome.system.proxy mode"], cleared ? "'none'" : mode);
        const QStringList expected{linuxLogger
                                   + " Info: cleared GNOME system proxy pointing at 127.0.0.1:7000"};
        // The line goes with a clear that took effect: the row whose write isn't kept expects
        // none.
        QCOMPARE(capture.lines().filter(linuxLogger), cleared ? expected : QStringList{});
        // Only ever the mode is written.
        QCOMPARE(fake->sets.filter("host").size() + fake->sets.filter(" port ").size(), 0);
    }

    void kdeClearAtQuit_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("values"); // httpProxy, httpsProxy, socksProxy
        QTest::addColumn<bool>("cleared");
        QTest::newRow("ours, blank form")
            << QString("1")
            << QStringList{"http://127.0.0.1 7000", "http://127.0.0.1 7000", "socks://127.0.0.1 7000"}
            << true;
        // The blank and the colon form may be mixed, and the empty https value is unset, so this
        // still counts as ours.
        QTest::newRow("ours, colon form, one unset")
            << QString("1") << QStringList{"http://localhost:7000", "", "socks://[::1]:7000"} << true;
        QTest::newRow("user's host") << QString("1") << QStringList{"http://10.0.0.1 7000", "", ""} << false;
        QTest::newRow("user's port") << QString("1")
                                     << QStringList{"http://127.0.0.1 7000", "", "socks://127.0.0.1 1080"}
                                     << false;
        // With ProxyType "0" the address is stored but not in use, so there is nothing to clear.
        QTest::newRow("not manual") << QString("0") << QStringList{"http://127.0.0.1 7000", "", ""} << false;
        QTest::newRow("manual, nothing set") << QString("1") << QStringList{"", "", ""} << false;
    }
    void kdeClearAtQuit()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, values);
        QFETCH(bool, cleared);
        test::FakeDesktopTools tools;
        tools.install("kconfig", "kreadconfig5");
        tools.install("kconfig", "kwriteconfig5");
        tools.setKdeValue("ProxyType", type);
        tools.setKdeValue("httpProxy", values[0]);
        tools.setKdeValue("httpsProxy", values[1]);
        tools.setKdeValue("socksProxy", values[2]);
        test::LogCapture capture;
        LinuxSystemProxy proxy(runTool, probeLoopback, LinuxSystemProxy::Desktop::Kde);
        QCOMPARE(test::await(proxy.clear(7000)), cleared);
        QCOMPARE(tools.kdeValue("ProxyType"), cleared ? "0" : type);
        // The full command line is compared, so the test also fixes the file, group and key that
        // are written, and that no such write happens when the setting is left alone.
        QCOMPARE(tools.calls().contains(
                     "kwriteconfig5 --file kioslaverc --group Proxy Settings --key ProxyType 0"),
                 cleared);
        const QStringList expected{linuxLogger
                                   + " Info: cleared KDE system proxy pointing at 127.0.0.1:7000"};
        QCOMPARE(capture.lines().filter(linuxLogger), cleared ? expected : QStringList{});
    }

    void kdeLeftoverClearedOnlyWhenNothingListens()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        const int live = listener.serverPort();
        // Chosen while the listener holds the other port, so the two numbers differ.
        const int dead = test::freeLoopbackPort();
        test::FakeDesktopTools tools;
        // The tools with the suffix 6 this time, where the other KDE tests install those with 5,
        // so both names are covered.
        tools.install("kconfig", "kreadconfig6");
        tools.install("kconfig", "kwriteconfig6");
        LinuxSystemProxy proxy(runTool, probeLoopback, LinuxSystemProxy::Desktop::Kde);
        test::LogCapture capture;

        tools.setKdeValue("ProxyType", "1");
        tools.setKdeValue("httpProxy", QStringLiteral("http://127.0.0.1 %1").arg(live));
        // The entry's port is among those asked for, but the listener answers, so the proxy is in
        // use and stays.
        QVERIFY(!test::await(proxy.clearDangling({live, dead})));
        QCOMPARE(tools.kdeValue("ProxyType"), "1");

        tools.setKdeValue("httpProxy", QStringLiteral("http://127.0.0.1 %1").arg(dead));
        // Now the entry points at the dead port, but the caller didn't name that port: without the
        // match it is not ours, dead or not.
        QVERIFY(!test::await(proxy.clearDangling({live})));
        QCOMPARE(tools.kdeValue("ProxyType"), "1");
        // Named by the caller and without a listener: with both conditions met the setting is
        // cleared.
        QVERIFY(test::await(proxy.clearDangling({live, dead})));
        QCOMPARE(tools.kdeValue("ProxyType"), "0");
        // One write over all three calls, so the two refusals wrote nothing.
        QVERIFY(tools.calls().filter("kwriteconfig6").size() == 1);
        QCOMPARE(
            capture.lines().filter(linuxLogger),
            QStringList{linuxLogger
                        + QStringLiteral(
                              " Info: cleared leftover KDE system proxy at 127.0.0.1:%1 (nothing listening)")
                              .arg(dead)});
    }

    void kdeWriteFailureOrMissingToolsGiveFalseWithoutLog()
    {
        test::LogCapture capture;
        {
            test::FakeDesktopTools tools;
            tools.install("kconfig", "kreadconfig5");
            tools.install("kconfig", "kwriteconfig5");
            tools.setKdeValue("ProxyType", "1");
            tools.setKdeValue("httpProxy", "http://127.0.0.1 7000");
            // Reading still works, so the backend recognises the setting as ours and gets as far
            // as the write. The result must then be false, and ProxyType keeps its value.
            tools.failKdeWrites();
            LinuxSystemProxy proxy(runTool, probeLoopback, LinuxSystemProxy::Desktop::Kde);
            QVERIFY(!test::await(proxy.clear(7000)));
            QCOMPARE(tools.kdeValue("ProxyType"), "1");
        }
        {
            test::FakeDesktopTools tools; // no KDE tools on PATH here
            // Looked up with the fixture's empty folder already first on PATH, so a hit means real
            // KDE tools, which this test must not run.
            if (!QStandardPaths::findExecutable("kreadconfig5").isEmpty()
                || !QStandardPaths::findExecutable("kreadconfig6").isEmpty())
                QSKIP("this machine has KDE's config tools");
            LinuxSystemProxy proxy(runTool, probeLoopback, LinuxSystemProxy::Desktop::Kde);
            QVERIFY(!test::await(proxy.clear(7000)));
            QVERIFY(tools.calls().isEmpty());
        }
        QVERIFY(capture.lines().filter(linuxLogger).isEmpty());
    }

    void toolRunsAreBounded()
    {
        QTemporaryDir dir;
        const QString slow = dir.filePath("slow");
        QFile script(slow);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Prints something and then hangs. exec replaces the shell, so stopping the process stops
        // the sleep itself and leaves no child behind.
        script.write("#!/bin/sh\necho partial\nexec sleep 30\n");
        // Closed before it is run: Linux refuses to execute a file that is still open for writing.
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
        QElapsedTimer elapsed;
        elapsed.start();
        // Output printed before the tool was stopped is dropped: the result is nullopt, not
        // "partial".
        QCOMPARE(test::await(runTool(slow, {})), std::optional<QString>());
        // Well below the script's 30 s, so the call can't have returned because the sleep was
        // over, with room for a slow machine.
        QVERIFY2(elapsed.elapsed() < 10'000, "the tool was not stopped");
        QCOMPARE(test::await(runTool("sh", {"-c", "printf 'a b'; exit 0"})), std::optional(u"a b"_qs));
        // A non-zero exit discards the output too, so callers need to test just for nullopt. A
        // program that can't be started, as in the next check, looks the same.
        QCOMPARE(test::await(runTool("sh", {"-c", "echo x; exit 3"})), std::optional<QString>());
        QCOMPARE(test::await(runTool("zindle-no-such-tool", {})), std::optional<QString>());
    }

    void repairAsksForTheDefaultAndSavedPorts_data()
    {
        QTest::addColumn<std::optional<PreferenceValue>>("saved");
        QTest::addColumn<QSet<int>>("ports");
        QTest::newRow("nothing saved") << std::optional<PreferenceValue>() << QSet<int>{12334};
        QTest::newRow("saved port") << std::optional<PreferenceValue>(qint64(7890)) << QSet<int>{12334, 7890};
        // The ports form a set, so a saved default is asked for once.
        QTest::newRow("saved default") << std::optional<PreferenceValue>(qint64(12334)) << QSet<int>{12334};
        // A port saved as text is ignored, not converted, and leaves the default alone to be
        // checked. A number beyond 65535 is treated likewise.
        QTest::newRow("saved text") << std::optional<PreferenceValue>(u"7890"_qs) << QSet<int>{12334};
        QTest::newRow("saved out of range")
            << std::optional<PreferenceValue>(qint64(70000)) << QSet<int>{12334};
    }
    void repairAsksForTheDefaultAndSavedPorts()
    {
        QFETCH(std::optional<PreferenceValue>, saved);
        QFETCH(QSet<int>, ports);
        QTemporaryDir dir;
        const auto preferences = storeIn(dir);
        // With nothing saved the key is left out of the store altogether.
        if (saved)
            test::await(preferences->set("mixed-port", *saved));
        const auto backend = std::make_shared<RecordingBackend>();
        test::LogCapture capture;
        test::await(repairStaleSystemProxy(preferences, backend));
        // One call with the exact set of ports. Comparing the whole list would also catch a second
        // call.
        QCOMPARE(backend->danglingCalls, QList<QSet<int>>{ports});
        QVERIFY(capture.lines().filter("system-proxy-repair").isEmpty());
    }

    void repairGivesUpAfterFiveSecondsWithAWarning()
    {
        // Has to exist before the repair starts, so that its five-second limit and the backend's
        // delay both run on virtual time.
        ScopedVirtualTime time;
        QTemporaryDir dir;
        const auto backend = std::make_shared<RecordingBackend>();
        backend->delay = 1h;
        test::LogCapture capture;
        // A QCoro task starts to run when it is called, up to its first wait, so its timers are
        // already set when the time is advanced.
        auto repair = repairStaleSystemProxy(storeIn(dir), backend);
        // One millisecond short of the limit there must be no warning; the next one brings it. The
        // backend, with its delay of an hour, is nowhere near done.
        time.timers.advance(4999ms);
        QVERIFY(capture.lines().filter("system-proxy-repair").isEmpty());
        time.timers.advance(1ms);
        // Completes without throwing: a repair that takes too long must not stop the start-up.
        test::await(std::move(repair));
        const auto records = capture.records();
        // Searched by logger name, since the capture may hold records of other loggers as well.
        const auto warning = std::find_if(records.begin(), records.end(), [](const LogRecord& r) {
            return r.loggerName == "system-proxy-repair";
        });
        QVERIFY(warning != records.end());
        QCOMPARE(warning->level, Level::Warning);
        QCOMPARE(warning->message, "could not repair stale system proxy");
        // A record without an error gives an empty string here, so the check fails cleanly instead
        // of reading an absent value.
        QVERIFY(warning->error.value_or(QString()).contains("after 5000ms"));
    }

    void repairSwallowsTheBackendsError()
    {
        QTemporaryDir dir;
        const auto backend = std::make_shared<RecordingBackend>();
        backend->error = "networksetup exploded";
        test::LogCapture capture;
        // The backend's exception must not come out of this await; it ends up in the warning's
        // error field, with its text unchanged.
        test::await(repairStaleSystemProxy(storeIn(dir), backend));
        QVERIFY(capture.lines().contains("system-proxy-repair Warning: could not repair stale system proxy"));
        QCOMPARE(capture.records().back().error, std::optional(u"networksetup exploded"_qs));
    }
};

// No window is needed, but processes, sockets and timers do need an event loop, which the core
// application provides without a display.
QTEST_GUILESS_MAIN(SystemProxyTest)
#include "system_proxy_test.moc"
