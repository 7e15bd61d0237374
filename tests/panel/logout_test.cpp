/*
 * Runs LogoutDialogModel::handleLogout in a test app with a fake connection and checks what is
 * left of the session. Each test calls signedInWith with the connection state to start from, holds
 * the logout in a TestRun and, where the logout waits, moves virtual time by hand. The two
 * successful runs end in verifySignedOut, while the failing one checks the message and that the
 * user stays signed in. The app, the fake connection and the listener are members that the helpers
 * share, so signedInWith has to come first in each test.
 */
#include "core/haptic/haptic_service.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/logout/logout_dialog_model.h"
#include "features/profile/data/profile_data_providers.h"
#include "fixtures/fake_connection_repository.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/recording_analytics.h"
#include "fixtures/recording_haptics.h"
#include "panel_test_app.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

class LogoutTest : public QObject
{
    Q_OBJECT

    RecordingAnalytics analytics;
    // Shared with the provider override, so a test can push new states and count calls on the very
    // object the app uses.
    std::shared_ptr<FakeConnectionRepository> connection;
    std::unique_ptr<PanelTestApp> app;
    zindle::Subscription keep;

    void signedInWith(ConnectionStatus status)
    {
        connection = std::make_shared<FakeConnectionRepository>();
        connection->status.add(std::move(status));
        app = std::make_unique<PanelTestApp>(
            std::nullopt,
            std::vector<Override>{
                overrideWith(connectionRepositoryProvider, std::shared_ptr<ConnectionRepository>(connection)),
                profileRepositoryProvider.overrideWithValue(
                    std::shared_ptr<ProfileRepository>(std::make_shared<FakeProfileRepository>())),
                overrideWith(hapticFeedbackProvider,
                             std::shared_ptr<HapticFeedback>(std::make_shared<RecordingHaptics>()))});
        keep = app->container->listen(connectionNotifierProvider, [](const auto&) {});
        await(storeToken(QStringLiteral("auth-1")));
        await(storeSubscriptionToken(QStringLiteral("sub-1")));
        await(storeSavedCredentials(QStringLiteral("me@example.com"), QStringLiteral("pw-1"), true));
        // Marks the user as signed in directly; no login request is made.
        app->container->setState(authProvider, true);
        const auto form = app->container->read(loginViewModelProvider);
        // The form is filled so that verifySignedOut can tell a cleared password from one that was
        // never there, and see that the username stays.
        form->setUsername(QStringLiteral("me@example.com"));
        form->setPassword(QStringLiteral("pw-1"));
    }

    // Call this last in a test: a failed QVERIFY returns from this helper, not from the test that
    // called it.
    void verifySignedOut()
    {
        QVERIFY(!await(getToken()));
        QVERIFY(!await(getSubscriptionToken()));
        QVERIFY(!hasSavedCredentials());
        QVERIFY(!app->env.prefs->getBool(QStringLiteral("is_remember_me")));
        QVERIFY(!app->container->read(authProvider));
        QCOMPARE(app->container->read(accountStateRevisionProvider), 1);
        QCOMPARE(app->navigations, QStringList{QStringLiteral("/login")});
        const auto form = app->container->read(loginViewModelProvider);
        QCOMPARE(form->password(), QString());
        QCOMPARE(form->username(), QStringLiteral("me@example.com"));
    }

private Q_SLOTS:
    // Qt Test runs this after each test function, also after a failed one. The listener is
    // cancelled while the container it listens to still exists.
    void cleanup()
    {
        keep.cancel();
        app.reset();
    }

    // Disconnects first, waits 500 ms, and only then forgets the session.
    void whileConnected()
    {
        signedInWith(ConnectionStatus::connected());
        TestRun<bool> run(LogoutDialogModel::handleLogout(*app->container, app->screen()));
        QTRY_COMPARE(connection->count(QStringLiteral("disconnect")), 1);
        // The test reports the disconnected state itself; the 500 ms wait is looked for after
        // that.
        connection->status.add(ConnectionStatus::disconnected());
        QTRY_VERIFY(app->env.time->hasPending(500ms));
        QVERIFY(hasSavedCredentials());
        QVERIFY(app->container->read(authProvider));
        // Checks the boundary: at 499 ms the logout must still be open, and the last 1 ms
        // completes the 500. The short real wait runs the event loop, so a logout that ended too
        // early would show.
        app->env.time->advance(499ms);
        QTest::qWait(10);
        QVERIFY(!run.done());
        app->env.time->advance(1ms);
        QTRY_VERIFY(run.done());
        QVERIFY(run.value());
        verifySignedOut();
    }

    void whileConnectingTheConnectionIsLeftAlone()
    {
        signedInWith(ConnectionStatus::connecting());
        TestRun<bool> run(LogoutDialogModel::handleLogout(*app->container, app->screen()));
        QTRY_VERIFY(run.done());
        QVERIFY(run.value());
        QCOMPARE(connection->count(QStringLiteral("disconnect")), 0);
        verifySignedOut();
    }

    // A failing store ends the logout at that step and says so.
    void failureIsShown()
    {
        signedInWith(ConnectionStatus::disconnected());
        // Set after signedInWith, which has to write the tokens and credentials itself.
        app->backend->failWrites = true;
        TestRun<bool> run(LogoutDialogModel::handleLogout(*app->container, app->screen()));
        QTRY_VERIFY(run.done());
        QVERIFY(!run.value());
        QCOMPARE(app->messages.size(), 1);
        QVERIFY(app->messages.front().startsWith(QStringLiteral("登出时发生错误: ")));
        // No colour or duration of its own: the theme's bar for 4 s.
        QCOMPARE(app->looks.front(), std::pair(MessageTone::plain, std::chrono::milliseconds(4000)));
        QCOMPARE(app->navigations, QStringList());
        QVERIFY(app->container->read(authProvider));
    }
};

QTEST_GUILESS_MAIN(LogoutTest)
#include "logout_test.moc"
