#include "bootstrap/sign_in_decision.h"
#include "bootstrap/sign_in_test_bed.h"
#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/preferences/preferences_provider.h"
#include "features/app/router/app_router.h"
#include "features/app/router/router_provider.h"
#include "features/app/widget/app_state.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/subscription_checks.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "fixtures/shared_meta_types.h"
#include "panel/panel_test_support.h"
#include "utils/device_id_manager.h"

#include <QRegularExpression>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QString loginPath = QStringLiteral("/api/v1/passport/auth/login");
const QString guestPath = QStringLiteral("/api/v1/guest/device/auth");
const QString email = QStringLiteral("me@example.com");
const QString password = QStringLiteral("secret-pass-1");

QCoro::Task<> runRecorded(ProviderContainer& container, ScreenHandle screen, bool* done)
{
    co_await runAutomaticSignIn(container, std::move(screen));
    *done = true;
}

class RecordingChecks : public SubscriptionChecks
{
public:
    QStringList calls;
    QCoro::Task<> performRecoveryCheck(ProviderContainer&) override
    {
        calls << "recovery";
        co_return;
    }
    QCoro::Task<> performMonitorCheck(ProviderContainer&) override
    {
        calls << "monitor";
        co_return;
    }
    void startPeriodicMonitoring(ProviderContainer&) override { calls << "periodic"; }
};

class UserIdAnalytics : public AnalyticsService
{
public:
    UserIdAnalytics() { AnalyticsService::setInstance(this); }
    ~UserIdAnalytics() override { AnalyticsService::setInstance(nullptr); }
    void setUserId(QString id) override { userId = id; }
    void setUserToken(QString token) override { userToken = token; }
    QString userId;
    QString userToken;
};

// Analytics whose start-up pass fails or never ends.
class StuckAnalytics : public AnalyticsService
{
public:
    explicit StuckAnalytics(bool hangs)
        : m_hangs(hangs)
    {
        AnalyticsService::setInstance(this);
    }
    ~StuckAnalytics() override { AnalyticsService::setInstance(nullptr); }
    QCoro::Task<> initialize(bool) override
    {
        if (m_hangs)
            co_await sleep(std::chrono::hours(24));
        throw std::runtime_error("analytics host unreachable");
    }

private:
    bool m_hangs;
};

// What the window shows at a moment: the start-up splash until the root view is ready and its navigator has
// a page, then the location of the root navigator's top page. Every change is kept, so that a screen shown
// for one turn of the event loop is seen too.
struct ShownScreens
{
    AppState& state;
    AppRouter& router;
    QStringList seen;

    ShownScreens(AppState& s, AppRouter& r)
        : state(s)
        , router(r)
    {
        QObject::connect(&state, &AppState::readyChanged, &state, [this] { note(); });
        QObject::connect(&router, &AppRouter::changed, &router, [this] { note(); });
        note();
    }
    [[nodiscard]] QString now() const
    {
        return state.ready() && !router.location().isEmpty() ? router.location() : QStringLiteral("splash");
    }
    void note()
    {
        if (seen.isEmpty() || seen.last() != now())
            seen << now();
    }
};

} // namespace

