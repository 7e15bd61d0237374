/*
 * Runs AppState against a fixture container and checks what reaches the analytics, the window, the
 * stored preferences and the panel. A test sets up its fakes, servers and stored values before it
 * builds AppState, because construction already reads them, then changes a provider, a window or a
 * link and waits for the effect. Some state is process-wide: the panel address and locale in
 * HttpService, the registry of MonitorPayStatus, the default QLocale and the layout direction. It
 * outlives a single test, so a new test that touches it must set it on entry or put it back.
 */
#include "core/localization/locale_preferences.h"
#include "core/theme/theme_preferences.h"
#include "features/app/router/router_provider.h"
#include "features/app/router/sign_in_decided_provider.h"
#include "features/app/widget/app_state.h"
#include "features/deep_link/notifier/deep_link_notifier.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/order_service.h"
#include "features/panel/service/monitor_pay_status.h"
#include "features/panel/service/payment_deep_link_handler.h"
#include "features/profile/notifier/profiles_update_notifier.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/fake_panel.h"
#include "fixtures/fake_url_scheme_service.h"
#include "fixtures/log_capture.h"
#include "fixtures/test_http_server.h"

#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;
using test::AppFixture;

#include "fixtures/shared_meta_types.h"

// Qt Test runs the private slots in order. A slot ending in _data is no test itself: it fills the
// table for the slot of the same name, which then runs once per row.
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
    void paymentReturnLinks_data();
    void paymentReturnLinks();
    void backgroundedOncePerHide();
    void closedOnceAtQuit();
    void keepsTheProfileUpdaterAlive();
    void firstNavigationWaitsForTheSignInDecision();

private:
    // Shared by all tests of the run and deleted with the test object, so files stay apart only by
    // their names.
    QTemporaryDir m_dir;
    int m_files = 0;
    // The counter goes up before use, giving prefs-1.json, then prefs-2.json. Every call names a
    // new file, so a test that wants to start again on the same preferences must keep the path it
    // got.
    QString nextPath() { return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files)); }
};

// Three starts share one path, while the analytics object outlives them all, so its event count
// runs on from start to start.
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
        // The next start reads this file, so the write must be finished before the fixture goes.
        // Without the flag on disk, the second start would count as a first open again.
        QVERIFY(test::await(f.store->flush()));
    }
    // The loop variable is also the expected total: at start 2 the list holds the event of the
    // first start plus one new one.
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
    // The report may fail after the constructor has returned, so the log is polled. The single
    // build checked next shows that the failure caused no rebuild.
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
    // Stored before AppState is built, so the run begins in English whatever the machine's locale
    // is, and the later switch to zhTw is a real change.
    QVERIFY(test::await(f.store->setString(QStringLiteral("locale"), QStringLiteral("en"))));

    QQuickWindow window;
    window.resize(640, 480);
    AppState state(f.container);
    // Attached before the window is handed over and shown, so the first report cannot slip past
    // the spy.
    QSignalSpy reports(&state, &AppState::resolutionReported);
    state.setWindow(&window);
    QCOMPARE(window.title(), QStringLiteral("Zindle"));
    window.show();
    QTRY_COMPARE(reports.count(), 1);
    QCOMPARE(analytics.resolutions, QStringList{"640x480"});
    QCOMPARE(HttpService::currentLocale, std::optional(AppLocale::en));

    test::await(f.container.notifier(localePreferencesProvider).changeLocale(AppLocale::zhTw));
    QCOMPARE(HttpService::currentLocale, std::optional(AppLocale::zhTw));
    // The header is checked as the server received it, which covers the whole way from the
    // preference to the request. The same locale is written zh-TW in the header and zh_TW by
    // QLocale.
    HttpService http;
    test::await(http.getRequest(QStringLiteral("/api/v1/ping")));
    QCOMPARE(panel.requests().last().header("Accept-Language"), QByteArray("zh-TW"));
    QCOMPARE(QLocale().name(), QStringLiteral("zh_TW"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
    QTRY_COMPARE(reports.count(), 2);
    // One build for the construction and one for the locale change.
    QCOMPARE(state.builds(), 2);

    // A resize alone reports nothing.
    window.resize(700, 500);
    // Gives an unwanted report time to arrive; comparing at once would pass even if one were on
    // its way.
    QTest::qWait(50);
    QCOMPARE(reports.count(), 2);

    test::await(f.container.notifier(localePreferencesProvider).changeLocale(AppLocale::en));
    // translate() returns its source text when no installed translator knows it, so plain "Cancel"
    // shows that the Chinese texts are no longer in use.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    QTRY_COMPARE(reports.count(), 3);
    // The size is taken when the report is made: the earlier resize was silent, yet its 700x500
    // turns up here.
    QCOMPARE(analytics.resolutions.last(), QStringLiteral("700x500"));
}

void AppStateTest::resolutionText_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QString>("text");
    QTest::newRow("fractions are cut") << QSizeF(1280.6, 800.4) << "1280x800";
    // Cutting gives 0x1, where rounding would give 1x2.
    QTest::newRow("below one") << QSizeF(0.9, 1.99) << "0x1";
    QTest::newRow("whole") << QSizeF(360, 640) << "360x640";
}

