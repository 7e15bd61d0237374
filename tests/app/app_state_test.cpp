#include "core/localization/locale_preferences.h"
#include "core/theme/theme_preferences.h"
#include "features/app/router/router_provider.h"
#include "features/app/router/sign_in_decided_provider.h"
#include "features/app/widget/app_state.h"
#include "features/panel/data/http_service.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/payment_deep_link_handler.h"
#include "features/profile/notifier/profiles_update_notifier.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/log_capture.h"
#include "fixtures/test_http_server.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;
using test::AppFixture;

Q_DECLARE_METATYPE(zindle::AppLocale)

class AppStateTest : public QObject
{
    Q_OBJECT

private slots:
    void firstAndLaterStarts();
    void failedOpenReportIsOnlyAWarning();
    void localeChangeReachesThePanelAndReportsTheSizeAgain();
    void resolutionText_data();
    void resolutionText();
    void themeModeFromTheStore_data();
    void themeModeFromTheStore();
    void changingTheThemeRebuildsStoresAndReports();
    void fontAndDirectionFollowTheLocale_data();
    void fontAndDirectionFollowTheLocale();
    void paymentCallback_data();
    void paymentCallback();
    void backgroundedOncePerHide();
    void closedOnceAtQuit();
    void keepsTheProfileUpdaterAlive();
    void firstNavigationWaitsForTheSignInDecision();

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    QString nextPath() { return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files)); }
};

void AppStateTest::firstAndLaterStarts()
{
    test::FakeAnalytics analytics;
    const QString path = nextPath();
    {
        AppFixture f(path);
        AppState state(f.container);
        QTRY_COMPARE(analytics.named("user_opened_app").size(), 1);
        QCOMPARE(analytics.events[0].parameters.value("is_first_open"), QVariant(true));
        QCOMPARE(state.firstOpen(), std::optional(true));
        QCOMPARE(f.store->getBool(QStringLiteral("app_opened_before")), std::optional(true));
        QVERIFY(test::await(f.store->flush()));
    }
    for (int start = 2; start <= 3; ++start) {
        AppFixture f(path);
        AppState state(f.container);
        QTRY_COMPARE(analytics.named("user_opened_app").size(), start);
        QCOMPARE(analytics.named("user_opened_app").last().parameters.value("is_first_open"),
                 QVariant(false));
    }
}

void AppStateTest::failedOpenReportIsOnlyAWarning()
{
    test::FakeAnalytics analytics;
    analytics.fail = true;
    test::LogCapture log;
    AppFixture f(nextPath());
    AppState state(f.container);
    QTRY_VERIFY(log.contains(QStringLiteral("AppState Warning: 追踪应用打开事件失败: analytics offline")));
    QCOMPARE(state.builds(), 1);
}

