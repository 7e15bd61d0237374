/*
 * Runs stored preference files through the migration to version 2 and checks the resulting JSON,
 * the log lines and what happens on failure. A test writes a JSON file, opens a PreferencesStore
 * on it, awaits the migration, then flushes the store and parses the file again, so these checks
 * see persisted state rather than values held in memory. The table tests take their input and
 * expected results from the matching _data slots. The last two tests go through
 * migratePreferencesOrClear, which gets the store together with a SecureStore over a fake backend.
 */
#include "bootstrap/startup_work.h"
#include "core/preferences/preferences_migration.h"
#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zindle;
using zindle::test::await;
using zindle::test::FakeSecretBackend;
using zindle::test::LogCapture;

namespace {

// Keeps the records whose logger name starts with "Preferences", in the order they were logged.
// Both PreferencesMigration and PreferencesVersion1Migration pass, so callers filter once more by
// the longer prefix they need.
QStringList lines(const LogCapture& log)
{
    QStringList out;
    for (const auto& r : log.records())
        if (r.loggerName.startsWith(QStringLiteral("Preferences")))
            out << r.loggerName + QStringLiteral(": ") + r.message;
    return out;
}

} // namespace

// QtTest calls a private slot once per row of the slot that has its name plus _data. The two names
// have to change together, or the test loses its rows.
class PreferencesMigrationTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_files = 0;

    // A store whose file holds json.
    std::shared_ptr<PreferencesStore> storeWith(const QByteArray& json)
    {
        // The counter goes up before it is used, so the first file is prefs-1.json and no two
        // calls share a file in m_dir.
        const QString path = m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files));
        QFile f(path);
        // A short write counts as a failure too, since a truncated document would test something
        // other than the row says.
        if (!f.open(QIODevice::WriteOnly) || f.write(json) != json.size())
            qFatal("cannot write test file");
        // Closing flushes QFile's buffer; without it the store could open the file before the JSON
        // has reached it.
        f.close();
        return PreferencesStore::open(path);
    }
    // Waits for pending writes before reading, so the result is what a restart would find. A file
    // that cannot be opened counts as an empty object, while one that is not valid JSON makes
    // parse throw and the test fail.
    static nlohmann::json onDisk(const std::shared_ptr<PreferencesStore>& store)
    {
        test::await(store->flush());
        QFile f(store->path());
        if (!f.open(QIODevice::ReadOnly))
            return nlohmann::json::object();
        return nlohmann::json::parse(f.readAll().toStdString());
    }