void AppStateTest::resolutionText()
{
    QFETCH(QSizeF, size);
    // QTEST compares with the named column of the current row, so "text" needs no QFETCH.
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
    // An unrecognised value ends in the same mode as an empty store, rather than in an error.
    QTest::newRow("unknown") << "sepia"
                             << "light";
}

void AppStateTest::themeModeFromTheStore()
{
    QFETCH(QString, stored);
    AppFixture f(nextPath());
    // An empty column leaves the key out of the store altogether instead of storing an empty
    // string.
    if (!stored.isEmpty())
        QVERIFY(test::await(f.store->setString(QStringLiteral("theme_mode"), stored)));
    AppState state(f.container);
    // Read without waiting: the stored mode must be in force as soon as the constructor returns.
    QTEST(state.themeMode(), "mode");
    QCOMPARE(state.fontFamily(), QGuiApplication::font().family());
}

void AppStateTest::changingTheThemeRebuildsStoresAndReports()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath());
    AppState state(f.container);
    // Created after AppState, so it counts only the changes made from here on.
    QSignalSpy frames(&state, &AppState::frameChanged);
    auto& theme = f.container.notifier(themePreferencesProvider);
    test::await(theme.changeThemeMode(AppThemeMode::dark));
    QCOMPARE(state.themeMode(), QStringLiteral("dark"));
    QCOMPARE(frames.count(), 1);
    QCOMPARE(f.store->getString(QStringLiteral("theme_mode")), std::optional(QStringLiteral("dark")));
    const auto changes = analytics.named("theme_changed");
    QCOMPARE(changes.size(), 1);
    // Nothing was stored beforehand, so the old theme is the default, light.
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
    // Read before AppState exists and before any locale change, so it is the platform's own
    // family.
    const QString platformFamily = QGuiApplication::font().family();
    AppFixture f(nextPath());
    AppState state(f.container);
    auto& locales = f.container.notifier(localePreferencesProvider);
    // Each row's locale is entered once from a left-to-right locale and once from a right-to-left
    // one, so a direction or family left over from the previous locale would show. For zhCn the
    // steps are en, zhCn, ar, zhCn.
    for (const AppLocale from : {AppLocale::en, AppLocale::ar}) {
        test::await(locales.changeLocale(from));
        test::await(locales.changeLocale(locale));
        QCOMPARE(state.fontFamily(), family.isEmpty() ? platformFamily : family);
        QCOMPARE(QGuiApplication::layoutDirection(), direction);
    }
    // Besides checking the way back, this leaves the application-wide direction left to right for
    // the tests that follow.
    test::await(locales.changeLocale(AppLocale::en));
    QCOMPARE(state.fontFamily(), platformFamily);
    QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
}