void AppStateTest::localeChangeReachesThePanelAndReportsTheSizeAgain()
{
    test::FakeAnalytics analytics;
    test::TestHttpServer panel;
    panel.setReply(test::HttpReplySpec::ok(R"({"data": {}})"));
    HttpService::baseUrl = panel.url(QString());
    AppFixture f(nextPath());
    QVERIFY(test::await(f.store->setString(QStringLiteral("locale"), QStringLiteral("en"))));

    QQuickWindow window;
    window.resize(640, 480);
    AppState state(f.container);
    QSignalSpy reports(&state, &AppState::resolutionReported);
    state.setWindow(&window);
    QCOMPARE(window.title(), QStringLiteral("Zindle"));
    window.show();
    QTRY_COMPARE(reports.count(), 1);
    QCOMPARE(analytics.resolutions, QStringList{"640x480"});
    QCOMPARE(HttpService::currentLocale, std::optional(AppLocale::en));

    test::await(f.container.notifier(localePreferencesProvider).changeLocale(AppLocale::zhTw));
    QCOMPARE(HttpService::currentLocale, std::optional(AppLocale::zhTw));
    HttpService http;
    test::await(http.getRequest(QStringLiteral("/api/v1/ping")));
    QCOMPARE(panel.requests().last().header("Accept-Language"), QByteArray("zh-TW"));
    QCOMPARE(QLocale().name(), QStringLiteral("zh_TW"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QTRY_COMPARE(reports.count(), 2);
    QCOMPARE(state.builds(), 2);

    // A resize alone reports nothing.
    window.resize(700, 500);
    QTest::qWait(50);
    QCOMPARE(reports.count(), 2);

    test::await(f.container.notifier(localePreferencesProvider).changeLocale(AppLocale::en));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QTRY_COMPARE(reports.count(), 3);
    QCOMPARE(analytics.resolutions.last(), QStringLiteral("700x500"));
}

void AppStateTest::resolutionText_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("fractions are cut") << QSizeF(1280.6, 800.4) << "1280x800";
    QTest::newRow("below one") << QSizeF(0.9, 1.99) << "0x1";
    QTest::newRow("whole") << QSizeF(360, 640) << "360x640";
}

void AppStateTest::resolutionText()
{
    QFETCH(QSizeF, size);
    QTEST(AppState::resolutionText(size), "text");
}

void AppStateTest::themeModeFromTheStore_data()
{
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<QString>("mode");
    QTest::newRow("fresh install") << ""
                                   << "light";
    QTest::newRow("dark") << "dark"
                          << "dark";
    QTest::newRow("black reads as dark") << "black"
                                         << "dark";
    QTest::newRow("system") << "system"
                            << "system";
    QTest::newRow("unknown") << "sepia"
                             << "light";
}

void AppStateTest::themeModeFromTheStore()
{
    QFETCH(QString, stored);
    AppFixture f(nextPath());
    if (!stored.isEmpty())
        QVERIFY(test::await(f.store->setString(QStringLiteral("theme_mode"), stored)));
    AppState state(f.container);
    QTEST(state.themeMode(), "mode");
    QCOMPARE(state.fontFamily(), QGuiApplication::font().family());
}

void AppStateTest::changingTheThemeRebuildsStoresAndReports()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath());
    AppState state(f.container);
    QSignalSpy frames(&state, &AppState::frameChanged);
    auto& theme = f.container.notifier(themePreferencesProvider);
    test::await(theme.changeThemeMode(AppThemeMode::dark));
    QCOMPARE(state.themeMode(), QStringLiteral("dark"));
    QCOMPARE(frames.count(), 1);
    QCOMPARE(f.store->getString(QStringLiteral("theme_mode")), std::optional(QStringLiteral("dark")));
    const auto changes = analytics.named("theme_changed");
    QCOMPARE(changes.size(), 1);
    QCOMPARE(changes[0].parameters, (QVariantMap{{"old_theme", "light"}, {"new_theme", "dark"}}));

    // A failing report leaves the new mode in force and stored.
    analytics.fail = true;
    test::await(theme.changeThemeMode(AppThemeMode::system));
    QCOMPARE(state.themeMode(), QStringLiteral("system"));
    QCOMPARE(f.store->getString(QStringLiteral("theme_mode")), std::optional(QStringLiteral("system")));
}

void AppStateTest::fontAndDirectionFollowTheLocale_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("family"); // empty: the platform's default
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("fa") << AppLocale::fa << "Shabnam" << Qt::RightToLeft;
    QTest::newRow("ar") << AppLocale::ar << "" << Qt::RightToLeft;
    QTest::newRow("en") << AppLocale::en << "" << Qt::LeftToRight;
    QTest::newRow("zhCn") << AppLocale::zhCn << "" << Qt::LeftToRight;
}

// Persian names its own family; Arabic and Persian lay out right to left, and switching back restores the
// platform's family and left to right.
void AppStateTest::fontAndDirectionFollowTheLocale()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, family);
    QFETCH(Qt::LayoutDirection, direction);
    const QString platformFamily = QGuiApplication::font().family();
    AppFixture f(nextPath());
    AppState state(f.container);
    auto& locales = f.container.notifier(localePreferencesProvider);
    for (const AppLocale from : {AppLocale::en, AppLocale::ar}) {
        test::await(locales.changeLocale(from));
        test::await(locales.changeLocale(locale));
        QCOMPARE(state.fontFamily(), family.isEmpty() ? platformFamily : family);
        QCOMPARE(QGuiApplication::layoutDirection(), direction);
    }
    test::await(locales.changeLocale(AppLocale::en));
    QCOMPARE(state.fontFamily(), platformFamily);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

