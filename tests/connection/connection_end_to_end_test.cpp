/*
 * Connects, reconnects and fails against a running core with a real listener on a loopback port,
 * and checks the result both in the notifier's state and from outside through sockets. One
 * container, preferences store and local profile are prepared once and shared by the tests, so
 * each test has to start from the disconnected state and pick its own mixed port. Traffic goes
 * from a plain socket to the mixed port, through the core's direct outbound, to an HTTP server
 * living in the test's own thread. Cleanup stops a connection that a failed test left open.
 */
#include "core/directories/app_directories.h"
#include "core/model/error_presenter.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/options_change_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/profile/data/profile_data_providers.h"
#include "fixtures/await.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::freeLoopbackPort;

namespace {

// Answers the directories provider with folders chosen beforehand, so the app's files stay inside
// the temporary root; the Ref is not needed for that.
class FixedDirectories final : public AppDirectories
{
public:
    explicit FixedDirectories(Directories dirs)
        : m_dirs(std::move(dirs))
    { }
    Directories build(Ref&) override { return m_dirs; }

private:
    Directories m_dirs;
};

// Tells from outside whether something listens on the port. A refused connection and a wait of one
// second without an answer both count as no.
bool portAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// Asks the mixed port for a page of the server in proxy form (only a proxy can answer it), letting the server
// answer meanwhile; the answer, or what came before the time-out.
QByteArray fetchThrough(quint16 mixedPort, const test::TestHttpServer& server, const QByteArray& path)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, mixedPort);
    if (!client.waitForConnected(5000))
        return {};
    const QByteArray host = "127.0.0.1:" + QByteArray::number(server.port());
    client.write("GET http://" + host + path + " HTTP/1.1\r\nHost: " + host
                 + "\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    // The server answers from this same thread, so the wait has to run the event loop; a blocking
    // read on the client would keep the server from ever replying. The loop ends on the reply
    // text, which means a server set up with another body costs the full ten seconds.
    while (!answer.contains("through the core") && clock.elapsed() < 10000) {
        QTest::qWait(50);
        answer += client.readAll();
    }
    return answer;
}

} // namespace

// The connection from the notifier down to the stand-in core, in proxy mode: no desktop setting is touched.
class ConnectionEndToEndTest : public QObject
{
    Q_OBJECT

private:
    // Declared first and therefore destroyed last, so the folders still exist while the other
    // members are torn down.
    QTemporaryDir m_root;
    Directories m_dirs;
    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<test::FakeProfileRepository> m_profiles = std::make_shared<test::FakeProfileRepository>();
    std::unique_ptr<ProviderContainer> m_container;
    Subscription m_keep;