class SignInDecisionTest
    : public QObject
    , public SignInTestBed
{
    Q_OBJECT

    std::shared_ptr<RecordingChecks> checks;
    std::unique_ptr<ProviderContainer> container;
    QStringList console;

    // Where the automatic sign-in's screen went, and how often it was started.
    Lifetime screenLife;
    QStringList navigations;
    int automaticStarts = 0;
    bool automaticDone = false;

    void makeContainer(std::vector<Override> more)
    {
        std::vector<Override> overrides{
            overrideWith(sharedPreferencesProvider, env->prefs), overrideWith(secureStoreProvider, secure),
            subscriptionChecksProvider.overrideWithValue(std::shared_ptr<SubscriptionChecks>(checks))};
        for (Override& o : more)
            overrides.push_back(std::move(o));
        container.reset();
        container = std::make_unique<ProviderContainer>(std::move(overrides));
    }

    // The automatic sign-in on a screen that records where it goes.
    Override recordedAutomaticSignIn()
    {
        return automaticSignInProvider.overrideWithValue(
            std::function<void(ProviderContainer&)>([this](ProviderContainer& c) {
                ++automaticStarts;
                ScreenHandle screen;
                screen.alive = screenLife.token();
                screen.go = [this](const QString& location) { navigations << location; };
                detached(runRecorded(c, screen, &automaticDone));
            }));
    }

    // Runs the decision to its end.
    void decide()
    {
        detached(decideSignIn(*container));
        runUntil([this] { return container->read(signInDecidedProvider); });
    }

private Q_SLOTS:
    void init()
    {
        setUpSignIn();
        checks = std::make_shared<RecordingChecks>();
        makeContainer({});
        console.clear();
        setConsoleSink([this](const QString& line) { console << line; });
    }
    void cleanup()
    {
        setConsoleSink({});
        container.reset();
        screenLife.end();
        navigations.clear();
        automaticStarts = 0;
        automaticDone = false;
        tearDownSignIn();
    }

    void noTokenAndNoPanelStartsSignedOut()
    {
        LogCapture capture;
        panel->stop();
        decide();
        QCOMPARE(container->read(authProvider), false);
        // The client's retries against the closed port may outlast the decision's bound.
        const QStringList lines = capture.lines();
        QVERIFY2(lines.filter("bootstrap Error: Guest device auth failed: ").size()
                         + lines.filter("bootstrap Warning: sign-in decision took longer than 10 s").size()
                     == 1,
                 qPrintable(lines.join('\n')));
        QVERIFY(capture.contains("bootstrap Debug: Retrieved token: false"));
        QVERIFY(backend->values.isEmpty());
    }

    // A token the panel refuses, with 401 or with its own 403 for an unknown session.
    void refusedTokenFallsBackToTheGuestSignIn_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("401") << 401;
        QTest::newRow("unknown session") << 0;
    }
    void refusedTokenFallsBackToTheGuestSignIn()
    {
        QFETCH(int, status);
        LogCapture capture;
        if (status)
            panel->script("GET", subscribePath,
                          PanelAnswer::refusal(status, QStringLiteral("Unauthenticated.")));
        await(storeToken(QStringLiteral("stale")));
        decide();
        QCOMPARE(panel->countOf("GET", subscribePath), 1);
        QVERIFY(capture.contains("bootstrap Debug: Token is invalid, setting user to not logged in"));
        QCOMPARE(panel->countOf("POST", "/api/v1/guest/device/auth"), 1);
        for (const auto& r : panel->requests())
            if (r.path == QLatin1String("/api/v1/guest/device/auth"))
                QVERIFY(!r.hasHeader("Authorization"));
        QCOMPARE(container->read(authProvider), true);
        QCOMPARE(container->read(accountStateRevisionProvider), 1);
        QCOMPARE(await(getToken()).value_or(QString()).isEmpty(), false);
        QCOMPARE(await(getToken()).value(), QStringLiteral("A-1"));
        QCOMPARE(await(getSubscriptionToken()).value(), QStringLiteral("T-1"));
        // Never the token itself.
        QVERIFY(capture.lines().filter("stale").isEmpty());
    }

    // Any answer with a "data" entry, null too, accepts the token.
    void validTokenSchedulesTheChecksFiveSecondsLater_data()
    {
        QTest::addColumn<bool>("dataNull");
        QTest::newRow("subscription") << false;
        QTest::newRow("data null") << true;
    }
    void validTokenSchedulesTheChecksFiveSecondsLater()
    {
        QFETCH(bool, dataNull);
        if (dataNull)
            panel->script("GET", subscribePath, PanelAnswer::json({{"data", nullptr}}));
        LogCapture capture;
        UserIdAnalytics analytics;
        panel->addUser(QStringLiteral("a@b.c"), QStringLiteral("pw"),
                       nlohmann::ordered_json::object({{"uuid", "u-42"}}));
        const QString token = panel->signIn(QStringLiteral("a@b.c"));
        await(storeToken(token));
        decide();
        QCOMPARE(container->read(authProvider), true);
        QCOMPARE(panel->countOf("POST", "/api/v1/guest/device/auth"), 0);
        QCOMPARE(analytics.userId, QStringLiteral("u-42"));
        QCOMPARE(analytics.userToken, token);
        env->time->advance(4999ms);
        QCoreApplication::processEvents();
        QVERIFY(checks->calls.isEmpty());
        env->time->advance(1ms);
        QTRY_COMPARE(checks->calls, (QStringList{"recovery", "monitor", "periodic"}));
        QCOMPARE(console,
                 (QStringList{"🔄 开始订阅恢复检查...", "🔄 开始订阅过期监控检查...", "✅ 订阅相关检查完成"}));
        QVERIFY(capture.lines().filter(token).isEmpty());
    }

    void guestAnswerWithoutAuthDataStoresNothing()
    {
        panel->script("POST", "/api/v1/guest/device/auth", PanelAnswer::data({{"token", "T-9"}}));
        decide();
        QCOMPARE(container->read(authProvider), false);
        QCOMPARE(container->read(accountStateRevisionProvider), 1);
        QVERIFY(!await(getToken()));
        QVERIFY(!await(getSubscriptionToken()));
    }

    // The analytics pass runs detached: failing or hanging, the decision goes on to the guest sign-in.
    void analyticsNeverHoldsTheDecision_data()
    {
        QTest::addColumn<bool>("hangs");
        QTest::newRow("fails") << false;
        QTest::newRow("hangs") << true;
    }
    void analyticsNeverHoldsTheDecision()
    {
        QFETCH(bool, hangs);
        StuckAnalytics analytics(hangs);
        LogCapture capture;
        decide();
        QCOMPARE(container->read(authProvider), true);
        QCOMPARE(
            capture.contains("bootstrap Error: Analytics initialization failed: analytics host unreachable"),
            !hangs);
        // The hosted analytics core is not on this desktop: said once, as an error.
        QCOMPARE(
            capture.lines()
                .filter(QRegularExpression("^bootstrap Error: Failed to start the hosted analytics core: .+"))
                .size(),
            1);
    }

    // A panel that never answers, or answers only after the bound: one warning at 10 s, signed out, the
    // first navigation happens, and the late answer stores nothing.
    void slowPanelEndsTheDecisionAtTenSeconds_data()
    {
        QTest::addColumn<PanelAnswer>("answer");
        QTest::newRow("never") << PanelAnswer::silent();
        QTest::newRow("late") << PanelAnswer::data({{"token", "T-9"}, {"auth_data", "A-9"}}).after(12s);
    }
    void slowPanelEndsTheDecisionAtTenSeconds()
    {
        QFETCH(PanelAnswer, answer);
        LogCapture capture;
        panel->script("POST", guestPath, answer);
        detached(decideSignIn(*container));
        AppState root(*container);
        QTRY_COMPARE(panel->countOf("POST", guestPath), 1);
        env->time->advance(9999ms);
        QCoreApplication::processEvents();
        QCOMPARE(container->read(signInDecidedProvider), false);
        QVERIFY(!root.ready());
        env->time->advance(1ms);
        QTRY_COMPARE(container->read(signInDecidedProvider), true);
        QCOMPARE(container->read(authProvider), false);
        QCOMPARE(capture.lines().filter("bootstrap Warning: sign-in decision took longer than 10 s").size(),
                 1);
        // The first navigation, with the redirect seeing the decided state.
        QVERIFY(root.ready());
        QCOMPARE(container->read(routerProvider)->location(), QStringLiteral("/login"));
        // The late answer, or the request's own time-out, changes nothing.
        env->time->advance(2s);
        QTest::qWait(100);
        env->time->advance(20s);
        QTest::qWait(100);
        QCOMPARE(container->read(accountStateRevisionProvider), 0);
        QCOMPARE(container->read(authProvider), false);
        QVERIFY(backend->values.isEmpty());
        QVERIFY(capture.lines().filter("Guest device auth failed").isEmpty());
        root.dispose();
    }

    // With saved credentials and a signed-out decision, the automatic sign-in runs once, whichever of the
    // root view and the decision comes first. Signed in: it stays; refused: to "/login" with the
    // credentials gone; no server: nothing changes.
    void automaticSignInAfterASignedOutDecision_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rootFirst");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("credentialsKept");
        QTest::addColumn<QStringList>("went");
        QTest::newRow("accepted, root view first") << "accepted" << true << true << true << QStringList();
        QTest::newRow("accepted, decision first") << "accepted" << false << true << true << QStringList();
        QTest::newRow("refused") << "refused" << false << false << false << QStringList{"/login"};
        QTest::newRow("no server") << "no server" << false << false << true << QStringList();
    }
    void automaticSignInAfterASignedOutDecision()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rootFirst);
        QFETCH(bool, signedIn);
        QFETCH(bool, credentialsKept);
        QFETCH(QStringList, went);
        makeContainer({recordedAutomaticSignIn()});
        await(storeSavedCredentials(email, password, true));
        // The guest sign-in gets no session: the decision ends signed out.
        panel->script("POST", guestPath, PanelAnswer::data({{"token", "T-9"}}));
        if (kind == u"accepted")
            panel->addUser(email, password);
        else if (kind == u"refused")
            panel->script("POST", loginPath,
                          PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")));
        else
            PanelSettings::replaceOverride(QString());

        detached(decideSignIn(*container));
        if (rootFirst)
            noteRootViewShown(*container);
        QCOMPARE(automaticStarts, 0);
        runUntil([this] { return container->read(signInDecidedProvider); });
        if (!rootFirst) {
            QCOMPARE(automaticStarts, 0);
            noteRootViewShown(*container);
        }
        QCOMPARE(automaticStarts, 1);
        runUntil([this] { return automaticDone; });
        // A second mount does not start it again.
        noteRootViewShown(*container);
        QCOMPARE(automaticStarts, 1);

        QCOMPARE(panel->countOf("POST", loginPath), kind == u"no server" ? 0 : 1);
        QCOMPARE(container->read(authProvider), signedIn);
        QCOMPARE(hasSavedCredentials(), credentialsKept);
        QCOMPARE(navigations, went);
    }

    // Not started when the decision signed in, nor without saved credentials.
    void noAutomaticSignIn_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("guest session") << true;
        QTest::newRow("no saved credentials") << false;
    }
    void noAutomaticSignIn()
    {
        QFETCH(bool, saved);
        makeContainer({recordedAutomaticSignIn()});
        if (saved)
            await(storeSavedCredentials(email, password, true));
        else
            panel->script("POST", guestPath, PanelAnswer::data({{"token", "T-9"}}));
        detached(decideSignIn(*container));
        noteRootViewShown(*container);
        runUntil([this] { return container->read(signInDecidedProvider); });
        QCOMPARE(container->read(authProvider), saved);
        QCOMPARE(automaticStarts, 0);
    }

    // The screen at each moment of a start-up, in virtual time, whether the decision ends before the root
    // view mounts or after, within its 10 s bound or not: the splash while it runs, then "/" for a valid
    // token, a guest session or remembered credentials, and "/login" otherwise. Never the sign-in page for
    // a user the decision signs in. timeline: "ms:screen" checks after moving time to ms (from the start of
    // the decision); shown: every screen in order.
    void screenAtEachMoment_data()
    {
        QTest::addColumn<QString>("stored"); // "token" (valid), "stale" (refused) or "none"
        QTest::addColumn<bool>("remembered"); // saved credentials
        QTest::addColumn<bool>("guestSession"); // whether the panel gives one
        QTest::addColumn<QString>("held"); // the request whose answer is scripted below
        QTest::addColumn<PanelAnswer>("answer");
        QTest::addColumn<bool>("mountFirst");
        QTest::addColumn<QStringList>("timeline");
        QTest::addColumn<QStringList>("shown");
        const PanelAnswer noScript = PanelAnswer::json({});
        const QStringList splashThenHome{"splash", "/"};
        const QStringList splashThenSignIn{"splash", "/login"};
        QTest::newRow("token, decision ends before the mount")
            << "token" << false << false << "" << noScript << false << QStringList{"0:/"} << QStringList{"/"};
        QTest::newRow("token, decision ends after the mount")
            << "token" << false << false << subscribePath
            << PanelAnswer::data({{"subscribe_url", "u"}}).after(3s) << true
            << QStringList{"0:splash", "2999:splash", "3000:/"} << splashThenHome;
        QTest::newRow("token, answer after the 10 s bound")
            << "token" << false << false << subscribePath
            << PanelAnswer::data({{"subscribe_url", "u"}}).after(12s) << true
            << QStringList{"9999:splash", "10000:/login", "12000:/login"} << splashThenSignIn;
        QTest::newRow("token and remembered, answer after the bound")
            << "token" << true << false << subscribePath
            << PanelAnswer::data({{"subscribe_url", "u"}}).after(12s) << true
            << QStringList{"9999:splash", "10000:/", "12000:/"} << splashThenHome;
        QTest::newRow("no answer at all")
            << "none" << false << false << guestPath << PanelAnswer::silent() << true
            << QStringList{"9999:splash", "10000:/login", "30000:/login"} << splashThenSignIn;
        QTest::newRow("token refused, no guest session")
            << "stale" << false << false << "" << noScript << true << QStringList{} << splashThenSignIn;
        QTest::newRow("token refused, guest session")
            << "stale" << false << true << "" << noScript << true << QStringList{} << splashThenHome;
        QTest::newRow("fresh start, no guest session")
            << "none" << false << false << "" << noScript << true << QStringList{} << splashThenSignIn;
        QTest::newRow("fresh start, guest session, decision ends after the mount")
            << "none" << false << true << guestPath
            << PanelAnswer::data({{"token", "T-9"}, {"auth_data", "A-9"}}).after(2s) << true
            << QStringList{"1999:splash", "2000:/"} << splashThenHome;
        QTest::newRow("remembered, automatic sign-in refused")
            << "none" << true << false << loginPath
            << PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")) << true
            << QStringList{} << QStringList{"splash", "/", "/login"};
    }
    void screenAtEachMoment()
    {
        QFETCH(QString, stored);
        QFETCH(bool, remembered);
        QFETCH(bool, guestSession);
        QFETCH(QString, held);
        QFETCH(PanelAnswer, answer);
        QFETCH(bool, mountFirst);
        QFETCH(QStringList, timeline);
        QFETCH(QStringList, shown);
        panel->guestDeviceSignIn = guestSession;
        panel->addUser(email, password);
        if (stored == u"token")
            await(storeToken(panel->signIn(email)));
        else if (stored == u"stale")
            await(storeToken(QStringLiteral("stale")));
        if (remembered)
            await(storeSavedCredentials(email, password, true));
        const QByteArray heldMethod = held == subscribePath ? "GET" : "POST";
        if (!held.isEmpty())
            panel->script(heldMethod, held, answer);

        // As start-up does: the decision runs alongside the steps, then the root view mounts.
        std::unique_ptr<AppState> state;
        std::unique_ptr<AppRouter> router;
        std::unique_ptr<ShownScreens> screens;
        const auto mount = [&] {
            state = std::make_unique<AppState>(*container);
            router = std::make_unique<AppRouter>(*container);
            screens = std::make_unique<ShownScreens>(*state, *router);
            noteRootViewShown(*container);
        };
        detached(decideSignIn(*container));
        if (mountFirst) {
            mount();
            QCOMPARE(screens->now(), QStringLiteral("splash"));
        }
        // Time moves only once the held request is waiting for its answer.
        if (!timeline.isEmpty() && !held.isEmpty() && mountFirst)
            QTRY_COMPARE(panel->countOf(heldMethod, held), 1);
        milliseconds at{0};
        for (const QString& point : timeline) {
            const milliseconds when{point.section(u':', 0, 0).toLongLong()};
            const QString expected = point.section(u':', 1);
            if (!mountFirst && !screens) {
                runUntil([this] { return container->read(signInDecidedProvider); });
                mount();
            }
            env->time->advance(when - at);
            at = when;
            QTRY_COMPARE(screens->now(), expected);
        }
        runUntil([this] { return container->read(signInDecidedProvider); });
        if (!screens)
            mount();
        QTRY_COMPARE(screens->now(), shown.last());
        QCOMPARE(screens->seen, shown);
        // Whatever comes late changes nothing.
        env->time->advance(30s);
        QTest::qWait(50);
        QCOMPARE(screens->seen, shown);
        state->dispose();
    }

    // The app's own wiring: a refusal takes the router to the sign-in page.
    void refusedAutomaticSignInOpensTheSignInPage()
    {
        await(storeSavedCredentials(email, password, true));
        panel->script("POST", guestPath, PanelAnswer::data({{"token", "T-9"}}));
        panel->script("POST", loginPath,
                      PanelAnswer::refusal(422, QStringLiteral("Incorrect email or password")));
        // Saved credentials keep the first navigation away from the sign-in page.
        QCOMPARE(container->read(routerProvider)->location(), QStringLiteral("/"));
        decide();
        noteRootViewShown(*container);
        runUntil([this] { return container->read(routerProvider)->location() == u"/login"; });
        QVERIFY(!hasSavedCredentials());
        QCOMPARE(container->read(authProvider), false);
    }
};

QTEST_GUILESS_MAIN(SignInDecisionTest)
#include "sign_in_decision_test.moc"