private slots:
    void migratesEveryDocumentedKey_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QStringList>(
            "logged"); // Debug lines of the steps, in order, besides the frame's lines

        // The fragment carries no braces or comma, so rows can splice it in after other keys.
        // Position and spacing do not matter, because both sides are compared as parsed JSON.
        const QByteArray v2 = R"("preferences_version": 2)";
        QTest::newRow("fresh store") << QByteArray("{}") << "{" + v2 + "}" << QStringList{};
        // The first step would turn tun into vpn and drop enable-tun. Both surviving unchanged
        // shows that a store at version 1 skips that step while its version still rises to 2.
        QTest::newRow("version 1 runs only the second step")
            << QByteArray(R"({"preferences_version": 1, "service-mode": "tun", "enable-tun": true})")
            << QByteArray(R"({"preferences_version": 2, "service-mode": "tun", "enable-tun": true})")
            << QStringList{};
        QTest::newRow("service-mode tun")
            << QByteArray(R"({"service-mode": "tun"})") << R"({"service-mode": "vpn", )" + v2 + "}"
            << QStringList{"PreferencesVersion1Migration: changing service-mode from [tun] to [vpn]"};
        // The step logs its line even when the old and new values are the same.
        QTest::newRow("service-mode vpn stays")
            << QByteArray(R"({"service-mode": "vpn"})") << R"({"service-mode": "vpn", )" + v2 + "}"
            << QStringList{"PreferencesVersion1Migration: changing service-mode from [vpn] to [vpn]"};
        QTest::newRow("service-mode systemProxy")
            << QByteArray(R"({"service-mode": "systemProxy"})")
            << R"({"service-mode": "system-proxy", )" + v2 + "}"
            << QStringList{"PreferencesVersion1Migration: changing service-mode from [systemProxy] to "
                           "[system-proxy]"};
        // An unrecognised mode is not kept: warp falls back to system-proxy.
        QTest::newRow("service-mode unknown")
            << QByteArray(R"({"service-mode": "warp"})") << R"({"service-mode": "system-proxy", )" + v2 + "}"
            << QStringList{
                   "PreferencesVersion1Migration: changing service-mode from [warp] to [system-proxy]"};
        // The first four rows translate old names, the next two pass names that are already
        // current, and the last sends an unknown name to ipv4_only. The explicit std::pair in the
        // first element fixes the type for the plain braces after it.
        for (const auto& [from, to] : {std::pair{"disable", "ipv4_only"},
                                       {"enable", "prefer_ipv4"},
                                       {"prefer", "prefer_ipv6"},
                                       {"only", "ipv6_only"},
                                       {"prefer_ipv6", "prefer_ipv6"},
                                       {"ipv6_only", "ipv6_only"},
                                       {"both", "ipv4_only"}}) {
            QTest::addRow("ipv6-mode %s", from)
                << QByteArray(R"({"ipv6-mode": ")") + from + "\"}"
                << QByteArray(R"({"ipv6-mode": ")") + to + "\", " + v2 + "}"
                << QStringList{
                       QStringLiteral("PreferencesVersion1Migration: changing ipv6-mode from [%1] to [%2]")
                           .arg(QLatin1String(from), QLatin1String(to))};
        }
        // Here the key is renamed as well as the value: preferIpv6 under
        // remote-domain-dns-strategy becomes prefer_ipv6 under remote-dns-domain-strategy. The
        // unknown value fastest is given the same result as auto.
        for (const auto& [from, to] : {std::pair{"auto", ""},
                                       {"preferIpv6", "prefer_ipv6"},
                                       {"preferIpv4", "prefer_ipv4"},
                                       {"ipv4Only", "ipv4_only"},
                                       {"ipv6Only", "ipv6_only"},
                                       {"prefer_ipv4", "prefer_ipv4"},
                                       {"fastest", ""}}) {
            QTest::addRow("remote strategy %s", from)
                << QByteArray(R"({"remote-domain-dns-strategy": ")") + from + "\"}"
                << QByteArray(R"({"remote-dns-domain-strategy": ")") + to + "\", " + v2 + "}"
                << QStringList{
                       QStringLiteral("PreferencesVersion1Migration: changing [remote-domain-dns-strategy] = "
                                      "[%1] to [remote-dns-domain-strategy] = [%2]")
                           .arg(QLatin1String(from), QLatin1String(to))};
        }
        QTest::newRow("direct strategy")
            << QByteArray(R"({"direct-domain-dns-strategy": "preferIpv4"})")
            << R"({"direct-dns-domain-strategy": "prefer_ipv4", )" + v2 + "}"
            << QStringList{
                   "PreferencesVersion1Migration: changing [direct-domain-dns-strategy] = [preferIpv4] to "
                   "[direct-dns-domain-strategy] = [prefer_ipv4]"};
        QTest::newRow("localDns-port integer moves")
            << QByteArray(R"({"localDns-port": 6450})") << R"({"local-dns-port": 6450, )" + v2 + "}"
            << QStringList{"PreferencesVersion1Migration: changing [localDns-port] to [local-dns-port]"};
        // A port stored as text is neither converted nor moved, and no line is logged, yet the
        // migration completes and the version becomes 2.
        QTest::newRow("localDns-port text stays")
            << QByteArray(R"({"localDns-port": "6450"})") << R"({"localDns-port": "6450", )" + v2 + "}"
            << QStringList{};
        // The four dropped keys leave no step line in the log; mixed-port is there to show that
        // unrelated keys survive.
        QTest::newRow("obsolete keys go")
            << QByteArray(R"({"execute-config-as-is": true, "enable-tun": false, "set-system-proxy": true,
                              "cron_profiles_update": 3, "mixed-port": 2334})")
            << R"({"mixed-port": 2334, )" + v2 + "}" << QStringList{};
    }
    void migratesEveryDocumentedKey()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QStringList, logged);
        auto store = storeWith(before);
        LogCapture log;
        // The temporary PreferencesMigration lives until the end of this full expression, so it
        // outlasts the task being awaited.
        await(PreferencesMigration(store).migrate());
        // Comparing whole documents also catches an old key left behind next to its renamed one,
        // or an extra key that was added.
        QVERIFY2(onDisk(store) == nlohmann::json::parse(after.toStdString()), onDisk(store).dump().c_str());
        QStringList stepLines = lines(log).filter(QStringLiteral("PreferencesVersion"));
        QCOMPARE(stepLines, logged);
    }

    void logsTheFrameOfEachRun_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("logged");
        QTest::addColumn<bool>("timed");
        // A store without a version counts as version 0. Step indexes start at zero, so step [0]
        // leads to v1 and step [1] to v2; a store at version 1 therefore starts with index 1.
        QTest::newRow("fresh") << QByteArray("{}")
                               << QStringList{"PreferencesMigration: migrating from v[0] to v[2]",
                                              "PreferencesMigration: step [0](v1)",
                                              "PreferencesMigration: step [1](v2)"}
                               << true;
        QTest::newRow("version 1") << QByteArray(R"({"preferences_version": 1})")
                                   << QStringList{"PreferencesMigration: migrating from v[1] to v[2]",
                                                  "PreferencesMigration: step [1](v2)"}
                                   << true;
        QTest::newRow("current") << QByteArray(R"({"preferences_version": 2})")
                                 << QStringList{"PreferencesMigration: already using the latest version (v2)"}
                                 << false;
        // Version 7 is above the latest known 2, so no step runs and the version is not lowered.
        // The opening line and the timing line are still logged.
        QTest::newRow("newer app") << QByteArray(R"({"preferences_version": 7, "service-mode": "tun"})")
                                   << QStringList{"PreferencesMigration: migrating from v[7] to v[2]"}
                                   << true;
    }
    void logsTheFrameOfEachRun()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, logged);
        QFETCH(bool, timed);
        auto store = storeWith(before);
        // Taken before the migration, as the reference for the rows that must leave the file
        // unchanged.
        const auto initial = onDisk(store);
        LogCapture log;
        await(PreferencesMigration(store).migrate());
        QStringList frame = lines(log).filter(QRegularExpression(QStringLiteral("^PreferencesMigration: ")));
        // The duration differs from run to run, so the last line is matched by pattern and removed
        // before the exact comparison below.
        if (timed) {
            QVERIFY(!frame.isEmpty());
            QVERIFY2(QRegularExpression(QStringLiteral(R"(^PreferencesMigration: migration took \[\d+\]ms$)"))
                         .match(frame.last())
                         .hasMatch(),
                     qPrintable(frame.last()));
            frame.removeLast();
        }
        QCOMPARE(frame, logged);
        if (!timed || QTest::currentDataTag() == QLatin1String("newer app"))
            QVERIFY(onDisk(store) == initial); // nothing written, not even the version
    }

    // The integer in service-mode makes the migration throw. The version must still be 0, so that
    // a later run starts from the same step, and ipv6-mode must still hold its old name, so no
    // half-migrated state remains.
    void aValueOfTheWrongKindFailsAndKeepsTheVersion()
    {
        auto store = storeWith(R"({"preferences_version": 0, "ipv6-mode": "enable", "service-mode": 2})");
        QVERIFY_THROWS_EXCEPTION(PreferenceTypeError, await(PreferencesMigration(store).migrate()));
        QCOMPARE(store->getInt(QStringLiteral("preferences_version")), std::optional<qint64>(0));
        QCOMPARE(store->getString(QStringLiteral("ipv6-mode")), std::optional(QStringLiteral("enable")));
    }

    void aFailedMigrationClearsTheStoreAndTheSecrets()
    {
        // The integer in service-mode triggers the failure; the other two keys are valid and show
        // that clearing empties the whole store.
        auto store = storeWith(R"({"service-mode": 2, "silent_start": true, "locale": "fa"})");
        auto backend = std::make_shared<FakeSecretBackend>();
        backend->values = {{QStringLiteral("auth_token"), QStringLiteral("t")},
                           {QStringLiteral("saved_password"), QStringLiteral("p")},
                           {QStringLiteral("other-app-key"), QStringLiteral("kept")}};
        auto secure = std::make_shared<SecureStore>(backend);
        // With the secrets loaded first, the missing auth_token at the end means it was cleared,
        // not that it was never read in.
        test::await(secure->load());
        LogCapture log;
        await(migratePreferencesOrClear(store, secure));
        // A single copy of the records supplies both iterators and keeps the found record valid
        // for the checks that follow.
        const auto records = log.records();
        const auto failed = std::find_if(records.begin(), records.end(), [](const LogRecord& r) {
            return r.loggerName == u"bootstrap" && r.level == Level::Error;
        });
        QVERIFY(failed != records.end());
        QCOMPARE(failed->message, QStringLiteral("preferences migration failed"));
        QVERIFY(failed->error && failed->error->contains(QStringLiteral("not a subtype")));
        QVERIFY(failed->stackTrace.has_value());
        QVERIFY(log.contains(QStringLiteral("bootstrap Info: clearing preferences")));
        QVERIFY(onDisk(store) == nlohmann::json::object());
        QCOMPARE(secure->read(QStringLiteral("auth_token")), std::nullopt);
        // Clearing removes the two secrets named auth_token and saved_password but must leave
        // other entries of the same backend in place.
        QCOMPARE(backend->values.keys(), QStringList{QStringLiteral("other-app-key")});
    }

    // Counterpart of the failure case: a store without a version migrates from 0, and both the
    // preference and the secret must outlast it.
    void aSuccessfulMigrationClearsNothing()
    {
        auto store = storeWith(R"({"silent_start": true})");
        auto backend = std::make_shared<FakeSecretBackend>();
        backend->values = {{QStringLiteral("auth_token"), QStringLiteral("t")}};
        auto secure = std::make_shared<SecureStore>(backend);
        test::await(secure->load());
        await(migratePreferencesOrClear(store, secure));
        QCOMPARE(store->getBool(QStringLiteral("silent_start")), std::optional(true));
        QCOMPARE(secure->read(QStringLiteral("auth_token")), std::optional(QStringLiteral("t")));
    }
};

// Q_OBJECT in a .cpp file needs the generated .moc included after the class, so the include below
// has to stay.
QTEST_GUILESS_MAIN(PreferencesMigrationTest)
#include "preferences_migration_test.moc"
