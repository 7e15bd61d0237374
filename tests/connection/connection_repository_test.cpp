/*
 * Exercises the connection repository against a scripted core and a scripted privilege source,
 * comparing the recorded core calls, the returned results and the captured log lines. A connect is
 * expected to read the options, check the privilege if VPN mode is on, then run setup,
 * changeOptions and start; a reconnect runs changeOptions and restart; a disconnect only stops.
 * The fixture keeps shared handles to both scripted objects, so a test can change their answers
 * before a call and inspect them after it. Asynchronous tasks are awaited to the end inside the
 * fixture's helpers, so the test bodies read as plain sequential code.
 */
#include "features/connection/data/connection_repository.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/result_checks.h"
#include "fixtures/scripted_core_service.h"

#include <QTest>
#include <stdexcept>

using namespace zindle;
using zindle::test::ScriptedCoreService;

namespace {

// The privilege answer of the test, and how often it was asked.
class ScriptedPlatformSource final : public ConnectionPlatformSource
{
public:
    // False by default, so a test that turns on enableTun is refused unless it also sets this.
    bool privileged = false;
    int asked = 0;
    QCoro::Task<bool> checkPrivilege() override
    {
        // Counted on entry, so a test can tell a check that was skipped from one that answered no.
        ++asked;
        co_return privileged;
    }
};

// Also the expected value for lastAppliedConfigOption, so it has to return equal options on every
// call. The test URL and executeConfigAsIs = true are set so that an override by a profile's test
// URL shows in both fields.
SingboxConfigOption userOptions()
{
    SingboxConfigOption o{};
    o.region = QStringLiteral("other");
    o.mixedPort = 2080;
    o.connectionTestUrl = QStringLiteral("http://user.test/generate_204");
    o.executeConfigAsIs = true;
    return o;
}

// Member order matters: members are initialised top to bottom, and the repository at the end takes
// core, platform and optionRepository. The options lambda captures this, so a copied or moved
// Fixture would keep reading the fields of the old one.
struct Fixture
{
    std::shared_ptr<ScriptedCoreService> core = std::make_shared<ScriptedCoreService>();
    std::shared_ptr<ScriptedPlatformSource> platform = std::make_shared<ScriptedPlatformSource>();
    SingboxConfigOption options = userOptions();
    bool optionsUnreadable = false;
    std::shared_ptr<ConfigOptionRepository> optionRepository
        = std::make_shared<ConfigOptionRepository>([this] {
              // Both fields are read when the lambda runs, not when the fixture is built, so a
              // test may change them between construction and the call.
              if (optionsUnreadable)
                  throw std::runtime_error("preferences are not loaded");
              return options;
          });
    // The work directory is also the resolver's root, which is why profile p1 appears in the
    // recorded calls as /work/configs/p1.json.
    ConnectionRepositoryImpl repository{Directories{"/base", "/tmp", "/work"}, core, platform,
                                        optionRepository, ProfilePathResolver(QStringLiteral("/work"))};

    // The two parameters are swapped compared with repository.connect, so that a test can pass a
    // test URL alone. disableMemoryLimit ends up as the last word of the recorded start call.
    ConnectionResult connect(std::optional<QString> testUrl = std::nullopt, bool disableMemoryLimit = true)
    {
        return test::await(repository.connect(QStringLiteral("p1"), disableMemoryLimit, testUrl).run());
    }
    ConnectionResult reconnect(std::optional<QString> testUrl = std::nullopt)
    {
        return test::await(repository.reconnect(QStringLiteral("p1"), true, testUrl).run());
    }
    ConnectionResult disconnect() { return test::await(repository.disconnect().run()); }
};

// Reads the error only when the result holds no value, and gives text so that a failed QCOMPARE
// prints the actual failure.
QString describe(const ConnectionResult& r)
{
    return r ? QStringLiteral("ok") : r.error().toString();
}

} // namespace

