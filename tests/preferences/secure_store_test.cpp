/*
 * Checks how SecureStore keeps secrets in memory, in a credential store behind it and, for older
 * values, in the preferences file. The tests hand the store a fake backend whose values,
 * availability, write failures and write gate they set, then compare what the store answers with
 * what the backend holds and which calls it recorded. A store has to be loaded, directly or
 * through moveFromPreferences(), before the tests read or write secrets. The last test swaps the
 * fake for the platform backend with the session bus hidden.
 */
#include "core/preferences/keychain_secret_backend.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::FakeSecretBackend;
using zindle::test::LogCapture;

namespace {

const QString token = QStringLiteral("auth_token");

// Adds one for a record that is both a warning and from the SecureStore logger, so warnings of
// other loggers do not disturb the expected count.
int warnings(const LogCapture& log)
{
    int n = 0;
    for (const auto& r : log.records())
        n += r.level == Level::Warning && r.loggerName == u"SecureStore";
    return n;
}

} // namespace

class SecureStoreTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before use, so the files are p1.json, p2.json and so on. A data row thus starts with
    // preferences that an earlier row has not filled.
    int m_files = 0;

    std::shared_ptr<PreferencesStore> emptyPreferences()
    {
        return PreferencesStore::open(m_dir.filePath(QStringLiteral("p%1.json").arg(++m_files)));
    }

