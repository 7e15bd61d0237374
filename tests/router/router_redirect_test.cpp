/*
 * Checks where the router lands for mixes of sign-in state, remembered credentials and requested
 * page, and that it decides again when the state changes. A visitor passes if authProvider is true
 * or if both the user name in the preferences and the password in the secure store are saved.
 * Those who pass are sent from the sign-in pages to /; others go to /login unless they are on a
 * sign-in page or below /login. State changes reach the router through a listenable, whose
 * triggering shows in the log.
 */
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "features/app/router/router_listenable.h"
#include "features/app/router/router_provider.h"
#include "features/app/router/router_redirect.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"

#include <QTemporaryDir>
#include <QtTest>
#include <stdexcept>

using namespace zindle;

namespace {

// A container over a preferences store in a temporary folder and a secure store over a fake backend.
struct Fixture
{
    // With failing, reading secureStoreProvider throws, while the preferences store still works.
    enum class SecureStoreState { working, failing };

    explicit Fixture(const QString& path, SecureStoreState state = SecureStoreState::working)
        : store(PreferencesStore::open(path))
        , secure(std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>()))
        , container(overrides(state))
    { }

    std::vector<Override> overrides(SecureStoreState state) const
    {
        std::vector<Override> list{overrideWith(sharedPreferencesProvider, store)};
        if (state == SecureStoreState::working)
            list.push_back(overrideWith(secureStoreProvider, secure));
        else
            list.push_back(secureStoreProvider.overrideWith([](Ref&) -> std::shared_ptr<SecureStore> {
                throw std::runtime_error("no credential service");
            }));
        return list;
    }

    // Writes straight to the stores and not through the container, so it does not depend on the
    // container's secureStoreProvider, which may be set to throw.
    void remember(bool name, bool password)
    {
        if (name)
            QVERIFY(test::await(store->setString(savedUsernameKey, QStringLiteral("ann@example.com"))));
        if (password)
            QVERIFY(test::await(secure->write(savedPasswordKey, QStringLiteral("pw"))));
    }

    // The order of these members matters: overrides reads store and secure while container is
    // being built, so container must come last.
    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<SecureStore> secure;
    ProviderContainer container;
};

// The container is captured by reference and must outlive the router that gets this function, so
// the tests declare the fixture first.
Router::Redirect redirectOver(ProviderContainer& c)
{
    return [&c](const RouteMatch& state) { return routerRedirect(c, state); };
}

} // namespace

class RouterRedirectTest : public QObject
{
    Q_OBJECT

private slots:
    void redirects_data();
    void redirects();
    void unreadableStoresCountAsNotRemembered_data();
    void unreadableStoresCountAsNotRemembered();
    void signInStateChangesRunTheRedirectAgain_data();
    void signInStateChangesRunTheRedirectAgain();
    void introCompletedChangeRunsTheRedirectAgain();
    void listenableHoldsOneListener();

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // Each call gives a new file name, prefs-1.json, then prefs-2.json, so a user name saved for
    // one row is not read by the next.
    QString nextPath() { return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files)); }
};

void RouterRedirectTest::redirects_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("savedName");
    QTest::addColumn<bool>("savedPassword");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("landing");

    QTest::newRow("first start: / goes to sign-in") << false << false << false << "/"
                                                    << "/login";
    QTest::newRow("remembered: / shows") << false << true << true << "/"
                                         << "/";
    // Remembered credentials count like a sign-in here: signedIn is false, yet the sign-in page
    // gives way to /.
    QTest::newRow("remembered: /login goes home") << false << true << true << "/login"
                                                  << "/";
    // Both halves are needed; this row and the next save one each.
    QTest::newRow("name without password is not remembered") << false << true << false << "/"
                                                             << "/login";
    QTest::newRow("password without name is not remembered") << false << false << true << "/settings"
                                                             << "/login";
    QTest::newRow("signed in: /register goes home") << true << false << false << "/register"
                                                    << "/";
    QTest::newRow("signed in: /forget-password goes home") << true << false << false << "/forget-password"
                                                           << "/";
    QTest::newRow("signed in: a sheet shows") << true << false << false << "/add?url=x"
                                              << "/add?url=x";
    // The path alone decides: the query does not keep /login from being recognised here, and it is
    // not lost when the page stays, as in the next row.
    QTest::newRow("signed in: /login?x=1 counts as /login") << true << false << false << "/login?x=1"
                                                            << "/";
    QTest::newRow("signed out: /login?x=1 stays") << false << false << false << "/login?x=1"
                                                  << "/login?x=1";
    QTest::newRow("signed out: /register stays") << false << false << false << "/register"
                                                 << "/register";
    QTest::newRow("signed out: a sheet needs sign-in") << false << false << false << "/profiles/a"
                                                       << "/login";
    QTest::newRow("signed out: unknown path needs sign-in") << false << false << false << "/nowhere"
                                                            << "/login";
    // A path below /login needs no sign-in, unlike the unknown path in the row above.
    QTest::newRow("signed out: below /login is left alone") << false << false << false << "/login/help"
                                                            << "/login/help";
    QTest::newRow("signed in: unknown path stays") << true << false << false << "/nowhere"
                                                   << "/nowhere";
}

