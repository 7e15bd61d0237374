/*
 * Tests the about page's model: the update check, the two links from the remote document and
 * opening the working directory. Each test gets a fresh fake panel, a local HTTP server as the
 * document's mirror and a provider container whose overrides record toasts and dialogs. A
 * recording launcher takes the place of the system's, so a test can compare what would have been
 * opened. Delayed answers are released by advancing the environment's clock, which lets a test
 * look at the model while a request is under way.
 */
#include "core/app_info/app_info.h"
#include "core/directories/app_directories.h"
#include "core/logger/url_for_log.h"
#include "core/preferences/preferences_provider.h"
#include "core/utils/uri_utils.h"
#include "features/about/about_page_model.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "features/panel/data/panel_credentials.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_notifications.h"
#include "panel/panel_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Pins the installed version to 1.2.0, against which the rows of checkOutcomes choose their remote
// versions.
class FixedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        return {
            .name = QStringLiteral("Zindle"), .version = QStringLiteral("1.2.0"), .operatingSystem = "linux"};
    }
};

// Accepts every URL, so an empty list means the code under test held the URL back before it got
// here.
class RecordingLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl&) override { return true; }
    bool launch(const QUrl& url) override
    {
        launched << url;
        return true;
    }
    QList<QUrl> launched;
};

// A void task as one with a value, for the runners that want one.
QCoro::Task<bool> finished(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

} // namespace

class AboutPageTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;
    std::unique_ptr<TestHttpServer> mirror;
    std::shared_ptr<SecureStore> secure;
    std::unique_ptr<ProviderContainer> container;
    std::shared_ptr<RecordingNotifications> notes;
    // Filled by the dialog override in init instead of a dialog being shown.
    QList<std::pair<QString, QString>> dialogs; // current version, offered version
    RecordingLauncher launcher;

    // Must run before the model asks for a link, as it also points the environment at the mirror.
    // The delay leaves a gap between request and answer in which a test can act.
    void serveDocument(const Json& document, std::chrono::milliseconds delay = 0ms)
    {
        HttpReplySpec reply = HttpReplySpec::ok(QByteArray::fromStdString(document.dump()));
        reply.delay = delay;
        mirror->setReply(reply);
        env->useMirrors({mirror->url(QStringLiteral("/config.json"))});
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        mirror = std::make_unique<TestHttpServer>();
        PanelSettings::replaceOverride(panel->baseUrl());
        secure = std::make_shared<SecureStore>(std::make_shared<FakeSecretBackend>());
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        // Signed in is the starting state of each test; the "no token" row deletes the token
        // again.
        await(storeSubscriptionToken(QStringLiteral("T1")));
        notes = std::make_shared<RecordingNotifications>();
        // The test object lives through all test functions, so records kept in plain members must
        // be emptied by hand.
        dialogs.clear();
        launcher.launched.clear();
        UrlLauncher::setInstance(&launcher);
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(env->prefs),
            appInfoProvider.overrideWith([] { return std::make_unique<FixedAppInfo>(); }),
            inAppNotificationControllerProvider.overrideWithValue(notes),
            newVersionDialogShowProvider.overrideWithValue(
                [this](QString current, RemoteVersionEntity entity) -> QCoro::Task<> {
                    // Completes at once, as if the dialog had been closed, so the check does not
                    // wait for a user.
                    dialogs << std::pair{current, entity.version};
                    co_return;
                })});
    }
    void cleanup()
    {
        // The container goes before the environment whose preferences it was given, and the static
        // pointers are cleared so that nothing from this test is used by the next.
        UrlLauncher::setInstance(nullptr);
        container.reset();
        PanelSettings::replaceSecureStore(nullptr);
        secure.reset();
        mirror.reset();
        panel.reset();
        env.reset();
    }

    // With 1.2.0 installed, a remote 1.2.0 gives only the toast and a remote 1.3.0 only the
    // dialog. Without a token even 1.3.0 ends in the error toast.
    void checkOutcomes_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QStringList>("toasts");
        QTest::addColumn<int>("dialogCount");

        QTest::newRow("latest installed")
            << true << "1.2.0" << QStringList{"success: Already Using The Latest Version"} << 0;
        QTest::newRow("no token") << false << "1.3.0" << QStringList{"error: Unexpected Error"} << 0;
        QTest::newRow("newer") << true << "1.3.0" << QStringList{} << 1;
    }
    void checkOutcomes()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, remote);
        QFETCH(QStringList, toasts);
        QFETCH(int, dialogCount);
        if (!signedIn)
            await(deleteSubscriptionToken());
        // The field name goes with the "linux" operating system that FixedAppInfo reports.
        panel->appVersion = Json{{"linux_version", remote.toStdString()}};
        // The answer is held for a second so that checking() can be seen while it is still true.
        panel->script("GET", QStringLiteral("/api/v1/client/app/getVersion"),
                      PanelAnswer::data(panel->appVersion).after(1s));
        AboutPageModel vm(*container);
        // Attached before the check starts, so that the change to true is counted as well.
        QSignalSpy checking(&vm, &AboutPageModel::checkingChanged);
        TestRun<bool> run(finished(vm.checkForUpdate()));
        // The row without a token has to finish without the clock being advanced, so waiting for a
        // pending timer there would fail.
        if (signedIn) {
            QCOMPARE(vm.checking(), true);
            QTRY_VERIFY(env->time->hasPending(1s));
            env->time->advance(1s);
        }
        QTRY_VERIFY(run.done());
        QCOMPARE(vm.checking(), false);
        // One change to true at the start and one back to false at the end, after a failed check
        // too.
        QCOMPARE(checking.size(), 2);
        QCOMPARE(notes->lines(), toasts);
        QCOMPARE(dialogs.size(), dialogCount);
        // Guarded because first() must not be called on an empty list.
        if (dialogCount)
            QCOMPARE(dialogs.first(), (std::pair{QStringLiteral("1.2.0"), remote}));
    }

    // The home page's automatic check reaches the page too; a postponed release ends in the toast.
    void automaticCheckReachesThePage()
    {
        // The model only has to exist: the check is started on the notifier, not through the page.
        AboutPageModel vm(*container);
        panel->appVersion = Json{{"linux_version", "1.3.0"}};
        // Without this, 1.3.0 against the installed 1.2.0 would open the dialog, as in the "newer"
        // row of checkOutcomes.
        await(container->notifier(appUpdateNotifierProvider)
                  .postponeUpdate(RemoteVersionEntity{.version = "1.3.0"}));
        env->finish(container->notifier(appUpdateNotifierProvider).check(false));
        QCOMPARE(notes->lines(), QStringList{"success: Already Using The Latest Version"});
        QVERIFY(dialogs.isEmpty());
    }

    // An absent address gives a snack and opens nothing, and an https address opens without a
    // snack. A refused address gives neither, so the log is the only trace of it.
    void links_data()
    {
        QTest::addColumn<QString>("link"); // which row
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // empty: absent
        QTest::addColumn<QString>("snack");
        QTest::addColumn<QString>("opened");

        QTest::newRow("no channel") << "tg"
                                    << "tg_url"
                                    << ""
                                    << "Telegram channel is currently not available"
                                    << "";
        QTest::newRow("no website") << "web"
                                    << "website_url"
                                    << ""
                                    << "Official website is currently not available"
                                    << "";
        QTest::newRow("channel") << "tg"
                                 << "tg_url"
                                 << "https://t.me/zindle"
                                 << ""
                                 << "https://t.me/zindle";
        QTest::newRow("website") << "web"
                                 << "website_url"
                                 << "https://zindle.example"
                                 << ""
                                 << "https://zindle.example";
        QTest::newRow("custom scheme refused") << "web"
                                               << "website_url"
                                               << "zindle-evil://run"
                                               << ""
                                               << "";
        QTest::newRow("local file refused") << "tg"
                                            << "tg_url"
                                            << "file:///etc/passwd"
                                            << ""
                                            << "";
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, snack);
        QFETCH(QString, opened);
        Json document = Json::object();
        // Keeps the document from being empty in the rows where the address is absent, so that
        // they test a missing key.
        document["other"] = "x";
        if (!value.isEmpty())
            document[key.toStdString()] = value.toStdString();
        serveDocument(document);
        AboutPageModel vm(*container);
        QSignalSpy snacks(&vm, &AboutPageModel::snackRequested);
        // Created before the link is opened, so that the warning is captured.
        LogCapture log;
        env->finish(finished(link == u"tg" ? vm.openTelegramChannel() : vm.openOfficialWebsite()));
        if (snack.isEmpty()) {
            QCOMPARE(snacks.size(), 0);
        } else {
            QCOMPARE(snacks.size(), 1);
            QCOMPARE(snacks[0][0].toString(), snack);
            QCOMPARE(snacks[0][1].toInt(), 2000);
        }
        QCOMPARE(launcher.launched, opened.isEmpty() ? QList<QUrl>{} : QList<QUrl>{QUrl(opened)});
        // True only for the two refused rows: there an address was served, yet nothing was
        // expected to open.
        if (opened.isEmpty() && !value.isEmpty())
            QVERIFY(log.contains(
                QStringLiteral("UriUtils Warning: refusing to launch [%1]").arg(urlForLog(value))));
        // Fetched anew at every tap.
        const qsizetype requests = mirror->requests().size();
        // Uses the website link in every row, since only the number of requests matters here; the
        // launcher and the snacks have already been compared.
        env->finish(finished(vm.openOfficialWebsite()));
        QCOMPARE(mirror->requests().size(), requests + 1);
    }

    void leavingBeforeTheLinkArrivesDoesNothing()
    {
        serveDocument(Json{{"tg_url", "https://t.me/zindle"}}, 2s);
        auto vm = std::make_unique<AboutPageModel>(*container);
        QSignalSpy snacks(vm.get(), &AboutPageModel::snackRequested);
        TestRun<bool> run(finished(vm->openTelegramChannel()));
        // Waits until the server has the request, so that the model is destroyed with the answer
        // still outstanding.
        QTRY_VERIFY(mirror->requests().size() == 1);
        vm.reset();
        // Releases the delayed answer after the model is gone; the coroutine must still run to its
        // end without using it.
        env->time->advance(2s);
        QTRY_VERIFY(run.done());
        QVERIFY(launcher.launched.isEmpty());
        // The spy can still be read after its sender was destroyed.
        QCOMPARE(snacks.size(), 0);
    }

    void workingDirectoryOpensThroughTheAllowList()
    {
        // Declared before the container so that the folder outlives everything that was given its
        // path.
        QTemporaryDir data;
        ProviderContainer c({sharedPreferencesProvider.overrideWithValue(env->prefs),
                             appDirectoriesProvider.overrideWith([&] {
                                 struct Fixed final : AppDirectories
                                 {
                                     QString path;
                                     // All three directories are the same folder, so the result
                                     // does not depend on which one the page opens.
                                     Directories build(Ref&) override { return {path, path, path}; }
                                 };
                                 auto d = std::make_unique<Fixed>();
                                 d->path = data.path();
                                 return d;
                             })});
        AboutPageModel vm(c);
        await(vm.openWorkingDirectory());
        // A file URL does get through here, for the app's own folder, while links() expects one
        // from the remote document to be refused.
        QCOMPARE(launcher.launched, QList<QUrl>{QUrl::fromLocalFile(data.path())});
    }
};

// Runs with a QCoreApplication only, so the tests need no display.
QTEST_GUILESS_MAIN(AboutPageTest)
#include "about_page_test.moc"
