#include "bootstrap/sign_in_decision.h"
#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/preferences/preferences_provider.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/service/subscription_checks.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "panel/panel_test_support.h"
#include "utils/device_id_manager.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

class RecordingChecks : public SubscriptionChecks
{
public:
    QStringList calls;
    QCoro::Task<> performRecoveryCheck() override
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

} // namespace

class SignInDecisionTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;
    std::shared_ptr<FakeSecretBackend> backend;
    std::shared_ptr<SecureStore> secure;
    std::shared_ptr<RecordingChecks> checks;
    std::unique_ptr<ProviderContainer> container;
    QStringList console;

    // Runs the decision to its end, moving virtual time over the client's retry waits.
    void decide()
    {
        detached(decideSignIn(*container));
        while (!container->read(signInDecidedProvider)) {
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return container->read(signInDecidedProvider) || env->time->hasPending(1s)
                        || env->time->hasPending(2s) || env->time->hasPending(3s);
                },
                10000));
            for (auto wait : {1s, 2s, 3s})
                if (!container->read(signInDecidedProvider) && env->time->hasPending(wait))
                    env->time->advance(wait);
        }
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        PanelSettings::replaceOverride(panel->baseUrl());
        backend = std::make_shared<FakeSecretBackend>();
        secure = std::make_shared<SecureStore>(backend);
        await(secure->load());
        PanelSettings::replaceSecureStore(secure);
        auto prefs = env->prefs;
        DeviceIdManager::setSources(
            DeviceIdManager::Sources{[] { return QStringLiteral("machine-1"); }, [prefs] { return prefs; },
                                     [] { return QStringLiteral("1"); }, QStringLiteral("linux")});
        checks = std::make_shared<RecordingChecks>();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, env->prefs), overrideWith(secureStoreProvider, secure),
            subscriptionChecksProvider.overrideWithValue(std::shared_ptr<SubscriptionChecks>(checks))});
        console.clear();
        setConsoleSink([this](const QString& line) { console << line; });
    }
    void cleanup()
    {
        setConsoleSink({});
        container.reset();
        DeviceIdManager::setSources(DeviceIdManager::platformSources());
        PanelSettings::replaceSecureStore(nullptr);
        panel.reset();
        env.reset();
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

    void refusedTokenFallsBackToTheGuestSignIn()
    {
        LogCapture capture;
        await(storeToken(QStringLiteral("stale")));
        decide();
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

    void validTokenSchedulesTheChecksFiveSecondsLater()
    {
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

    void silentPanelEndsTheDecisionAtTenSeconds()
    {
        LogCapture capture;
        panel->script("POST", "/api/v1/guest/device/auth", PanelAnswer::silent());
        detached(decideSignIn(*container));
        QTRY_COMPARE(panel->countOf("POST", "/api/v1/guest/device/auth"), 1);
        env->time->advance(9999ms);
        QCoreApplication::processEvents();
        QCOMPARE(container->read(signInDecidedProvider), false);
        env->time->advance(1ms);
        QTRY_COMPARE(container->read(signInDecidedProvider), true);
        QCOMPARE(container->read(authProvider), false);
        QCOMPARE(capture.lines().filter("bootstrap Warning: sign-in decision took longer than 10 s").size(),
                 1);
        // The request's own time-out ends it later: nothing changes.
        env->time->advance(20s);
        QCoreApplication::processEvents();
        QCOMPARE(container->read(accountStateRevisionProvider), 0);
        QVERIFY(capture.lines().filter("Guest device auth failed").isEmpty());
    }
};

QTEST_GUILESS_MAIN(SignInDecisionTest)
#include "sign_in_decision_test.moc"