void AppStateTest::paymentCallback_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("tradeNo");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("stopped");
    QTest::newRow("signed out: no request")
        << false << "T1" << 200 << QByteArray(R"({"data":{"status":3}})") << 0 << false;
    QTest::newRow("pending keeps the poller")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":1}})") << 1 << false;
    QTest::newRow("status 2 keeps the poller")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":2}})") << 1 << false;
    QTest::newRow("paid stops the poller")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":3}})") << 1 << true;
    QTest::newRow("status as text") << true << "T1" << 200 << QByteArray(R"({"data":{"status":"3"}})") << 1
                                    << false;
    QTest::newRow("data null") << true << "T1" << 200 << QByteArray(R"({"data":null})") << 1 << false;
    QTest::newRow("refused") << true << "T1" << 500 << QByteArray(R"({"message":"x"})") << 1 << false;
    QTest::newRow("not json") << true << "T1" << 200 << QByteArray("<html>") << 1 << false;
    QTest::newRow("trade number is encoded")
        << true << "a&b#c%" << 200 << QByteArray(R"({"data":{"status":3}})") << 1 << true;
}

void AppStateTest::paymentCallback()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, tradeNo);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    test::TestHttpServer panel;
    test::HttpReplySpec reply = test::HttpReplySpec::withStatus(status);
    reply.body = body;
    panel.setReply(reply);
    HttpService::baseUrl = panel.url(QString());
    AppFixture f(nextPath());
    if (signedIn)
        QVERIFY(test::await(f.secure->write(QStringLiteral("auth_token"), QStringLiteral("tok-1"))));
    AppState state(f.container);
    MonitorPayStatus::startMonitoring(tradeNo);
    MonitorPayStatus::startMonitoring(QStringLiteral("other"));

    test::await(state.paymentCallback(tradeNo));
    QTEST(int(panel.requestCount()), "requests");
    QTEST(!MonitorPayStatus::isMonitoring(tradeNo), "stopped");
    QVERIFY(MonitorPayStatus::isMonitoring(QStringLiteral("other")));
    if (panel.requestCount() > 0) {
        const auto& request = panel.requests().first();
        QCOMPARE(request.header("Authorization"), QByteArray("tok-1"));
        QCOMPARE(request.path, "/api/v1/user/order/detail?trade_no=" + QUrl::toPercentEncoding(tradeNo));
    }
    MonitorPayStatus::forceStopMonitoring(tradeNo);
    MonitorPayStatus::forceStopMonitoring(QStringLiteral("other"));
}

void AppStateTest::backgroundedOncePerHide()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath());
    QQuickWindow window;
    AppState state(f.container);
    state.setWindow(&window);
    window.show();
    QTRY_VERIFY(window.isExposed());
    const auto backgrounded = [&analytics] { return analytics.named("user_backgrounded_app").size(); };
    QCOMPARE(backgrounded(), 0);

    // Focus moving to another window is no pause.
    {
        QQuickWindow other;
        other.show();
        other.requestActivate();
        window.requestActivate();
        QTest::qWait(20);
        QCOMPARE(backgrounded(), 0);
    }

    window.hide();
    QTRY_COMPARE(backgrounded(), 1);
    window.hide();
    window.show();
    QTest::qWait(20);
    QCOMPARE(backgrounded(), 1); // coming back reports nothing

    window.showMinimized();
    QTRY_COMPARE(backgrounded(), 2);
}

void AppStateTest::closedOnceAtQuit()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath());
    {
        AppState state(f.container);
        QVERIFY(PaymentDeepLinkHandler::isInitialized());
        state.dispose();
        QVERIFY(!PaymentDeepLinkHandler::isInitialized());
        state.dispose();
    }
    const auto closed = analytics.named("user_closed_app");
    QCOMPARE(closed.size(), 1);
    QCOMPARE(closed[0].parameters.value("session_duration").toLongLong(), 0);
}

void AppStateTest::keepsTheProfileUpdaterAlive()
{
    AppFixture f(nextPath());
    QVERIFY(!f.container.exists(foregroundProfilesUpdateNotifierProvider));
    {
        AppState state(f.container);
        QVERIFY(f.container.exists(foregroundProfilesUpdateNotifierProvider));
    }
}

void AppStateTest::firstNavigationWaitsForTheSignInDecision()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath(), false);
    f.container.setState(signInDecidedProvider, false);
    AppState state(f.container);
    QSignalSpy ready(&state, &AppState::readyChanged);
    QVERIFY(!state.ready());
    QTest::qWait(50);
    QVERIFY(analytics.pageViews().isEmpty());
    // The decision ends signed in: the first navigation's redirect sees it.
    f.container.setState(authProvider, true);
    f.container.setState(signInDecidedProvider, true);
    QVERIFY(state.ready());
    QCOMPARE(ready.size(), 1);
    QCOMPARE(f.container.read(routerProvider)->location(), QStringLiteral("/"));
}

QTEST_MAIN(AppStateTest)
#include "app_state_test.moc"