private slots:
    void loadsTheKnownKeysOnceAndReadsFromMemory()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        // The second entry is not among the app's secret keys. It sits in the backend to show that
        // loading asks for known keys and does not pick up whatever is there.
        backend->values = {{token, QStringLiteral("t1")}, {QStringLiteral("not-ours"), QStringLiteral("x")}};
        SecureStore store(backend);
        QCOMPARE(store.availability(), SecureStore::Availability::notLoaded);
        // Both loads are started before either is awaited, so the second meets the first one on
        // its way and has to share its result.
        auto first = store.load();
        auto second = store.load();
        test::await(std::move(first));
        test::await(std::move(second));
        QCOMPARE(store.availability(), SecureStore::Availability::secure);
        // One backend call per known key, although load() ran twice. A second round of reading
        // would double the number.
        QCOMPARE(backend->calls.size(), SecureStore::appSecretKeys().size());
        QCOMPARE(store.read(token), std::optional(QStringLiteral("t1")));
        QCOMPARE(store.read(QStringLiteral("not-ours")), std::nullopt);
        // The count is the same as before the two reads, which shows that read() did not go to the
        // backend, even for the unknown key.
        QCOMPARE(backend->calls.size(), SecureStore::appSecretKeys().size());
    }

    void writesReachTheCredentialStoreInOrder()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        SecureStore store(backend);
        test::await(store.load());
        // The three tasks are started without waiting in between. Their order in the backend must
        // be the order of the calls, or "first" could land last and overwrite "second".
        auto a = store.write(token, QStringLiteral("first"));
        auto b = store.write(token, QStringLiteral("second"));
        auto c = store.remove(QStringLiteral("saved_password"));
        // Memory changes at the call itself: the newest value can be read while the writes are
        // still pending.
        QCOMPARE(store.read(token), std::optional(QStringLiteral("second")));
        QVERIFY(test::await(std::move(a)));
        QVERIFY(test::await(std::move(b)));
        QVERIFY(test::await(std::move(c))); // removing nothing is fine
        QCOMPARE(backend->values.value(token), QStringLiteral("second"));
        // A key outside the known secrets is refused with false and must not reach the backend.
        QVERIFY(!test::await(store.write(QStringLiteral("mixed-port"), QStringLiteral("1"))));
        QVERIFY(!backend->values.contains(QStringLiteral("mixed-port")));
    }

    // The first write waits in the credential service, the second for its turn; the store goes meanwhile.
    void aStoreDestroyedWhileItsWritesWaitTouchesNothingAfter()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        auto store = std::make_unique<SecureStore>(backend);
        test::await(store->load());
        const OneShot<> gate;
        // The gate holds the first write inside the backend, which keeps the second one queued in
        // the store.
        backend->writeGate = gate;
        auto first = store->write(token, QStringLiteral("first"));
        auto second = store->write(QStringLiteral("token"), QStringLiteral("second"));
        // The store has to go before the gate opens. In the other order the first write could
        // finish normally and the test would show nothing about destruction.
        store.reset();
        gate.complete();
        // Both tasks outlive the store and must still finish, with false, even though the first
        // value did reach the backend.
        QVERIFY(!test::await(std::move(first)));
        QVERIFY(!test::await(std::move(second)));
        // The call already made ends in the service; the queued one never starts.
        QCOMPARE(backend->values.value(token), QStringLiteral("first"));
        QVERIFY(!backend->calls.contains(QStringLiteral("write token")));
    }

    void withoutAServiceValuesLiveInMemoryWithOneWarning()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        backend->available = false;
        SecureStore store(backend);
        // Capturing starts before load(), so a warning given during loading is counted as well.
        LogCapture log;
        test::await(store.load());
        QVERIFY(store.isMemoryOnly());
        QVERIFY(test::await(store.write(token, QStringLiteral("t"))));
        QVERIFY(test::await(store.write(QStringLiteral("token"), QStringLiteral("u"))));
        QCOMPARE(store.read(token), std::optional(QStringLiteral("t")));
        // A load and two writes without a service add up to a single warning, not one for every
        // write.
        QCOMPARE(warnings(log), 1);
        QVERIFY(!backend->calls.contains(QStringLiteral("write auth_token")));
    }

    void aFailedWriteIsReportedButKeptForTheRun()
    {
        auto backend = std::make_shared<FakeSecretBackend>();
        SecureStore store(backend);
        test::await(store.load());
        // Set after loading, so the store has already found the service usable. The failure then
        // concerns this write and must not turn the store to memory-only.
        backend->failWrites = true;
        LogCapture log;
        QVERIFY(!test::await(store.write(token, QStringLiteral("t"))));
        QCOMPARE(store.read(token), std::optional(QStringLiteral("t")));
        QVERIFY(!store.isMemoryOnly());
        QCOMPARE(log.lines().filter(QStringLiteral("cannot store secret [auth_token]")).size(), 1);
        // The log may name the key but not the secret. The message is searched for the value in
        // quotes, because a bare letter t occurs in ordinary words.
        for (const auto& r : log.records())
            QVERIFY(!r.message.contains(u"\"t\"") && r.error != QStringLiteral("t"));
    }

    void secretsLeftInThePreferencesFileMoveOnlyWhenStored_data()
    {
        QTest::addColumn<bool>("available");
        QTest::addColumn<bool>("failWrites");
        QTest::addColumn<QString>("alreadySecure");
        QTest::addColumn<QString>("expectedValue");
        QTest::addColumn<bool>("staysInFile");
        QTest::addColumn<QString>("inCredentialStore");
        // With a working service the value goes from the file to the credential store, and the
        // file's copy is dropped.
        QTest::newRow("moved") << true << false << QString() << "plain" << false << "plain";
        // The store can serve "plain" in this run, but the file holds the one lasting copy, so it
        // must stay there.
        QTest::newRow("secure write fails") << true << true << QString() << "plain" << true << QString();
        QTest::newRow("memory-only") << false << false << QString() << "plain" << true << QString();
        // The file says "plain" and the credential store "secure". The latter is read, and the
        // file's copy is removed without overwriting it.
        QTest::newRow("credential store wins") << true << false << "secure"
                                               << "secure" << false << "secure";
    }
    void secretsLeftInThePreferencesFileMoveOnlyWhenStored()
    {
        QFETCH(bool, available);
        QFETCH(bool, failWrites);
        QFETCH(QString, alreadySecure);
        QFETCH(QString, expectedValue);
        QFETCH(bool, staysInFile);
        QFETCH(QString, inCredentialStore);
        auto prefs = emptyPreferences();
        test::await(prefs->setString(token, QStringLiteral("plain")));
        // An ordinary setting beside the secret, to show that the move takes secret keys and
        // leaves the rest of the file.
        test::await(prefs->setString(QStringLiteral("locale"), QStringLiteral("en")));
        auto backend = std::make_shared<FakeSecretBackend>();
        backend->available = available;
        backend->failWrites = failWrites;
        // An empty column means that the credential store starts without an entry, not that it
        // holds an empty one.
        if (!alreadySecure.isEmpty())
            backend->values.insert(token, alreadySecure);
        SecureStore store(backend);
        test::await(store.moveFromPreferences(prefs));
        QCOMPARE(store.read(token), std::optional(expectedValue));
        QCOMPARE(prefs->containsKey(token), staysInFile);
        // value() gives an empty string for a missing key, which matches the rows that expect
        // nothing in the credential store.
        QCOMPARE(backend->values.value(token), inCredentialStore);
        QCOMPARE(prefs->getString(QStringLiteral("locale")), std::optional(QStringLiteral("en")));
    }

    void replacingASecretDropsTheFilesCopy()
    {
        auto prefs = emptyPreferences();
        test::await(prefs->setString(token, QStringLiteral("old")));
        auto backend = std::make_shared<FakeSecretBackend>();
        backend->available = false;
        SecureStore store(backend);
        test::await(store.moveFromPreferences(prefs));
        QVERIFY(prefs->containsKey(token));
        // remove() is given no preferences, so the store has to remember the ones from
        // moveFromPreferences(). With no service the move left the old copy in the file, and this
        // call has to delete it.
        QVERIFY(test::await(store.remove(token)));
        QVERIFY(!prefs->containsKey(token)); // signing out must not bring the old token back next run
    }

    // No session bus at all: the platform store reports itself unavailable and the app keeps its secrets in
    // memory.
    void withoutADBusSessionTheStoreIsMemoryOnly()
    {
        const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        // Clearing the address is not enough, since a session bus is also looked for as a socket
        // named bus in the runtime directory. The temporary directory has none.
        qputenv("XDG_RUNTIME_DIR", m_dir.path().toLocal8Bit());
        QVERIFY(!KeychainSecretBackend::sessionBusReachable());
        SecureStore store(std::make_shared<KeychainSecretBackend>(QStringLiteral("ZindleTest")));
        LogCapture log;
        test::await(store.load());
        QVERIFY(store.isMemoryOnly());
        QVERIFY(test::await(store.write(token, QStringLiteral("t"))));
        QCOMPARE(store.read(token), std::optional(QStringLiteral("t")));
        QCOMPARE(warnings(log), 1);
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        qputenv("XDG_RUNTIME_DIR", runtime);
    }
};

QTEST_GUILESS_MAIN(SecureStoreTest)
#include "secure_store_test.moc"