// Each test builds its own Fixture, and a test with a _data slot does so once per row, so no core
// calls or set-up state carry over between cases.
class ConnectionRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void connectSetsUpPushesAndStarts()
    {
        Fixture f;
        test::LogCapture log;
        QCOMPARE(describe(f.connect(std::nullopt, true)), QStringLiteral("ok"));
        // The flag is passed on unchanged as "true", while the log line checked below states the
        // limit itself: disabling it gives "Memory Limit: false".
        QCOMPARE(f.core->calls, (QStringList{"setup", "changeOptions", "start /work/configs/p1.json true"}));
        QVERIFY(f.repository.isSetUp);
        QCOMPARE(f.platform->asked, 0); // no VPN mode: nothing to check
        bool logged = false;
        // The options document has line breaks inside one log entry, so the start and the end must
        // match on the same entry; && binds before |=.
        for (const QString& line : log.lines())
            logged |= line.startsWith(
                          QStringLiteral("ConnectionRepositoryImpl Info: config options: {\n  \"region\""))
                && line.endsWith(QStringLiteral("}\nMemory Limit: false"));
        QVERIFY2(logged, qPrintable(log.lines().join(u'\n')));
    }

    void reconnectRestartsWithoutASetUp()
    {
        Fixture f;
        QCOMPARE(describe(f.reconnect(QStringLiteral("http://profile.test/"))), QStringLiteral("ok"));
        // Even as the first call on a fresh repository, a reconnect does not trigger a set-up and
        // leaves isSetUp false.
        QCOMPARE(f.core->calls, (QStringList{"changeOptions", "restart /work/configs/p1.json true"}));
        QVERIFY(!f.repository.isSetUp);
    }

    void vpnModeWithoutRightsIsRefused_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("connect") << false;
        QTest::newRow("reconnect") << true;
    }
    void vpnModeWithoutRightsIsRefused()
    {
        QFETCH(bool, restart);
        Fixture f;
        f.options.enableTun = true;
        test::LogCapture log;
        const ConnectionResult r = restart ? f.reconnect() : f.connect();
        QCOMPARE(describe(r), QStringLiteral("ConnectionFailure.missingPrivilege()"));
        // Not even setup was recorded, so the privilege check has to come before the first core
        // call.
        QVERIFY(f.core->calls.isEmpty());
        QCOMPARE(f.platform->asked, 1);
        QVERIFY(log.contains(
            QStringLiteral("ConnectionRepositoryImpl Warning: missing privileges for tun mode")));

        // The same repository is used again: a refusal must not leave anything behind that blocks
        // the next try.
        f.platform->privileged = true;
        QCOMPARE(describe(restart ? f.reconnect() : f.connect()), QStringLiteral("ok"));
    }

    // What the core gets and what stays recorded as applied, with and without the profile's test URL.
    void theProfilesTestUrlReachesOnlyTheCore_data()
    {
        QTest::addColumn<std::optional<QString>>("testUrl");
        QTest::addColumn<QString>("pushedUrl");
        QTest::addColumn<bool>("pushedAsIs");
        QTest::newRow("with a test URL") << std::optional<QString>(QStringLiteral("http://profile.test/"))
                                         << "http://profile.test/" << false;
        // Present but empty is not the same as absent: the empty URL still replaces the user's one
        // and still turns executeConfigAsIs off, whereas std::nullopt leaves both as the user set
        // them.
        QTest::newRow("with an empty test URL") << std::optional<QString>(QString()) << "" << false;
        QTest::newRow("without") << std::optional<QString>() << "http://user.test/generate_204" << true;
    }
    void theProfilesTestUrlReachesOnlyTheCore()
    {
        QFETCH(std::optional<QString>, testUrl);
        QFETCH(QString, pushedUrl);
        QFETCH(bool, pushedAsIs);
        Fixture f;
        QCOMPARE(describe(f.connect(testUrl)), QStringLiteral("ok"));
        QCOMPARE(f.core->pushedOptions.size(), 1);
        QCOMPARE(f.core->pushedOptions[0].connectionTestUrl, pushedUrl);
        QCOMPARE(f.core->pushedOptions[0].executeConfigAsIs, pushedAsIs);
        QVERIFY(f.repository.lastAppliedConfigOption == userOptions());
    }

    void setsUpOnceAndAgainAfterAFailure()
    {
        Fixture f;
        f.core->refusals[QStringLiteral("setup")] = QStringLiteral("cannot write base dir");
        QCOMPARE(
            describe(f.connect()),
            QStringLiteral("ConnectionFailure.unexpected(error: cannot write base dir, stackTrace: null)"));
        QCOMPARE(f.core->calls, QStringList{"setup"});
        QVERIFY(!f.repository.isSetUp);

        f.core->refusals.clear();
        QCOMPARE(describe(f.connect()), QStringLiteral("ok"));
        QCOMPARE(describe(f.connect()), QStringLiteral("ok"));
        // Three connects so far: the first fails in setup, the second sets up again, the third
        // skips it. That makes two setups and two starts.
        QCOMPARE(f.core->count(QStringLiteral("setup")), 2);
        QCOMPARE(f.core->count(QStringLiteral("start")), 2);
        // The notifier's own set-up after that reaches nothing either.
        VERIFY_OK(test::await(f.repository.setup().run()));
        QCOMPARE(f.core->count(QStringLiteral("setup")), 2);
    }

    void failuresEndTheStepsThere_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("raise");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("options refused")
            << "changeOptions" << false << "ConnectionFailure.invalidConfigOption(message: bad dns)"
            << QStringList{"setup", "changeOptions"};
        // Only a refused changeOptions becomes invalidConfigOption; a refused start is reported as
        // unexpected. The failing call itself is still recorded, so it is the last entry of the
        // expected list.
        QTest::newRow("start refused")
            << "start" << false << "ConnectionFailure.unexpected(error: bad dns, stackTrace: null)"
            << QStringList{"setup", "changeOptions", "start /work/configs/p1.json true"};
        // The expected text stops before the stack trace, whose content is not fixed; this is why
        // the check below uses startsWith.
        QTest::newRow("the core raises")
            << "changeOptions" << true << "ConnectionFailure.unexpected(error: bad dns"
            << QStringList{"setup", "changeOptions"};
    }
    void failuresEndTheStepsThere()
    {
        QFETCH(QString, kind);
        QFETCH(bool, raise);
        QFETCH(QString, failure);
        QFETCH(QStringList, calls);
        Fixture f;
        (raise ? f.core->raises : f.core->refusals)[kind] = QStringLiteral("bad dns");
        const ConnectionResult r = f.connect();
        // Has to come before r.error() is read, which is meaningful only for a failed result.
        QVERIFY(!r);
        QVERIFY2(r.error().toString().startsWith(failure), qPrintable(r.error().toString()));
        QCOMPARE(f.core->calls, calls);
        if (raise) // a raised error keeps its stack
            QVERIFY(r.error().as<UnexpectedConnectionFailure>()->stackTrace().has_value());
    }

    // The options are read before setup, so a failed read leaves the call list empty. The text of
    // the thrown exception does not reach the failure, whose message is null.
    void unreadableOptionsNeverReachTheCore()
    {
        Fixture f;
        f.optionsUnreadable = true;
        QCOMPARE(describe(f.connect()),
                 QStringLiteral("ConnectionFailure.invalidConfigOption(message: null)"));
        QCOMPARE(describe(f.reconnect()),
                 QStringLiteral("ConnectionFailure.invalidConfigOption(message: null)"));
        QVERIFY(f.core->calls.isEmpty());
    }

    // Nothing read or checked before the stop can keep a running core alive.
    void disconnectAlwaysStops_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<bool>("tunWithoutRights");
        QTest::newRow("plain") << false << false;
        QTest::newRow("unreadable options") << true << false;
        QTest::newRow("VPN mode set after connecting, without rights") << false << true;
    }
    void disconnectAlwaysStops()
    {
        QFETCH(bool, unreadable);
        QFETCH(bool, tunWithoutRights);
        Fixture f;
        f.optionsUnreadable = unreadable;
        // privileged stays false here, so a privilege check would say no; the count of 0 below
        // shows that disconnect does not ask at all.
        f.options.enableTun = tunWithoutRights;
        QCOMPARE(describe(f.disconnect()), QStringLiteral("ok"));
        QCOMPARE(f.core->calls, QStringList{"stop"});
        QCOMPARE(f.platform->asked, 0);
    }

    void aRefusedStopIsAFailure()
    {
        Fixture f;
        f.core->refusals[QStringLiteral("stop")] = QStringLiteral("not running");
        QCOMPARE(describe(f.disconnect()),
                 QStringLiteral("ConnectionFailure.unexpected(error: not running, stackTrace: null)"));
    }

    // The connect line carries the options document without any WARP account value.
    void theConnectLineHoldsNoWarpAccountValues()
    {
        Fixture f;
        // Every value is distinct, so a failed check names the field that leaked, and the digit
        // tells warp from warp2.
        const QStringList secrets{"LICENSE-1a", "ACCOUNT-1b", "TOKEN-1c", "WGCONF-1d",
                                  "LICENSE-2a", "ACCOUNT-2b", "TOKEN-2c", "WGCONF-2d"};
        f.options.warp.licenseKey = secrets[0];
        f.options.warp.accountId = secrets[1];
        f.options.warp.accessToken = secrets[2];
        f.options.warp.wireguardConfig = secrets[3];
        f.options.warp2.licenseKey = secrets[4];
        f.options.warp2.accountId = secrets[5];
        f.options.warp2.accessToken = secrets[6];
        f.options.warp2.wireguardConfig = secrets[7];
        f.options.warp.cleanIp = QStringLiteral("162.159.192.1");
        test::LogCapture log;
        QCOMPARE(describe(f.connect()), QStringLiteral("ok"));
        const QString all = log.lines().join(u'\n');
        // Without this, the search for leaked values would also pass if no options line had been
        // captured.
        QVERIFY(all.contains(QStringLiteral("config options: ")));
        QVERIFY(all.contains(QStringLiteral("\"clean-ip\": \"162.159.192.1\""))); // the rest of warp stays
        for (const QString& secret : secrets)
            QVERIFY2(!all.contains(secret), qPrintable(secret));
        // The core itself still gets the account values.
        QCOMPARE(f.core->pushedOptions[0].warp2.accessToken, secrets[6]);
    }

    void mapsTheCoresStatuses()
    {
        Fixture f;
        QList<ConnectionStatus> seen;
        // The listener writes to seen by reference, so seen is declared first and is destroyed
        // after the subscription.
        const Subscription sub
            = f.repository.watchConnectionStatus().listen([&](const ConnectionStatus& s) { seen << s; });
        f.core->status.add(SingboxStatus::starting());
        f.core->status.add(
            SingboxStatus::stopped(SingboxAlert::requestVPNPermission, QStringLiteral("allow")));
        // Two statuses are added but three are seen: the first disconnected arrives from listening
        // alone. The stop alert requestVPNPermission turns into MissingVpnPermission and keeps its
        // message. The comparison follows directly, with no wait, so delivery has to be
        // synchronous.
        QCOMPARE(seen,
                 (QList<ConnectionStatus>{ConnectionStatus::disconnected(), ConnectionStatus::connecting(),
                                          ConnectionStatus::disconnected(ConnectionFailure(
                                              MissingVpnPermission(QStringLiteral("allow"))))}));
    }
};

// Runs with a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ConnectionRepositoryTest)
#include "connection_repository_test.moc"
