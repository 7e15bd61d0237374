#include "core/async/first_event.h"
#include "core/async/timer_source.h"
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_repository.h"
#include "features/profile/notifier/add_profile_notifier.h"
#include "features/profile/notifier/profiles_update_notifier.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "notifier_fixture.h"
#include "singbox/service/ffi_singbox_service.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QByteArray kValid
    = R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct","block"]},)"
      R"({"type":"direct","tag":"direct"},{"type":"block","tag":"block"}]})";
const QByteArray kRefused = R"({"outbounds":[{"type":"selector","tag":"pick","outbounds":["nowhere"]}]})";
// The link table names no socks line: such content is "Unknown".
const QString kSocks = QStringLiteral("socks://127.0.0.1:1080#Local%20Socks");
const QString kSocksWarp = QStringLiteral("#profile-title: Zindle WARP\nsocks://127.0.0.1:1081#W");
// What no log line may show of a subscription URL.
const QString kSecretPath = QStringLiteral("/sub-secret-path");
const QString kSecretQuery = QStringLiteral("token=secret-token");
const QString kSecretUser = QStringLiteral("someone:secret-pass");

// Without a title the store names a profile after the URL's last segment, query included.
HttpReplySpec titled(HttpReplySpec reply)
{
    reply.headers.append(std::pair<QByteArray, QByteArray>("profile-title", "Subscription"));
    return reply;
}

} // namespace

// AddProfile and the updater against the real repository, the core service and the stand-in core.
class AddProfileEndToEndTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_root;
    std::shared_ptr<FFISingboxService> m_service;
    std::shared_ptr<AppDatabase> m_db;
    std::shared_ptr<ProfileRepositoryImpl> m_repository;
    std::unique_ptr<TestHttpServer> m_server;
    std::unique_ptr<NotifierFixture> m_app;
    std::unique_ptr<LogCapture> m_log;

    ProviderContainer& container() { return *m_app->container; }
    QList<ProfileEntity> rows()
    {
        const auto all = await(firstEvent(m_repository->watchAll()));
        return all ? *all : QList<ProfileEntity>{};
    }
    QStringList configFiles() const
    {
        return QDir(m_repository->pathResolver().directory()).entryList(QDir::Files);
    }
    AddProfileOutcome add(const QString& text)
    {
        return await(container().notifier(addProfileProvider).add(text));
    }
    QString subscriptionUrl(const QString& query = QString()) const
    {
        QString url = m_server->url(kSecretPath);
        url.replace(QStringLiteral("http://"), QStringLiteral("http://") + kSecretUser + u'@');
        return query.isEmpty() ? url : url + u'?' + query;
    }