void AppStateTest::paymentCallback_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("tradeNo");
    // The HTTP status of the reply; the order's own status is inside the body.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<bool>>("reports");
    const QList<bool> none;
    const QList<bool> paid{true};
    QTest::newRow("signed out: no request")
        << false << "T1" << 200 << QByteArray(R"({"data":{"status":3}})") << 0 << none;
    QTest::newRow("pending keeps the poller")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":1}})") << 1 << none;
    QTest::newRow("status 2 keeps the poller")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":2}})") << 1 << none;
    QTest::newRow("paid: the poller reports paid once")
        << true << "T1" << 200 << QByteArray(R"({"data":{"status":3}})") << 1 << paid;
    // Only the number 3 ends the poller in these rows; the same digit as a JSON string does not
    // count as paid.
    QTest::newRow("status as text") << true << "T1" << 200 << QByteArray(R"({"data":{"status":"3"}})") << 1
                                    << none;
    QTest::newRow("data null") << true << "T1" << 200 << QByteArray(R"({"data":null})") << 1 << none;
    QTest::newRow("refused") << true << "T1" << 500 << QByteArray(R"({"message":"x"})") << 1 << none;
    QTest::newRow("not json") << true << "T1" << 200 << QByteArray("<html>") << 1 << none;
    // Unencoded, the & would start another query parameter and the # would end the query. The
    // request must carry a%26b%23c%25.
    QTest::newRow("trade number is encoded, paid reports once")
        << true << "a&b#c%" << 200 << QByteArray(R"({"data":{"status":3}})") << 1 << paid;
}

void AppStateTest::paymentCallback()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, tradeNo);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QList<bool>, reports);
    // The pollers' ticks wait for virtual time.
    ScopedVirtualTime time;
    test::TestHttpServer panel;
    test::HttpReplySpec reply = test::HttpReplySpec::withStatus(status);
    reply.body = body;
    panel.setReply(reply);
    HttpService::baseUrl = panel.url(QString());
    AppFixture f(nextPath());
    // The callback takes its token from the secure store; in the signed-out row nothing is written
    // there and no request goes out.
    if (signedIn)
        QVERIFY(test::await(f.secure->write(QStringLiteral("auth_token"), QStringLiteral("tok-1"))));
    AppState state(f.container);
    QList<bool> reported;
    QList<bool> otherReported;
    const auto poller = MonitorPayStatus::monitorOrderStatus(tradeNo, QStringLiteral("tok-1"),
                                                             [&reported](bool paid) { reported << paid; });
    // A second poller for a different order. It has to keep running and stay silent in every row,
    // which shows that the callback ends only the poller of its own trade number.
    const auto other
        = MonitorPayStatus::monitorOrderStatus(QStringLiteral("other"), QStringLiteral("tok-1"),
                                               [&otherReported](bool paid) { otherReported << paid; });

    test::await(state.paymentCallback(tradeNo));
    QTEST(int(panel.requestCount()), "requests");
    QCOMPARE(reported, reports);
    // An empty report list stands for "not paid". In a paid row the poller must have stopped and
    // left the registry; in the others it must be both running and registered.
    QCOMPARE(poller->isRunning(), reports.isEmpty());
    QCOMPARE(MonitorPayStatus::_activeInstances().contains(tradeNo), reports.isEmpty());
    QVERIFY(other->isRunning());
    QCOMPARE(otherReported, QList<bool>{});
    // The signed-out row sends nothing, and first() must not be called on an empty list.
    if (panel.requestCount() > 0) {
        const auto& request = panel.requests().first();
        QCOMPARE(request.header("Authorization"), QByteArray("tok-1"));
        QCOMPARE(request.path, "/api/v1/user/order/detail?trade_no=" + QUrl::toPercentEncoding(tradeNo));
    }
    // The registry is static and the callbacks hold references to this function's lists, so no
    // poller should stay registered for the next row.
    MonitorPayStatus::resetRegistry();
}

