/*
 * Runs the WARP option's state and its consent step against scripted doubles, checking what is
 * stored, sent to the core and shown to the user. Fresh stores, a core double and a notification
 * recorder are made before each test row, while the container is built on first use, so a test can
 * seed the stores before the notifier reads them. A generation goes through the notifier to the
 * core double, and its outcome is then read from the state, the secure store and the recorded
 * toasts.
 */
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/config_option_failure.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/config_option/widget/warp_consent_step.h"
#include "features/config_option/widget/warp_license_agreement_modal.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_notifications.h"
#include "singbox/service/singbox_service_provider.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using test::FakeSingboxService;
using test::RecordingNotifications;

namespace {

// Derives each field from the tag so that a stored value shows which reply it came from: "one"
// gives "id-one", "token-one" and {"wg":"one"}.
WarpAccount account(const QString& tag, const QString& log = QString())
{
    return WarpAccount{.accessToken = QStringLiteral("token-") + tag,
                       .accountId = QStringLiteral("id-") + tag,
                       .log = log,
                       .wireguardConfig = QStringLiteral("{\"wg\":\"%1\"}").arg(tag)};
}

// Wraps an answer that is already known in the task type the consent step awaits, so no dialog is
// needed.
QCoro::Task<std::optional<bool>> answerWith(std::optional<bool> answer)
{
    co_return answer;
}

} // namespace

class WarpOptionTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Numbers the preferences files, so that no row reads what an earlier one left in the shared
    // directory.
    int m_run = 0;
    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<SecureStore> m_secure;
    std::shared_ptr<FakeSingboxService> m_core;
    std::shared_ptr<RecordingNotifications> m_notes;
    std::unique_ptr<ProviderContainer> m_container;

    // Built on the first call and then kept for the rest of the row, so later reads see the same
    // notifier state. The overrides take the stores and doubles as they are at that moment, which
    // is why init has to run first.
    ProviderContainer& container()
    {
        if (!m_container)
            m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
                sharedPreferencesProvider.overrideWithValue(m_store),
                secureStoreProvider.overrideWithValue(m_secure),
                singboxServiceProvider.overrideWithValue(std::shared_ptr<SingboxService>(m_core)),
                inAppNotificationControllerProvider.overrideWithValue(
                    std::shared_ptr<InAppNotificationController>(m_notes))});
        return *m_container;
    }
    WarpOptions options() { return container().read(warpOptionNotifierProvider); }
    // Reads the provider before fetching its notifier, so the state has been built from the stores
    // by the time a test starts a generation.
    WarpOptionNotifier& notifier()
    {
        container().read(warpOptionNotifierProvider);
        return container().notifier(warpOptionNotifierProvider);
    }
    QStringList storedAccount(bool second = false)
    {
        const QString prefix = second ? QStringLiteral("warp2-") : QStringLiteral("warp-");
        QStringList values;
        for (const char* name : {"account-id", "access-token", "wireguard-config"})
            values << m_secure->read(prefix + QLatin1String(name)).value_or(QStringLiteral("<none>"));
        return values;
    }
    // Picks the recorded lines that start with "error: ", so notifications of other kinds do not
    // count.
    QStringList errorToasts() const
    {
        QStringList out;
        for (const QString& line : m_notes->lines())
            if (line.startsWith(QLatin1String("error: ")))
                out << line;
        return out;
    }