private slots:
    void initTestCase()
    {
        qunsetenv("APP_UNDER_TEST");
        const Directories dirs{m_root.filePath("base"), m_root.filePath("temp"), m_root.filePath("work")};
        for (const auto& dir : {dirs.baseDir, dirs.tempDir, dirs.workingDir})
            QVERIFY(QDir().mkpath(dir));
        m_service = std::make_shared<FFISingboxService>();
        await(m_service->init());
        QVERIFY(await(m_service->setup(dirs, false)()).has_value());
        SingboxConfigOption options{};
        options.region = QStringLiteral("other");
        options.logLevel = LogLevel::warn;
        options.mixedPort = freeLoopbackPort();
        options.connectionTestUrl = QStringLiteral("http://127.0.0.1:%1/").arg(freeLoopbackPort());
        m_db = openAppDatabaseIn(m_root.filePath("db"));
        auto http = std::make_shared<ProxyAwareHttpClient>(QStringLiteral("Zindle/1.0"));
        http->setProxyPort(freeLoopbackPort());
        m_repository = std::make_shared<ProfileRepositoryImpl>(
            std::make_shared<ProfileDao>(m_db), ProfilePathResolver(dirs.workingDir), m_service,
            std::make_shared<ConfigOptionRepository>([options] { return options; }), http);
        VERIFY_OK(await(m_repository->init().run()));
    }

    void init()
    {
        for (const ProfileEntity& p : rows())
            VERIFY_OK(await(m_repository->deleteById(p.id()).run()));
        m_server = std::make_unique<TestHttpServer>();
        m_server->setReply(titled(HttpReplySpec::ok(kValid)));
        m_log = std::make_unique<LogCapture>();
        m_app = std::make_unique<NotifierFixture>(std::vector<Override>{
            profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(m_repository))});
    }

    // No log line of the test shows a subscription URL's path, query or user information.
    void cleanup()
    {
        m_app.reset();
        for (const LogRecord& r : m_log->records()) {
            const QString text = r.message + u' ' + r.error.value_or(QString());
            for (const QString& secret :
                 {kSecretPath, kSecretQuery, kSecretUser, QStringLiteral("secret-pass")})
                QVERIFY2(!text.contains(secret), qPrintable(r.loggerName + ": " + text));
        }
        m_log.reset();
        m_server.reset();
    }

    void subscriptionsAreFlaggedOnceAndAddedAgainAsUpdates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("storedQuery");
        QTest::newRow("no query") << ""
                                  << "flag=meta";
        QTest::newRow("a query") << kSecretQuery << kSecretQuery + "&flag=meta";
        QTest::newRow("already flagged") << kSecretQuery + "&flag=meta" << kSecretQuery + "&flag=meta";
    }

    void subscriptionsAreFlaggedOnceAndAddedAgainAsUpdates()
    {
        QFETCH(QString, query);
        QFETCH(QString, storedQuery);
        QCOMPARE(add(subscriptionUrl(query)).kind, AddProfileOutcome::Kind::done);
        const QList<ProfileEntity> added = rows();
        QCOMPARE(added.size(), 1);
        QCOMPARE(added[0].remote()->url, subscriptionUrl(storedQuery));
        QVERIFY(added[0].active());
        QCOMPARE(m_app->notifications->lines(), QStringList{"success: Profile Saved Successfully"});

        // The stored URL, added again, updates that row.
        QCOMPARE(add(added[0].remote()->url).kind, AddProfileOutcome::Kind::done);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows()[0].id(), added[0].id());
        QCOMPARE(m_server->requestCount(), 2);
        QCOMPARE(m_server->requests()[1].path, m_server->requests()[0].path);
    }

    void installLinksAddTheirSubscription()
    {
        const QString link
            = QStringLiteral("clash://install-config?url=%1&name=Ignored")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(subscriptionUrl(kSecretQuery))));
        QCOMPARE(add(link).kind, AddProfileOutcome::Kind::done);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows()[0].remote()->url, subscriptionUrl(kSecretQuery + "&flag=meta"));
    }

    void pastedLinksBecomeLocalProfilesWithDistinctNames()
    {
        QCOMPARE(add(kSocks).kind, AddProfileOutcome::Kind::done);
        QCOMPARE(add(kSocks).kind, AddProfileOutcome::Kind::done);
        QRandomGenerator expected(NotifierFixture::seed);
        const QString digit = QString::number(expected.bounded(9));
        QStringList names;
        for (const ProfileEntity& p : rows()) {
            QVERIFY(p.isLocal());
            names << p.name();
        }
        names.sort();
        QCOMPARE(names, (QStringList{"Unknown", "Unknown" + digit}));
        QCOMPARE(configFiles().size(), 2);
    }

    void aRefusalShowsTheCoreTextAndLeavesNoRow()
    {
        m_server->setReply(titled(HttpReplySpec::ok(kRefused)));
        const AddProfileOutcome outcome = add(subscriptionUrl(kSecretQuery));
        QCOMPARE(outcome.kind, AddProfileOutcome::Kind::failed);
        QCOMPARE(m_app->notifications->lines(), QStringList{"dialog: Failed to Add Profile"});
        QVERIFY(m_app->notifications->dialogs()[0].message->contains(QStringLiteral("nowhere")));
        QCOMPARE(rows().size(), 0);
        QCOMPARE(configFiles(), QStringList{});
    }

    void aNewWarpProfileReplacesTheEarlierOne()
    {
        QCOMPARE(add(kSocksWarp).kind, AddProfileOutcome::Kind::done);
        const QString first = rows()[0].id();
        QCOMPARE(add(kSocksWarp).kind, AddProfileOutcome::Kind::done);
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows()[0].name(), QStringLiteral("Zindle WARP"));
        QVERIFY(rows()[0].id() != first);
        const QString second = rows()[0].id();

        // The stand-in core has no WARP: the built-in profile is refused and the earlier one stays.
        m_app->notifications->clear();
        QCOMPARE(add(AddProfile::builtInWarpProfile).kind, AddProfileOutcome::Kind::failed);
        QCOMPARE(m_app->notifications->lines(), QStringList{"dialog: Failed to Add Profile"});
        QCOMPARE(rows().size(), 1);
        QCOMPARE(rows()[0].id(), second);
        QCOMPARE(configFiles(), QStringList{second + ".json"});
    }

    void disposalDuringAStalledDownloadLeavesNothing_data()
    {
        QTest::addColumn<bool>("containerGone");
        QTest::newRow("the add sheet's Cancel") << false;
        QTest::newRow("the container goes") << true;
    }

    void disposalDuringAStalledDownloadLeavesNothing()
    {
        QFETCH(bool, containerGone);
        HttpReplySpec stalled = titled(HttpReplySpec::ok(kValid));
        stalled.mode = HttpReplySpec::Mode::stall;
        stalled.stallAfter = 10;
        m_server->setReply(stalled);
        std::optional<Subscription> sheet = container().listen(addProfileProvider, [](const auto&) {});
        QCoro::Task<AddProfileOutcome> adding
            = container().notifier(addProfileProvider).add(subscriptionUrl(kSecretQuery));
        QTRY_COMPARE(m_server->requestCount(), 1);
        if (containerGone) {
            sheet.reset();
            m_app->container.reset();
        } else {
            container().invalidate(addProfileProvider);
        }
        const AddProfileOutcome outcome = await(std::move(adding));
        QCOMPARE(outcome.kind, AddProfileOutcome::Kind::failed);
        QTRY_COMPARE(m_server->closedConnectionCount(), 1);
        QCOMPARE(rows().size(), 0);
        QCOMPARE(configFiles(), QStringList{});
        QVERIFY(m_app->notifications->lines().isEmpty());
        QVERIFY(m_log->contains("AddProfile Debug: disposing"));
    }

    void anUpdaterCycleUpdatesADueProfile()
    {
        ScopedVirtualTime time;
        const QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        time.timers.setCurrentDateTime(now.addSecs(-7200));
        HttpReplySpec reply = titled(HttpReplySpec::ok(kValid));
        reply.headers.append(std::pair<QByteArray, QByteArray>("profile-update-interval", "1"));
        m_server->setReply(reply);
        VERIFY_OK(await(m_repository->addByUrl(subscriptionUrl(kSecretQuery), true).run()));
        QCOMPARE(rows()[0].lastUpdate().toSecsSinceEpoch(), now.addSecs(-7200).toSecsSinceEpoch());

        time.timers.setCurrentDateTime(now);
        QList<ProfileUpdateResult> results;
        Subscription rootView
            = container().listen(foregroundProfilesUpdateNotifierProvider, [&results](const auto& v) {
                  if (const auto* r = v.valueOrNull(); r && *r)
                      results << **r;
              });
        time.timers.advance(0ms);
        QTRY_COMPARE(results.size(), 1);
        QVERIFY(results[0].success);
        QCOMPARE(m_server->requestCount(), 2);
        QCOMPARE(rows()[0].lastUpdate().toSecsSinceEpoch(), now.toSecsSinceEpoch());
        QTRY_VERIFY(m_log->contains("PeriodicTaskRunner Debug: [profiles update worker] cycle done"));
    }
};

QTEST_GUILESS_MAIN(AddProfileEndToEndTest)
#include "add_profile_end_to_end_test.moc"