// The shop's return link through the link service to the payment channel and the poller of its order.
void AppStateTest::paymentReturnLinks_data()
{
    // When the link arrives: "running" while AppState lives, "before" ahead of its construction,
    // "launch" as the link the application was started with, "after" once it is disposed.
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("signedIn");
    // Here this is the order's status, not an HTTP code: 3 is paid and 0 is unpaid.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("tradeNo");
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<bool>>("reports");
    const QString link = QStringLiteral("zindle://payment/callback?trade_no=T1");
    const QList<bool> none;
    QTest::newRow("paid: the poller reports once and ends")
        << "running" << link << true << 3 << "T1" << 1 << QList<bool>{true};
    QTest::newRow("unpaid: the poller polls on") << "running" << link << true << 0 << "T1" << 1 << none;
    QTest::newRow("signed out: no request") << "running" << link << false << 3 << "T1" << 0 << none;
    // The link's T%26x has to be decoded to T&x, the name under which the poller is registered.
    QTest::newRow("percent-encoded trade number")
        << "running"
        << "zindle://payment/callback?trade_no=T%26x" << true << 3 << "T&x" << 1 << QList<bool>{true};
    // T1 still names the poller in the rows without a usable trade number or path; it must be left
    // running.
    QTest::newRow("no trade number") << "running"
                                     << "zindle://payment/callback" << true << 3 << "T1" << 0 << none;
    QTest::newRow("an empty trade number")
        << "running"
        << "zindle://payment/callback?trade_no=" << true << 3 << "T1" << 0 << none;
    QTest::newRow("another path") << "running"
                                  << "zindle://payment/done?trade_no=T1" << true << 3 << "T1" << 0 << none;
    // In this row and the two below, no live AppState receives the link. It is dropped, not kept
    // for later: no request is made and the poller goes on.
    QTest::newRow("before the root view") << "before" << link << true << 3 << "T1" << 0 << none;
    QTest::newRow("as the launch link") << "launch" << link << true << 3 << "T1" << 0 << none;
    QTest::newRow("after the root view") << "after" << link << true << 3 << "T1" << 0 << none;
}

void AppStateTest::paymentReturnLinks()
{
    QFETCH(QString, when);
    QFETCH(QString, link);
    QFETCH(bool, signedIn);
    QFETCH(int, status);
    QFETCH(QString, tradeNo);
    QFETCH(int, requests);
    QFETCH(QList<bool>, reports);
    ScopedVirtualTime time;
    test::LogCapture log;
    test::FakePanel panel;
    // The root view's request finds the row's status; the poller's own requests find the order unpaid.
    panel.addRoute("GET", OrderService::detailPath, [status](const test::PanelRequest& request) {
        // The token tells the two askers apart: AppState sends tok-1 and the poller sends poll-1.
        // As the poller never sees a paid order itself, a report of paid can only come from the
        // link.
        const int shown = request.header("Authorization") == "tok-1" ? status : 0;
        return test::PanelAnswer::data(nlohmann::ordered_json{{"status", shown}});
    });
    HttpService::baseUrl = panel.baseUrl();
    auto links = std::make_shared<test::FakeUrlSchemeService>();
    // Has to be in place before the notifier is built below.
    if (when == u"launch")
        links->setInitialLink(link);
    AppFixture f(
        nextPath(), signedIn,
        {overrideWith(urlSchemeServiceProvider, std::shared_ptr<platform::UrlSchemeService>(links))});
    if (signedIn)
        QVERIFY(test::await(f.secure->write(QStringLiteral("auth_token"), QStringLiteral("tok-1"))));
    QList<bool> reported;
    const auto poller = MonitorPayStatus::monitorOrderStatus(tradeNo, QStringLiteral("poll-1"),
                                                             [&reported](bool paid) { reported << paid; });
    // Awaiting the future builds the notifier, so it is there before any link is delivered. In the
    // "launch" row it also shows that a payment link does not become the initial profile link.
    QCOMPARE(test::await(f.container.future(deepLinkNotifierProvider)), std::optional<ProfileLink>());
    if (when == u"before")
        links->deliver(link);
    auto state = std::make_unique<AppState>(f.container);
    // The object stays allocated but disposed, so the link delivered next meets an AppState that
    // has already let go.
    if (when == u"after")
        state->dispose();
    if (when == u"running" || when == u"after")
        links->deliver(link);

    // Counts the requests of both askers. Until the virtual clock moves, only those of AppState
    // can be among them.
    const auto detailRequests = [&panel] { return panel.countOf("GET", OrderService::detailPath); };
    QTRY_COMPARE(detailRequests(), requests);
    QTRY_COMPARE(reported.size(), reports.size());
    // The polled checks above pass at once for rows that expect nothing. This wait and the second
    // comparison catch a request or report that comes late or twice.
    QTest::qWait(50);
    QCOMPARE(detailRequests(), requests);
    QCOMPARE(reported, reports);
    QCOMPARE(poller->isRunning(), reports.isEmpty());
    QCOMPARE(MonitorPayStatus::_activeInstances().contains(tradeNo), reports.isEmpty());
    // Never a profile link.
    QCOMPARE(f.container.read(deepLinkNotifierProvider).requireValue(), std::optional<ProfileLink>());
    QVERIFY(log.lines().filter(QStringLiteral("link was not valid")).isEmpty());
    // Payment links are logged with everything after the host masked, so the trade number stays
    // out of the log.
    for (const QString& line : log.lines())
        if (line.startsWith(QStringLiteral("DeepLinkNotifier Debug: payment")))
            QVERIFY2(line.endsWith(QStringLiteral("[zindle://payment/***]")), qPrintable(line));

    // A poller still running asks the panel at its next tick; one that reported never again.
    const int before = detailRequests();
    // One tick in virtual time. The unpaid row goes from 1 request to 2 and the signed-out row
    // from 0 to 1, while a paid row stays at 1.
    time.timers.advance(MonitorPayStatus::interval);
    if (reports.isEmpty())
        QTRY_COMPARE(detailRequests(), before + 1);
    QTest::qWait(50);
    QCOMPARE(detailRequests(), before + (reports.isEmpty() ? 1 : 0));
    // The poller's own request was answered with status 0, so the tick adds no report.
    QCOMPARE(reported, reports);
    MonitorPayStatus::resetRegistry();
    // The static base address still points at this row's panel, which ends with the function.
    HttpService::reset();
}