void RouterRedirectTest::redirects()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, savedName);
    QFETCH(bool, savedPassword);
    QFETCH(QString, location);
    Fixture f(nextPath());
    f.remember(savedName, savedPassword);
    // Set before the router is built, since its start location already goes through the redirect.
    f.container.setState(authProvider, signedIn);
    Router router(redirectOver(f.container), location);
    QTEST(router.location(), "landing");
    // The redirect never redirects twice in a row: the landing page needs none.
    QCOMPARE(routerRedirect(f.container, matchLocation(appRoutes(), router.location())), std::nullopt);
}

void RouterRedirectTest::unreadableStoresCountAsNotRemembered_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("landing");
    // An unreadable store does not break the redirect: it counts as nothing remembered, and the
    // sign-in state alone decides.
    QTest::newRow("signed out lands on sign-in") << false << "/login";
    QTest::newRow("signed in lands on the page") << true << "/settings";
}

void RouterRedirectTest::unreadableStoresCountAsNotRemembered()
{
    QFETCH(bool, signedIn);
    Fixture f(nextPath(), Fixture::SecureStoreState::failing);
    // With the name saved, the answer hangs on the password, whose store throws.
    f.remember(true, false);
    f.container.setState(authProvider, signedIn);
    test::LogCapture log;
    Router router(redirectOver(f.container), QStringLiteral("/settings"));
    QTEST(router.location(), "landing");
    // Expected in both rows: the warning is logged for a signed-in user too, so the credentials
    // are read in either state.
    QVERIFY(!log.lines()
                 .filter(QStringLiteral("routerRedirect Warning: remembered credentials unreadable"))
                 .isEmpty());
}

// Whoever changes the sign-in state, the router follows it to the right side of the sign-in pages: a
// decision that ended late, a sign-in, a refusal, a logout.
void RouterRedirectTest::signInStateChangesRunTheRedirectAgain_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("remembered");
    QTest::addColumn<QString>("change"); // "sign in", "sign out" or "revision"
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("signed in: the sign-in page gives way") << false << false << "sign in"
                                                           << "/login"
                                                           << "/";
    QTest::newRow("signed out: to the sign-in page") << true << false << "sign out"
                                                     << "/settings"
                                                     << "/login";
    // The saved credentials still let the user pass after the state turns false, so the page stays
    // although the redirect runs.
    QTest::newRow("signed out, remembered: stays") << true << true << "sign out"
                                                   << "/settings"
                                                   << "/settings";
    // The sign-in state stays true and just the account revision is raised; the listener must be
    // triggered once here as well.
    QTest::newRow("another account, still signed in: stays") << true << false << "revision"
                                                             << "/user-info"
                                                             << "/user-info";
}

void RouterRedirectTest::signInStateChangesRunTheRedirectAgain()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, remembered);
    QFETCH(QString, change);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Fixture f(nextPath());
    f.remember(remembered, remembered);
    f.container.setState(authProvider, signedIn);
    // Holds a listener on routerProvider for the whole test; declared after f, it ends before the
    // container does.
    Subscription keep = f.container.listen(routerProvider, [](const std::shared_ptr<Router>&) {});
    auto router = f.container.read(routerProvider);
    router->go(before);
    // go is subject to the redirect too, so before has to be a page that the starting state
    // allows.
    QCOMPARE(router->location(), before);

    // Started after the setup, so the count below is for the change alone.
    test::LogCapture log;
    if (change == u"revision")
        raiseAccountStateRevision(f.container);
    else
        f.container.setState(authProvider, change == u"sign in");
    // The trigger may come later from the event loop; QTRY_COMPARE keeps the loop running until
    // the count is 1 or its time is up.
    QTRY_COMPARE(log.count(QStringLiteral("RouterListenable Debug: triggering listener")), 1);
    QCOMPARE(router->location(), after);
    // The same router: it lives as long as its listenable.
    QCOMPARE(f.container.read(routerProvider), router);
}

void RouterRedirectTest::introCompletedChangeRunsTheRedirectAgain()
{
    Fixture f(nextPath());
    f.container.setState(authProvider, true);
    Subscription keep = f.container.listen(routerProvider, [](const std::shared_ptr<Router>&) {});
    auto router = f.container.read(routerProvider);
    // No credentials are saved, so from here on a fresh redirect has to lead to /login.
    f.container.setState(authProvider, false);

    test::LogCapture log;
    test::await(f.container.notifier(Preferences::introCompleted).update(false));
    QTRY_COMPARE(router->location(), QStringLiteral("/login"));
    QCOMPARE(log.count(QStringLiteral("RouterListenable Debug: triggering listener")), 1);
    // The same router: it lives as long as its listenable.
    QCOMPARE(f.container.read(routerProvider), router);
}

void RouterRedirectTest::listenableHoldsOneListener()
{
    Fixture f(nextPath());
    Subscription keep = f.container.listen(routerListenableProvider, [](quint64) {});
    auto& listenable = f.container.notifier(routerListenableProvider);
    int first = 0;
    int second = 0;
    listenable.addListener([&first] { ++first; });
    // The second listener replaces the first: after the change second has run once and first not
    // at all.
    listenable.addListener([&second] { ++second; });
    test::await(f.container.notifier(Preferences::introCompleted).update(false));
    QTRY_COMPARE(second, 1);
    QCOMPARE(first, 0);
    listenable.removeListener();
    test::await(f.container.notifier(Preferences::introCompleted).update(true));
    // That nothing happens cannot be polled for, so the event loop gets 20 ms in which a late call
    // to the removed listener would show.
    QTest::qWait(20);
    QCOMPARE(second, 1);
}

QTEST_GUILESS_MAIN(RouterRedirectTest)
#include "router_redirect_test.moc"