private slots:
    void init()
    {
        m_store = PreferencesStore::open(m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_run)));
        m_secure = std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>());
        // The secure store is loaded before anything reads from or writes to it.
        test::await(m_secure->load());
        m_core = std::make_shared<FakeSingboxService>();
        m_notes = std::make_shared<RecordingNotifications>();
    }
    void cleanup()
    {
        // The container goes first, so its providers are gone before the last preference writes
        // are flushed to disk.
        m_container.reset();
        test::await(m_store->flush());
    }

    // What build reads: the consent flag and whether both of the first set's account values are stored,
    // straight from the stores (an empty text counts as stored; no default fills a gap).
    void buildStates_data()
    {
        QTest::addColumn<QVariantMap>("secure");
        QTest::addColumn<QVariantMap>("plain");
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("consent");
        const QString id = QStringLiteral("warp-account-id");
        const QString token = QStringLiteral("warp-access-token");
        QTest::newRow("nothing stored") << QVariantMap{} << QVariantMap{} << true << false;
        QTest::newRow("both stored") << QVariantMap{{id, "a"}, {token, "b"}} << QVariantMap{} << false
                                     << false;
        // Both values are present though empty, so the account is not missing.
        QTest::newRow("both empty texts")
            << QVariantMap{{id, ""}, {token, ""}} << QVariantMap{} << false << true;
        // One half of the pair is not enough. Consent is set here as well, to show that the flag
        // and the account are judged separately.
        QTest::newRow("only the id") << QVariantMap{{id, "a"}} << QVariantMap{} << true << true;
        QTest::newRow("only the token") << QVariantMap{{token, "b"}} << QVariantMap{} << true << false;
        // The id is in the secure store and the token in the plain preferences, yet together they
        // count as a full account.
        QTest::newRow("token left in the preferences file")
            << QVariantMap{{id, "a"}} << QVariantMap{{token, "b"}} << false << false;
        // Values under the "warp2-" prefix do not fill in for the first set.
        QTest::newRow("second set only")
            << QVariantMap{{"warp2-account-id", "a"}, {"warp2-access-token", "b"}} << QVariantMap{} << true
            << false;
    }
    void buildStates()
    {
        QFETCH(QVariantMap, secure);
        QFETCH(QVariantMap, plain);
        QFETCH(bool, missing);
        QFETCH(bool, consent);
        // Seeding has to come before the first options() call, since that call creates the
        // container and builds the state.
        for (auto it = secure.begin(); it != secure.end(); ++it)
            QVERIFY(test::await(m_secure->write(it.key(), it.value().toString())));
        for (auto it = plain.begin(); it != plain.end(); ++it)
            QVERIFY(test::await(m_store->set(it.key(), it.value().toString())));
        // A false row leaves the key unset, so it checks that absent consent reads as not given.
        if (consent)
            QVERIFY(test::await(m_store->setBool(WarpOptionNotifier::consentKey, true)));

        const WarpOptions o = options();
        QCOMPARE(o.consentGiven, consent);
        QCOMPARE(o.failed(), missing);
        if (missing) {
            // std::get throws on any other alternative, so it is reached only after failed() was
            // found to be true.
            const PresentedError shown
                = ErrorPresenter::errorToPair(std::get<WarpOptions::Failed>(o.configGeneration).error);
            QCOMPARE(shown.type, QStringLiteral("Missing WARP Config"));
        } else {
            // The log belongs to a generation made in this session; an account found in the stores
            // comes with an empty one.
            QCOMPARE(o.done()->log, QString());
        }
        // A missing config found while building shows in the state alone and raises no
        // notification.
        QVERIFY(m_notes->lines().isEmpty());
    }

    // A scripted success stores each set's three values in the secure store, in the entries' order, and
    // the state carries the core's log; nothing of the account reaches the log or the preferences file.
    void successStoresTheAccountSecretly()
    {
        // Capturing starts before the first secret is written, so the check at the end covers the
        // whole run.
        test::LogCapture log;
        QVERIFY(test::await(m_secure->write(QStringLiteral("warp-license-key"), QStringLiteral("LIC-1"))));
        QVERIFY(test::await(m_secure->write(QStringLiteral("warp2s-license-key"), QStringLiteral("LIC-2"))));
        // The replies are used in order: "one" for the first set, "two" for the second, "three"
        // when the first set is generated again.
        m_core->warpReplies = {account(QStringLiteral("one"), QStringLiteral("registered one")),
                               account(QStringLiteral("two")), account(QStringLiteral("three"))};

        test::await(notifier().generateWarpConfig());
        QCOMPARE(options().done()->log, QStringLiteral("registered one"));
        test::await(notifier().generateWarp2Config());
        // Reply "two" has no log, so the empty text also proves that the first set's log was not
        // carried over.
        QCOMPARE(options().done()->log, QString());

        // The extra parentheses keep the commas inside the braces from being read as separate
        // macro arguments.
        QCOMPARE(storedAccount(false), (QStringList{"id-one", "token-one", "{\"wg\":\"one\"}"}));
        QCOMPARE(storedAccount(true), (QStringList{"id-two", "token-two", "{\"wg\":\"two\"}"}));
        QCOMPARE(container().read(ConfigOptions::warp2AccountId), QStringLiteral("id-two"));
        // Both sets register with the first set's licence key; each with its own previous account.
        QCOMPARE(m_core->warpCalls.size(), 2);
        // A recorded call holds the licence key, the previous account id and the previous token.
        // The last two are empty as nothing has been stored yet.
        QCOMPARE(m_core->warpCalls[0], (QStringList{"LIC-1", "", ""}));
        QCOMPARE(m_core->warpCalls[1], (QStringList{"LIC-1", "", ""}));
        test::await(notifier().generateWarpConfig());
        // By now the first set has an account, so its id and token go along with the request, and
        // the reply then replaces them.
        QCOMPARE(m_core->warpCalls[2], (QStringList{"LIC-1", "id-one", "token-one"}));
        QCOMPARE(storedAccount(false).first(), QStringLiteral("id-three"));

        // Pending writes are flushed first, so the file read next holds the final preferences.
        test::await(m_store->flush());
        QFile file(m_store->path());
        const QByteArray plain = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        // Every scripted config contains "wg", so this one word covers the configs of both sets.
        for (const char* secret : {"id-one", "token-one", "id-two", "token-two", "id-three", "wg"})
            QVERIFY2(!plain.contains(secret), secret);
        for (const QString& line : log.lines())
            for (const char* secret : {"id-one", "token-one", "id-two", "token-two", "LIC-1", "wg"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        QVERIFY(errorToasts().isEmpty());
    }

    // A refusal ("error:" from the core) or an unreadable reply keeps what is stored, presents "Missing
    // WARP Config" by state and shows the core's reason in one error toast per failed generation.
    void failuresKeepTheStoredAccount_data()
    {
        QTest::addColumn<QString>("refusal");
        QTest::newRow("core refusal") << QStringLiteral("warp registration is not available");
        QTest::newRow("invalid response") << QStringLiteral("invalid response");
    }
    void failuresKeepTheStoredAccount()
    {
        QFETCH(QString, refusal);
        QVERIFY(test::await(m_secure->write(QStringLiteral("warp-account-id"), QStringLiteral("old-id"))));
        QVERIFY(test::await(m_secure->write(QStringLiteral("warp-access-token"), QStringLiteral("old-tok"))));
        // Starts from a good state, so the failure seen later can only come from the refused
        // generation.
        QVERIFY(options().done());
        m_core->warpReplies = {std::unexpected(refusal)};

        test::await(notifier().generateWarpConfig());
        QVERIFY(options().failed());
        QCOMPARE(m_secure->read(QStringLiteral("warp-account-id")), QStringLiteral("old-id"));
        QCOMPARE(m_secure->read(QStringLiteral("warp-access-token")), QStringLiteral("old-tok"));
        // No config was stored beforehand and none may appear: a failed generation leaves no
        // partial account behind.
        QCOMPARE(m_secure->read(QStringLiteral("warp-wireguard-config")), std::nullopt);
        QCOMPARE(errorToasts().size(), 1);
        QVERIFY2(errorToasts().first().contains(refusal), qPrintable(errorToasts().first()));

        // The next generation is refused too (no scripted replies left): one more toast.
        test::await(notifier().generateWarp2Config());
        QCOMPARE(errorToasts().size(), 2);
    }

    // One generation at a time across both sets: a call while one is held starts nothing.
    void generationIsGuarded()
    {
        // The core double holds its reply until releaseWarp, which keeps the first generation open
        // while the others are tried.
        m_core->holdWarp = true;
        m_core->warpReplies = {account(QStringLiteral("one"))};
        // The task is kept and not awaited here, because it cannot finish before the release
        // below.
        QCoro::Task<> first = notifier().generateWarpConfig();
        QVERIFY(options().inProgress());
        // Both calls must return while the first is still held. If they waited for their turn,
        // these awaits would never end.
        test::await(notifier().generateWarpConfig());
        test::await(notifier().generateWarp2Config());
        QCOMPARE(m_core->warpCalls.size(), 1);
        QVERIFY(options().inProgress());
        m_core->releaseWarp();
        test::await(std::move(first));
        QVERIFY(options().done());
        // Still one call after the release: the two rejected requests were dropped, not queued for
        // later.
        QCOMPARE(m_core->warpCalls.size(), 1);
    }

    // The Generate row's order: set 1 then set 2, the second even when the first failed; the state shows
    // the second's outcome.
    void generateRunsBothSetsEvenAfterAFailure()
    {
        // The first reply is a refusal and the second an account, so the two sets end differently.
        m_core->warpReplies = {std::unexpected(QStringLiteral("busy")), account(QStringLiteral("two"))};
        test::await(notifier().generateWarpConfig());
        test::await(notifier().generateWarp2Config());
        QCOMPARE(m_core->warpCalls.size(), 2);
        QVERIFY(options().done());
        // The refused first set has nothing stored, while the second set's account is saved under
        // its own keys.
        QCOMPARE(storedAccount(false).first(), QStringLiteral("<none>"));
        QCOMPARE(storedAccount(true).first(), QStringLiteral("id-two"));
    }

    // The switch's consent step: Decline or dismissal stores nothing; Agree stores the consent, generates
    // the first set and then switches WARP on whatever the outcome; with consent, no question is asked.
    void consentStep_data()
    {
        // answer: 1 Agree, 0 Decline, -1 dismissed.
        QTest::addColumn<int>("answer");
        // Matters only when the answer is Agree; the other rows never reach the core.
        QTest::addColumn<bool>("succeed");
        QTest::addColumn<bool>("warpOn");
        QTest::newRow("decline") << 0 << true << false;
        QTest::newRow("dismissed") << -1 << true << false;
        QTest::newRow("agree, generated") << 1 << true << true;
        QTest::newRow("agree, refused") << 1 << false << true;
    }
    void consentStep()
    {
        QFETCH(int, answer);
        QFETCH(bool, succeed);
        QFETCH(bool, warpOn);
        // Without a scripted reply the core double refuses, which gives the "agree, refused" row
        // its failure.
        if (succeed)
            m_core->warpReplies = {account(QStringLiteral("one"), QStringLiteral("log"))};
        int asked = 0;
        // Starts as true, so the check below also fails if the listener never sees a generation in
        // progress.
        bool warpWhileGenerating = true;
        // Counts the questions and turns the row's number into an answer: -1 gives no value, 0
        // gives false and 1 gives true. The counter is captured by reference, so it has to outlive
        // the step.
        AskWarpConsent ask = [&asked, answer] {
            ++asked;
            return answerWith(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        };
        // Watch the switch while the generation runs: WARP is still off then.
        auto sub = container().listen(warpOptionNotifierProvider, [&](const WarpOptions& o) {
            // The switch is read inside the callback because its value after the step would not
            // tell whether it was set too early.
            if (o.inProgress())
                warpWhileGenerating = container().read(ConfigOptions::enableWarp);
        });
        test::await(warpConsentStep(container(), true, ask));
        QCOMPARE(asked, 1);
        QCOMPARE(container().read(ConfigOptions::enableWarp), warpOn);
        // Looks for the key itself, since declining must leave it absent and not store a false.
        QCOMPARE(m_store->getBool(WarpOptionNotifier::consentKey).has_value(), warpOn);
        QCOMPARE(options().consentGiven, warpOn);
        // Agreeing generates the first set alone, so one call is expected and not two.
        QCOMPARE(m_core->warpCalls.size(), warpOn ? 1 : 0);
        if (warpOn) {
            QVERIFY(!warpWhileGenerating);
            // A refused generation leaves the state failed although WARP has been switched on.
            QCOMPARE(options().failed(), !succeed);
            QCOMPARE(errorToasts().size(), succeed ? 0 : 1);
            // Once consent is given the switch flips without asking.
            test::await(warpConsentStep(container(), false, ask));
            QCOMPARE(asked, 1);
            QCOMPARE(container().read(ConfigOptions::enableWarp), false);
        }
    }

    void consentLinks()
    {
        QCOMPARE(warp_links::forTarget(QStringLiteral("tos")), warp_links::termsOfService);
        QCOMPARE(warp_links::forTarget(QStringLiteral("privacy")), warp_links::privacyPolicy);
        // An unknown target gives an empty URL, not one of the two known pages.
        QVERIFY(warp_links::forTarget(QStringLiteral("other")).isEmpty());
        QCOMPARE(warp_links::termsOfService.scheme(), QStringLiteral("https"));
    }
};

// No window is opened here, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(WarpOptionTest)
#include "warp_option_test.moc"
