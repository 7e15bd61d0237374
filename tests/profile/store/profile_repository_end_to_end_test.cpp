/*
 * Takes one profile through its whole life against FFISingboxService, a local HTTP server and a
 * database in a temporary directory: added by URL, renamed, updated, turned into a full
 * configuration and deleted, with a refused second profile in between. The steps share one
 * repository, server and database and build on what earlier steps left, so their order matters.
 * Setup has an order too: directories first, then init and setup of the service, then the
 * repository that is given it. Results are checked in the returned values, the table rows and the
 * files in the configs directory.
 */
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_repository.h"
#include "fixtures/await.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

const QByteArray kValid
    = R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct","block"]},)"
      R"({"type":"direct","tag":"direct"},{"type":"block","tag":"block"}]})";
// Well-formed JSON, but the selector points to an outbound that is not defined. The name "nowhere"
// must later turn up in the failure message.
const QByteArray kRefused = R"({"outbounds":[{"type":"selector","tag":"pick","outbounds":["nowhere"]}]})";

} // namespace

// The repository against the real core service driving the stand-in core.
class ProfileRepositoryEndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void addsUpdatesAndRefusesThroughTheCore()
    {
        qunsetenv("APP_UNDER_TEST");
        QTemporaryDir root;
        const Directories dirs{root.filePath("base"), root.filePath("temp"), root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QVERIFY(QDir().mkpath(dir));
        auto service = std::make_shared<FFISingboxService>();
        await(service->init());
        // setup returns a callable, and the extra parentheses start it. Its result must hold a
        // value before the service is handed to the repository.
        QVERIFY(await(service->setup(dirs, false)()).has_value());

        SingboxConfigOption options{};
        options.region = QStringLiteral("other");
        options.logLevel = LogLevel::warn;
        options.mixedPort = freeLoopbackPort();
        options.connectionTestUrl = QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort());
        auto db = openAppDatabaseIn(root.filePath("db"));
        auto http = std::make_shared<ProxyAwareHttpClient>(QStringLiteral("Zindle/1.0"));
        // This test starts no proxy on that port, so the downloads below have to succeed without
        // one.
        http->setProxyPort(freeLoopbackPort());
        auto repo = std::make_shared<ProfileRepositoryImpl>(
            std::make_shared<ProfileDao>(db), ProfilePathResolver(dirs.workingDir), service,
            std::make_shared<ConfigOptionRepository>([options] { return options; }), http);
        VERIFY_OK(await(repo->init().run()));
        const QDir configs(repo->pathResolver().directory());

        TestHttpServer server;
        HttpReplySpec reply = HttpReplySpec::ok(kValid);
        reply.headers = {{"profile-title", "Stand-in"},
                         {"subscription-userinfo", "upload=1; download=2; total=1000; expire=1893456000"},
                         {"profile-update-interval", "24"},
                         {"support-url", "https://help.example/"}};
        server.setReply(reply);
        VERIFY_OK(await(repo->addByUrl(server.url("/sub"), true).run()));
        auto rows = await(db->select(db->profileEntries()));
        QCOMPARE(rows.size(), 1);
        // toEntity returns a temporary that dies with this statement, so the remote part is copied
        // out instead of being kept as a pointer.
        const RemoteProfileEntity added = *ProfileEntryMapper::toEntity(rows[0]).remote();
        QCOMPARE(added.name, QStringLiteral("Stand-in"));
        QCOMPARE(added.subInfo->download, 2);
        QCOMPARE(configs.entryList(QDir::Files), QStringList{added.id + ".json"});

        RemoteProfileEntity mine = added;
        mine.name = "Mine";
        VERIFY_OK(await(repo->patch(mine).run()));
        reply.headers[1].second = "upload=10; download=20; total=1000; expire=1893456000";
        server.setReply(reply);
        VERIFY_OK(await(repo->updateSubscription(mine).run()));
        const RemoteProfileEntity updated
            = *ProfileEntryMapper::toEntity(*await(db->selectSingleOrNull(db->profileEntries(), {})))
                   .remote();
        QCOMPARE(updated.name, QStringLiteral("Mine"));
        QCOMPARE(updated.subInfo->download, 20);

        const auto full = await(repo->generateConfig(added.id).run());
        VERIFY_OK(full);
        QVERIFY(full->contains(QStringLiteral("select")));

        // The refused text is served under a different URL, so it takes the path of a new profile
        // and cannot replace the stored one.
        server.setReply(HttpReplySpec::ok(kRefused));
        const auto refused = await(repo->addByUrl(server.url("/other"), false).run());
        QVERIFY(!refused);
        const auto* invalid = refused.error().as<ProfileInvalidConfigFailure>();
        QVERIFY(invalid);
        QVERIFY(invalid->message && invalid->message->contains(QStringLiteral("nowhere")));
        QCOMPARE(await(db->select(db->profileEntries())).size(), 1);
        QCOMPARE(configs.entryList(QDir::Files), QStringList{added.id + ".json"});

        VERIFY_OK(await(repo->deleteById(added.id).run()));
        QCOMPARE(configs.entryList(QDir::Files), QStringList{});
    }
};

// Runs the test with a QCoreApplication, which gives the awaits and the local server an event loop
// without needing a display.
QTEST_GUILESS_MAIN(ProfileRepositoryEndToEndTest)
#include "profile_repository_end_to_end_test.moc"