void AppStateTest::backgroundedOncePerHide()
{
    test::FakeAnalytics analytics;
    AppFixture f(nextPath());
    QQuickWindow window;
    AppState state(f.container);
    state.setWindow(&window);
    window.show();
    // The window must really be on screen first, so that the hide below is a true change of
    // visibility.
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
    // Hiding a hidden window is no new pause, so the count stays at 1 here.
    window.hide();
    window.show();
    QTest::qWait(20);
    QCOMPARE(backgrounded(), 1); // coming back reports nothing

    // Minimising counts as going to the background just as hiding does.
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
        // Disposing also takes down the payment link handler. The second call and the destructor
        // at the end of the block must not send the closing event again.
        state.dispose();
        QVERIFY(!PaymentDeepLinkHandler::isInitialized());
        state.dispose();
    }
    const auto closed = analytics.named("user_closed_app");
    QCOMPARE(closed.size(), 1);
    // The session lasts only moments, so its duration comes out as 0.
    QCOMPARE(closed[0].parameters.value("session_duration").toLongLong(), 0);
}

void AppStateTest::keepsTheProfileUpdaterAlive()
{
    AppFixture f(nextPath());
    // Shows that the fixture does not create the updater by itself, so its existence below is owed
    // to AppState.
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
    // Set before construction, so that AppState starts with the decision still open.
    f.container.setState(signInDecidedProvider, false);
    AppState state(f.container);
    QSignalSpy ready(&state, &AppState::readyChanged);
    QVERIFY(!state.ready());
    // Leaves time for an early navigation, which would show up as a page view.
    QTest::qWait(50);
    QVERIFY(analytics.pageViews().isEmpty());
    // The decision ends signed in: the first navigation's redirect sees it.
    f.container.setState(authProvider, true);
    // Has to come after the sign-in state: this is what releases the first navigation, and in the
    // reverse order its redirect would still see a signed-out user.
    f.container.setState(signInDecidedProvider, true);
    // No waiting here: ready must change within the setState call itself, and just once.
    QVERIFY(state.ready());
    QCOMPARE(ready.size(), 1);
    QCOMPARE(f.container.read(routerProvider)->location(), QStringLiteral("/"));
}

// Supplies main() with the application object that the windows and fonts need. The moc include has
// to follow, as the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AppStateTest)
#include "app_state_test.moc"