    // A value wins over an error, and what is neither is reported as loading, so a QTRY comparison
    // can wait through each of these phases and print the last one.
    QString stateText()
    {
        const AsyncValue<ConnectionStatus> s = m_container->read(connectionNotifierProvider);
        if (const ConnectionStatus* status = s.valueOrNull())
            return status->toString();
        return s.hasError() ? QStringLiteral("error ") + s.errorOrNull()->text() : QStringLiteral("loading");
    }
    // The message a screen would show for the failure of the state, if there is one.
    std::optional<QString> failureMessage()
    {
        // A failure can arrive in two ways: as the error of the async state, or inside a
        // disconnected status that still is a value. Both are looked at, so a test need not know
        // which way the core's refusal took.
        const AsyncValue<ConnectionStatus> s = m_container->read(connectionNotifierProvider);
        if (const ErrorInfo* e = s.errorOrNull())
            return ErrorPresenter::errorToPair(*e).message;
        if (const ConnectionStatus* status = s.valueOrNull(); status && status->failure())
            return ErrorPresenter::errorToPair(*status->failure()).message;
        return std::nullopt;
    }
    // Returns after the update has finished. While connected, and with the options notifier
    // listened to, this also sets off a restart of the core.
    void setMixedPort(quint16 port)
    {
        test::await(m_container->notifier(ConfigOptions::mixedPort).update(port));
    }

private slots:
    void initTestCase()
    {
        qunsetenv("APP_UNDER_TEST"); // the stand-in core is found next to libApp
        QVERIFY(m_root.isValid());
        m_dirs = {m_root.filePath("base"), m_root.filePath("temp"), m_root.filePath("work")};
        for (const QString& dir : {m_dirs.baseDir, m_dirs.tempDir, m_dirs.workingDir + "/configs"})
            QVERIFY(QDir().mkpath(dir));
        m_store = PreferencesStore::open(m_root.filePath("prefs.json"));
        // The vector type is spelled out because make_unique cannot deduce its argument from a
        // braced list. The directories are captured by copy, so the factory does not depend on
        // when it is called.
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, m_store),
            appDirectoriesProvider.overrideWith(
                [dirs = m_dirs] { return std::make_unique<FixedDirectories>(dirs); }),
            profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(m_profiles))});
        test::await(m_container->notifier(ConfigOptions::serviceMode).update(ServiceMode::proxy));

        // A local profile whose traffic goes out directly, validated by the core into its file.
        const ProfilePathResolver paths(m_dirs.workingDir);
        const QString candidate = paths.tempFile(QStringLiteral("local"));
        {
            // The inner scope closes the file, which writes out its buffer, before the core is
            // asked to read it.
            QFile file(candidate);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct"]},)"
                       R"({"type":"direct","tag":"direct"}]})");
        }
        const auto validate = m_container->read(singboxServiceProvider)
                                  ->validateConfigByPath(paths.file("local"), candidate, false);
        const CoreResult<void> validated = test::await(validate());
        if (!validated)
            QFAIL(qPrintable(validated.error()));
        // The id has to match the name given to paths.file above, since that is where the
        // validated configuration lies.
        m_profiles->setActive(
            ProfileEntity(LocalProfileEntity{.id = "local", .active = true, .name = "Local"}));

        // The empty listener keeps the notifier subscribed across the tests, between the single
        // reads that stateText makes.
        m_keep = m_container->listen(connectionNotifierProvider, [](const auto&) {});
        QTRY_COMPARE(stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"));
    }

    void cleanupTestCase()
    {
        // Runs after a failed test or a failed set-up too, hence the check for a container. An
        // error or loading state has no value and is passed over; a status other than Disconnected
        // is aborted so that no core keeps running.
        if (m_container && m_container->read(connectionNotifierProvider).valueOrNull()
            && !m_container->read(connectionNotifierProvider).valueOrNull()->is<Disconnected>())
            test::await(m_container->notifier(connectionNotifierProvider).abortConnection());
        // Listener and container go first, then the flush waits for the writes they may have left,
        // while the temporary folder still exists.
        m_keep.cancel();
        m_container.reset();
        test::await(m_store->flush());
    }

    void connectsProxiesAndDisconnects()
    {
        test::TestHttpServer server;
        server.setReply(test::HttpReplySpec::ok("through the core"));
        const quint16 mixedPort = freeLoopbackPort();
        setMixedPort(mixedPort);

        // Declared before the subscription, because the callback holds a reference to it and must
        // be gone before the list is.
        QStringList seen;
        const Subscription statuses
            = m_container->listen(connectionNotifierProvider, [&](const AsyncValue<ConnectionStatus>& s) {
                  if (const ConnectionStatus* status = s.valueOrNull())
                      seen << status->format();
              });
        test::await(m_container->notifier(connectionNotifierProvider).toggleConnection());
        QTRY_COMPARE_WITH_TIMEOUT(stateText(), QStringLiteral("ConnectionStatus.connected()"), 10000);
        // Only the first two entries are compared, so a connect that skips CONNECTING fails even
        // though the final state is right.
        QCOMPARE(seen.mid(0, 2), (QStringList{"CONNECTING", "CONNECTED"}));
        QVERIFY(test::await(m_container->future(serviceRunningProvider)));

        QVERIFY(fetchThrough(mixedPort, server, "/hello").contains("through the core"));
        QCOMPARE(server.requestCount(), 1);
        // The path arrives as /hello although the client asked for the full address, and the count
        // of one shows that the request was not sent twice.
        QCOMPARE(server.requests()[0].path, QByteArray("/hello"));

        test::await(m_container->notifier(connectionNotifierProvider).toggleConnection());
        QTRY_COMPARE_WITH_TIMEOUT(
            stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"), 10000);
        // The status alone would not prove the stop; the closed port does.
        QVERIFY(!portAccepts(mixedPort));
        QVERIFY(!test::await(m_container->future(serviceRunningProvider)));
    }

    // A new mixed port while connected restarts the core once, and the listener moves to it.
    void aNewMixedPortWhileConnectedMovesTheListener()
    {
        test::TestHttpServer server;
        server.setReply(test::HttpReplySpec::ok("through the core"));
        const quint16 before = freeLoopbackPort();
        setMixedPort(before);
        // Listening brings the options notifier to work, and the handle must live as long as the
        // test for the port change to be noticed.
        const Subscription options = m_container->listen(optionsChangeNotifierProvider, [](const auto&) {});
        test::await(m_container->notifier(connectionNotifierProvider).toggleConnection());
        QTRY_COMPARE_WITH_TIMEOUT(stateText(), QStringLiteral("ConnectionStatus.connected()"), 10000);
        QVERIFY(portAccepts(before));

        QStringList seen;
        const Subscription statuses
            = m_container->listen(connectionNotifierProvider, [&](const AsyncValue<ConnectionStatus>& s) {
                  if (const ConnectionStatus* status = s.valueOrNull())
                      seen << status->format();
              });
        quint16 after = freeLoopbackPort();
        // The two ports must differ, or the update would change nothing and no restart would
        // follow.
        while (after == before)
            after = freeLoopbackPort();
        setMixedPort(after);
        // The state still reads connected right after the update, so waiting for that alone would
        // succeed before the restart began. CONNECTING in the list proves that it did.
        QTRY_VERIFY_WITH_TIMEOUT(seen.contains(QStringLiteral("CONNECTING")), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(stateText(), QStringLiteral("ConnectionStatus.connected()"), 10000);
        QVERIFY(portAccepts(after));
        // The old listener has to be gone as well; a second one next to it would pass the check
        // above.
        QVERIFY(!portAccepts(before));

        QVERIFY(fetchThrough(after, server, "/moved").contains("through the core"));
        // Once: no second restart follows.
        QTest::qWait(500);
        QCOMPARE(seen.count(QStringLiteral("CONNECTING")), 1);
        QCOMPARE(seen.count(QStringLiteral("CONNECTED")), 1);

        test::await(m_container->notifier(connectionNotifierProvider).toggleConnection());
        QTRY_COMPARE_WITH_TIMEOUT(
            stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"), 10000);
        QVERIFY(!portAccepts(after));
    }

    void aTakenMixedPortIsNamedInTheFailure()
    {
        QTcpServer squatter;
        // Port 0 lets the system choose a free port, which the squatter then keeps occupied until
        // the end of the test.
        QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
        setMixedPort(squatter.serverPort());
        // No failure is left from an earlier test, so the message awaited below must belong to
        // this attempt.
        QCOMPARE(stateText(), QStringLiteral("ConnectionStatus.disconnected(connectionFailure: null)"));
        test::await(m_container->notifier(connectionNotifierProvider).toggleConnection());
        QTRY_VERIFY_WITH_TIMEOUT(failureMessage().has_value(), 10000);
        const QString message = *failureMessage();
        // The user has to learn which port is taken, so the number itself is looked for and not a
        // fixed wording.
        QVERIFY2(message.contains(QString::number(squatter.serverPort())), qPrintable(message));
        QVERIFY(!test::await(m_container->future(serviceRunningProvider)));
    }
};

QTEST_MAIN(ConnectionEndToEndTest)
#include "connection_end_to_end_test.moc"
