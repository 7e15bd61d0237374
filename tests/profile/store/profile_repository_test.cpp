/*
 * Checks the profile repository against a fake core, a local HTTP server and a database in a
 * temporary directory. Apart from the provider test, each test builds its own Env, so no rows,
 * files or recorded calls pass from one to the next. A test sets up the server's reply or the fake
 * core's fields, then awaits the task a repository method returns. It then looks at the rows, the
 * files in the configs directory or the calls the fake core recorded. Where timing matters, as
 * with overlapping updates and watched streams, the tests poll with the QTRY macros instead of
 * comparing at once.
 */
#include "core/http_client/http_client_provider.h"
#include "core/http_client/http_failure.h"
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/data/profile_repository.h"
#include "fixtures/await.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

// Both outbounds carry the same tag on purpose: a download must rename the second one, while
// pasted text must keep both as they are.
const QByteArray kBody = R"({"outbounds":[{"type":"direct","tag":"node"},{"type":"direct","tag":"node"}]})";

// Builds a subscription reply whose title and 12 hour interval are present in each case. The two
// flags leave out a whole header, not just its value, so tests can see what a missing header does
// to fields stored earlier.
HttpReplySpec subscription(QByteArray title = "My Sub", bool withFigures = true, bool withTestUrl = true)
{
    HttpReplySpec reply = HttpReplySpec::ok(kBody);
    reply.headers = {{"profile-title", title}, {"profile-update-interval", "12"}};
    if (withFigures)
        reply.headers.append(std::pair<QByteArray, QByteArray>{
            "subscription-userinfo", "upload=1; download=2; total=1000; expire=1893456000"});
    if (withTestUrl)
        reply.headers.append(std::pair<QByteArray, QByteArray>{"test-url", "https://t.example/"});
    return reply;
}

// Members are built from top to bottom and destroyed in reverse, so the repository goes before the
// database handle and the temporary directory goes last. Keep that order when adding members that
// use files or the database.
struct Env
{
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    std::shared_ptr<FakeSingboxService> core = std::make_shared<FakeSingboxService>();
    SingboxConfigOption options{};
    std::shared_ptr<ProxyAwareHttpClient> http
        = std::make_shared<ProxyAwareHttpClient>(QStringLiteral("Zindle/1.0"));
    std::shared_ptr<ProfileRepositoryImpl> repo;
    TestHttpServer server;

    Env()
    {
        db = openAppDatabaseIn(dir.filePath("db"));
        http->setProxyPort(freeLoopbackPort());
        // The reader captures this and looks at options on each call, so a test can change
        // env.options after construction. It also ties the repository to this one Env, which must
        // therefore stay in place.
        auto reader = std::make_shared<ConfigOptionRepository>([this] { return options; });
        // init is not called here, so the configs directory does not exist yet. Tests that add a
        // profile straight away also rely on the add itself to create it.
        repo = std::make_shared<ProfileRepositoryImpl>(
            std::make_shared<ProfileDao>(db), ProfilePathResolver(dir.filePath("work")), core, reader, http);
        server.setReply(subscription());
    }

    // Sorting by name gives tests with two profiles fixed indexes: "My Sub" comes before "Second",
    // and "One" before "Two". Choose new names with that in mind, since the tests address rows by
    // position.
    QList<ProfileEntity> rows()
    {
        QList<ProfileEntity> out;
        for (const auto& r : await(db->select(db->profileEntries(), {.orderBy = {OrderTerm::asc("name")}})))
            out << ProfileEntryMapper::toEntity(r);
        return out;
    }
    // A directory that does not exist gives an empty list as well, so a check for no files holds
    // whether or not the directory was created.
    QStringList configFiles() const
    {
        return QDir(repo->pathResolver().directory()).entryList(QDir::Files, QDir::Name);
    }
    // filter matches substrings, and the fake core records a validation as "validate " followed by
    // the path, so this counts each started validation once.
    int validations() const { return int(core->calls.filter(QStringLiteral("validate ")).size()); }
};

} // namespace

class ProfileRepositoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initCreatesTheFolderOnce()
    {
        Env env;
        QVERIFY(!QDir(env.repo->pathResolver().directory()).exists());
        VERIFY_OK(await(env.repo->init().run()));
        QVERIFY(QDir(env.repo->pathResolver().directory()).exists());
        // A second init on the existing directory must succeed too, not report it as an error.
        VERIFY_OK(await(env.repo->init().run()));
    }

    void addByUrlStoresTheParsedProfileAndItsFile()
    {
        Env env;
        VERIFY_OK(await(env.repo->init().run()));
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub"), true).run()));

        const auto rows = env.rows();
        QCOMPARE(rows.size(), 1);
        const RemoteProfileEntity* p = rows[0].remote();
        QVERIFY(p);
        QCOMPARE(p->name, QStringLiteral("My Sub"));
        QCOMPARE(p->url, env.server.url("/sub"));
        QVERIFY(p->active);
        QCOMPARE(p->testUrl, std::optional<QString>("https://t.example/"));
        // The header holds a bare 12, which is read as hours: 12 * 3600 = 43200 seconds.
        QCOMPARE(p->options->updateInterval, std::chrono::seconds(std::chrono::hours(12)));
        QVERIFY(p->subInfo);
        QCOMPARE(p->subInfo->total, 1000);
        // Only the validated file stays, with the duplicate node renamed.
        QCOMPARE(env.configFiles(), QStringList{p->id + ".json"});
        QFile file(env.repo->pathResolver().file(p->id));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(file.readAll()).contains(QStringLiteral("node§2")));
    }

    void optionsArePushedBeforeTheCoreValidates()
    {
        Env env;
        env.options.useXrayCoreWhenPossible = true;
        VERIFY_OK(await(env.repo->addByContent(QString::fromUtf8(kBody), false, "Pasted").run()));
        // The fake core records both the start and the end of changeOptions. Seeing "changeOptions
        // done" ahead of "validate" proves that the push had finished, not merely begun.
        // Validation reads the temporary file, whereas generate further down reads the final one.
        QCOMPARE(env.core->calls.mid(0, 3),
                 (QStringList{"changeOptions", "changeOptions done",
                              "validate " + env.repo->pathResolver().tempFile(env.rows()[0].id())}));
        QCOMPARE(env.core->xrayAtValidate, std::optional<bool>(true));

        // Clearing the record lets the next comparison cover the whole list, so an extra call
        // during generateConfig would fail the test as well.
        env.core->calls.clear();
        VERIFY_OK(await(env.repo->generateConfig(env.rows()[0].id()).run()));
        QCOMPARE(env.core->calls,
                 (QStringList{"changeOptions", "changeOptions done",
                              "generate " + env.repo->pathResolver().file(env.rows()[0].id())}));
    }

    // Adding a URL that is already stored must act as an update: the row and its id stay, the
    // user's name wins over the new title, and the figures come from the new answer.
    void sameUrlUpdatesThatProfile()
    {
        Env env;
        const QString url = env.server.url("/sub");
        VERIFY_OK(await(env.repo->addByUrl(url, false).run()));
        const RemoteProfileEntity first = *env.rows()[0].remote();
        RemoteProfileEntity renamed = first;
        renamed.name = "Mine";
        VERIFY_OK(await(env.repo->patch(renamed).run()));

        // Both optional headers are left out, then new figures are appended. The total must
        // therefore change from 1000 to 2000, while the stored test URL has to disappear because
        // the new answer no longer names one.
        HttpReplySpec next = subscription("Other title", false, false);
        next.headers.append(std::pair<QByteArray, QByteArray>{
            "subscription-userinfo", "upload=5; download=6; total=2000; expire=1893456000"});
        env.server.setReply(next);
        // The blanks around the URL must not stop it from matching the stored one. Passing true
        // also has to activate the existing profile, which was first added as inactive.
        VERIFY_OK(await(env.repo->addByUrl("  " + url + " ", true).run()));

        const auto rows = env.rows();
        QCOMPARE(rows.size(), 1);
        const RemoteProfileEntity* p = rows[0].remote();
        QCOMPARE(p->id, first.id);
        QCOMPARE(p->name, QStringLiteral("Mine"));
        QVERIFY(p->active);
        QCOMPARE(p->subInfo->total, 2000);
        QCOMPARE(p->testUrl, std::nullopt);
        QCOMPARE(env.configFiles(), QStringList{first.id + ".json"});
    }

    // Here "/sub" is the beginning of the stored "/sub?token=1". A lookup by substring would
    // overwrite that profile, so the test expects a second row and an untouched first one.
    void storedUrlContainingTheGivenOneIsNotUpdated()
    {
        Env env;
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub?token=1"), false).run()));
        const RemoteProfileEntity stored = *env.rows()[0].remote();
        env.server.setReply(subscription("Second"));
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub"), false).run()));
        const auto rows = env.rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].name(), QStringLiteral("My Sub"));
        QCOMPARE(*rows[0].remote(), stored);
        QCOMPARE(rows[1].remote()->url, env.server.url("/sub"));
    }

    void refusedConfigurationStoresNothing_data()
    {
        QTest::addColumn<bool>("byUrl");
        QTest::newRow("download") << true;
        QTest::newRow("pasted") << false;
    }
    // A refusal by the core must leave neither a row nor a file, temporary or final, and must pass
    // the core's own message on unchanged. Both ways of adding a profile are held to this.
    void refusedConfigurationStoresNothing()
    {
        QFETCH(bool, byUrl);
        Env env;
        env.core->validateRefusal = QStringLiteral("outbound 1: unknown type");
        const auto result = byUrl ? await(env.repo->addByUrl(env.server.url("/sub"), true).run())
                                  : await(env.repo->addByContent("{}", true, "Pasted").run());
        QVERIFY(!result);
        QCOMPARE(result.error(), ProfileFailure::invalidConfig(QStringLiteral("outbound 1: unknown type")));
        QVERIFY(env.rows().isEmpty());
        QCOMPARE(env.configFiles(), QStringList{});
        // One recorded validation shows that the text did reach the core, so the failure is not
        // from an earlier step such as the download.
        QCOMPARE(env.validations(), 1);
    }

    void newProfileFailingAfterValidationLeavesNoFile()
    {
        Env env;
        // The store refuses an empty name only after the core accepted the text.
        const auto result = await(env.repo->addByContent(QString::fromUtf8(kBody), false, QString()).run());
        QVERIFY(!result);
        QVERIFY(result.error().is<ProfileUnexpectedFailure>());
        QCOMPARE(env.validations(), 1);
        QVERIFY(env.rows().isEmpty());
        // The final file must be gone as well as the temporary one, or it would stay behind with
        // no row pointing to it.
        QCOMPARE(env.configFiles(), QStringList{});
    }

    void addByContentStoresALocalProfile()
    {
        Env env;
        VERIFY_OK(await(env.repo->addByContent(QString::fromUtf8(kBody), true, "Pasted").run()));
        const auto rows = env.rows();
        QCOMPARE(rows.size(), 1);
        QVERIFY(rows[0].isLocal());
        QVERIFY(rows[0].active());
        QCOMPARE(rows[0].name(), QStringLiteral("Pasted"));
        QCOMPARE(env.configFiles(), QStringList{rows[0].id() + ".json"});
        // Pasted text is kept as given: no renaming of duplicates.
        QFile file(env.repo->pathResolver().file(rows[0].id()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kBody);
    }

    // lastUpdate tells when the content last changed, so activating or renaming a profile must
    // leave it alone. The stored time is first moved back to 2025, because otherwise a wrongly
    // written new time could fall in the same second and go unnoticed.
    void activatingAndRenamingLeaveLastUpdate()
    {
        Env env;
        VERIFY_OK(await(env.repo->addByContent("{}", true, "One").run()));
        VERIFY_OK(await(env.repo->addByContent("{}", false, "Two").run()));
        const ProfileEntity two = env.rows()[1];
        QCOMPARE(two.name(), QStringLiteral("Two"));
        // Make the stored time clearly in the past.
        ProfileEntriesCompanion old;
        old.lastUpdate = QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC);
        // Writes through a separate DAO on the same database, so that the old time is stored
        // without going through the repository under test.
        await(ProfileDao(env.db).edit(two.id(), old));

        VERIFY_OK(await(env.repo->setAsActive(two.id()).run()));
        // The row is read again after setAsActive because patch also writes the active flag. The
        // copy in two was taken earlier and still says inactive, so patching from it would undo
        // the activation.
        LocalProfileEntity renamed = *env.rows()[1].local();
        renamed.name = "Two renamed";
        VERIFY_OK(await(env.repo->patch(renamed).run()));

        const auto rows = env.rows();
        QCOMPARE(rows[0].active(), false);
        QCOMPARE(rows[1].name(), QStringLiteral("Two renamed"));
        QCOMPARE(rows[1].active(), true);
        QCOMPARE(rows[1].lastUpdate(), old.lastUpdate.value());

        // Replacing the content is an update.
        VERIFY_OK(await(env.repo->updateContent(two.id(), "{\"outbounds\":[]}").run()));
        QVERIFY(env.rows()[1].lastUpdate() > old.lastUpdate.value());
    }

    void deleteRemovesRowAndFile_data()
    {
        QTest::addColumn<bool>("fileAlreadyGone");
        QTest::newRow("with file") << false;
        QTest::newRow("file already gone") << true;
    }
    // A file that is already missing must not make the delete fail, or its row could never be
    // removed.
    void deleteRemovesRowAndFile()
    {
        QFETCH(bool, fileAlreadyGone);
        Env env;
        VERIFY_OK(await(env.repo->addByContent("{}", true, "One").run()));
        const QString id = env.rows()[0].id();
        if (fileAlreadyGone)
            QVERIFY(QFile::remove(env.repo->pathResolver().file(id)));
        VERIFY_OK(await(env.repo->deleteById(id).run()));
        QVERIFY(env.rows().isEmpty());
        QCOMPARE(env.configFiles(), QStringList{});
    }

    // Cancels a download that has started but cannot finish, then checks that the HTTP client's
    // own exception comes through and that nothing was stored.
    void cancelledDownloadLeavesNothing()
    {
        Env env;
        HttpReplySpec stalled = subscription();
        // A stalled reply never completes by itself, which leaves the test time to cancel while
        // the download is still open.
        stalled.mode = HttpReplySpec::Mode::stall;
        stalled.stallAfter = 10;
        env.server.setReply(stalled);
        CancelToken token;
        QSignalSpy requested(&env.server, &TestHttpServer::requestReceived);
        // The cancel is queued on the event loop, so it runs after the server's signal handler has
        // returned and not in the middle of handling the request.
        QObject::connect(&env.server, &TestHttpServer::requestReceived, [&] {
            // Cancel once part of the body has arrived in the temporary file.
            QMetaObject::invokeMethod(
                &env.server, [&] { token.cancel(); }, Qt::QueuedConnection);
        });
        const auto result = await(env.repo->addByUrl(env.server.url("/sub"), true, token).run());
        QVERIFY(!result);
        const auto* failure = result.error().as<ProfileUnexpectedFailure>();
        QVERIFY(failure);
        // Rethrowing a null exception_ptr is undefined behaviour, so the pointer is checked before
        // it is used below.
        QVERIFY(failure->error());
        try {
            std::rethrow_exception(failure->error());
        } catch (const HttpFailure& e) {
            QCOMPARE(e.kind(), HttpFailure::Kind::cancelled);
        } catch (...) {
            QFAIL("not the HTTP client's cancellation");
        }
        QVERIFY(env.rows().isEmpty());
        QCOMPARE(env.configFiles(), QStringList{});
        QCOMPARE(env.validations(), 0);
    }

    // Starts two updates of the same profile at once and holds the core's validation, to show that
    // the second does not begin until the first is through.
    void updatesOfOneProfileRunOneAfterTheOther()
    {
        Env env;
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub"), false).run()));
        const RemoteProfileEntity base = *env.rows()[0].remote();
        const int requestsBefore = env.server.requestCount();

        // Set only after the first add, since that add also validates and would otherwise wait for
        // a release that never comes.
        env.core->holdValidation = true;
        std::optional<ProfileResult> first, second;
        // The task and the result slot are passed as parameters because a coroutine keeps its
        // parameters in its own frame. QCoro tasks start running when called, so both updates are
        // under way once a and b exist.
        auto run = [](DeferredProfileResult task, std::optional<ProfileResult>* out) -> QCoro::Task<> {
            out->emplace(co_await task.run());
        };
        auto a = run(env.repo->updateSubscription(base), &first);
        auto b = run(env.repo->updateSubscription(base), &second);
        QTRY_COMPARE(env.core->validationsRunning, 1);
        // The second update waits: it has not even downloaded while the first validates.
        QCOMPARE(env.server.requestCount(), requestsBefore + 1);
        env.core->release();
        // Only after the first update is released may the second one download. The request count
        // therefore goes from one above the starting value to two, and a second validation then
        // needs a release of its own.
        QTRY_COMPARE(env.server.requestCount(), requestsBefore + 2);
        QTRY_COMPARE(env.core->validationsRunning, 1);
        env.core->release();
        QTRY_VERIFY(first && second);
        VERIFY_OK(*first);
        VERIFY_OK(*second);
        // The highest number seen also catches a short overlap that the polling above could miss.
        QCOMPARE(env.core->maxValidationsRunning, 1);
        QCOMPARE(env.configFiles(), QStringList{base.id + ".json"});
    }

    void updateFollowsTheNewAnswer_data()
    {
        QTest::addColumn<bool>("patchBase");
        QTest::newRow("keep stored fields") << false;
        QTest::newRow("patch base profile") << true;
    }
    void updateFollowsTheNewAnswer()
    {
        QFETCH(bool, patchBase);
        Env env;
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub"), true).run()));
        RemoteProfileEntity base = *env.rows()[0].remote();
        // These edits are made only in memory and never patched into the store, so they can reach
        // the row only when patchBase is true.
        base.name = "Edited";
        base.testUrl = "https://mine.example/";
        base.options = ProfileOptions{std::chrono::hours(3)};
        env.server.setReply(subscription("New title", false, false));
        VERIFY_OK(await(env.repo->updateSubscription(base, patchBase).run()));

        const RemoteProfileEntity p = *env.rows()[0].remote();
        // The new answer has no figures, so the old ones are cleared in both cases; base still
        // carries them but must not bring them back.
        QCOMPARE(p.subInfo, std::nullopt);
        QCOMPARE(p.name, patchBase ? QStringLiteral("Edited") : QStringLiteral("My Sub"));
        // Without patchBase the missing header clears the test URL, whereas with it the edited URL
        // is kept. The interval works alike: 3 hours from base, or the 12 hours in the answer.
        QCOMPARE(p.testUrl, patchBase ? std::optional<QString>("https://mine.example/") : std::nullopt);
        QCOMPARE(p.options->updateInterval,
                 patchBase ? std::chrono::seconds(std::chrono::hours(3))
                           : std::chrono::seconds(std::chrono::hours(12)));
        QVERIFY(p.active);
    }

    void userAgentFollowsTheXrayOption_data()
    {
        QTest::addColumn<bool>("xray");
        QTest::addColumn<QByteArray>("agent");
        QTest::newRow("on") << true << QByteArray("v2rayNG/1.8.23");
        QTest::newRow("off") << false << QByteArray("Zindle/1.0");
    }
    // With the option off, the request carries the agent that Env gave the HTTP client. With it
    // on, the repository must send the other agent for this request, which is read back from what
    // the server received.
    void userAgentFollowsTheXrayOption()
    {
        QFETCH(bool, xray);
        QFETCH(QByteArray, agent);
        Env env;
        env.options.useXrayCoreWhenPossible = xray;
        VERIFY_OK(await(env.repo->addByUrl(env.server.url("/sub"), false).run()));
        QCOMPARE(env.server.requests().last().header("user-agent"), agent);
    }

    void generateConfigGivesTheCoreText()
    {
        Env env;
        // No profile "x" was ever stored, so the text can come only from the fake core's reply.
        env.core->generateReply = CoreResult<QString>(QStringLiteral("{\"full\":true}"));
        const auto ok = await(env.repo->generateConfig("x").run());
        VERIFY_OK(ok);
        QCOMPARE(*ok, QStringLiteral("{\"full\":true}"));
        // The leading blank is deliberate: the core's error text has to arrive exactly as given,
        // without trimming.
        env.core->generateReply = CoreResult<QString>(std::unexpected(QStringLiteral(" missing file")));
        const auto failed = await(env.repo->generateConfig("x").run());
        QVERIFY(!failed);
        QCOMPARE(errorText(failed.error().as<ProfileUnexpectedFailure>()->error()),
                 QStringLiteral(" missing file"));
    }

    void watchesMapRowsAndReportErrors()
    {
        Env env;
        // Failures arrive as ordinary values inside a Result, so one listener sees both and the
        // subscription survives a failed read.
        QList<Result<QList<ProfileEntity>, ProfileFailure>> all;
        QList<Result<std::optional<ProfileEntity>, ProfileFailure>> active;
        Subscription s1 = env.repo->watchAll().listen([&](const auto& v) { all << v; });
        Subscription s2 = env.repo->watchActiveProfile().listen([&](const auto& v) { active << v; });
        QTRY_VERIFY(!all.isEmpty() && !active.isEmpty());
        QVERIFY(all.last() && all.last()->isEmpty());
        // There are two levels here: the Result must hold a value, and that value must be an empty
        // optional. No active profile is a normal answer, not a failure.
        QVERIFY(active.last() && !active.last()->has_value());

        VERIFY_OK(await(env.repo->addByContent("{}", true, "One").run()));
        QTRY_VERIFY(all.last() && all.last()->size() == 1);
        QTRY_VERIFY(active.last() && active.last()->has_value());
        VERIFY_OK(await(env.repo->patch(all.last()->first().withActive(false)).run()));
        QTRY_VERIFY(active.last() && !active.last()->has_value());
        // A remote row without a URL cannot be read: an unexpected failure, and the stream goes on.
        await(env.db->customStatement("INSERT INTO profile_entries (id, type, active, name, last_update) "
                                      "VALUES ('bad', 'remote', 1, 'Bad', '2026-01-01T00:00:00.000Z')",
                                      {}, {"profile_entries"}));
        // The bad row is marked active, so it belongs to both queries and must turn both streams
        // into failures.
        QTRY_VERIFY(!all.last() && all.last().error().is<ProfileUnexpectedFailure>());
        QTRY_VERIFY(!active.last() && active.last().error().is<ProfileUnexpectedFailure>());
        // Once the row is gone the list must recover without a new subscription and show only
        // "One". The last argument names the table that the raw statement changes.
        await(
            env.db->customStatement("DELETE FROM profile_entries WHERE id = 'bad'", {}, {"profile_entries"}));
        QTRY_VERIFY(all.last() && all.last()->size() == 1);
    }

    void providerBuildsTheRepositoryOrFailsWithTheFailure()
    {
        QTemporaryDir temp;
        auto db = openAppDatabaseIn(temp.filePath("db"));
        // Each call builds new values for one container and only the database is shared, so the
        // two cases below differ in nothing but the working directory.
        auto overrides = [&](const QString& workingDir) {
            return std::vector<Override>{
                profilePathResolverProvider.overrideWithValue(ProfilePathResolver(workingDir)),
                profileDataSourceProvider.overrideWithValue(
                    std::shared_ptr<ProfileDataSource>(std::make_shared<ProfileDao>(db))),
                singboxServiceProvider.overrideWithValue(
                    std::shared_ptr<SingboxService>(std::make_shared<FakeSingboxService>())),
                configOptionRepositoryProvider.overrideWithValue(
                    std::make_shared<ConfigOptionRepository>([] { return SingboxConfigOption{}; })),
                httpClientProvider.overrideWithValue(
                    std::make_shared<ProxyAwareHttpClient>(QStringLiteral("Zindle/1.0"))),
            };
        };
        {
            ProviderContainer container{overrides(temp.filePath("work"))};
            const auto repository = await(container.future(profileRepositoryProvider));
            QVERIFY(repository != nullptr);
            // The test never calls init, so the folder shows that the provider ran it before
            // handing out the repository.
            QVERIFY(QDir(temp.filePath("work/configs")).exists());
        }
        // A working folder that cannot hold "configs": the provider fails with the repository's failure.
        QFile blocker(temp.filePath("blocked"));
        // Opening for writing creates "blocked" as a plain file. No directory can be made beneath
        // it, so creating "blocked/work/configs" has to fail.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ProviderContainer container{overrides(temp.filePath("blocked/work"))};
        QVERIFY_THROWS_EXCEPTION(ProfileFailure, await(container.future(profileRepositoryProvider)));
    }
};

QTEST_GUILESS_MAIN(ProfileRepositoryTest)
#include "profile_repository_test.moc"
