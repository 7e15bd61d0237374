/*
 * Runs the analytics service against a fake panel and a recording hosted client, then compares
 * what each of the two received. A test adjusts the bed's sources or plants data first, calls
 * initialize(), hands the tasks returned by the log calls to finish(), and reads the panel's
 * requests, the hosted calls or the cached rows. Sources have to be changed before the service is
 * made, because start() passes them to its constructor. Most tests run in virtual time, so retry
 * waits pass without real delay, while the panel's traffic still goes over loopback.
 */
#include "analytics_test_bed.h"
#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "fixtures/log_capture.h"
#include "platform/device_info/device_info.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>
#include <functional>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

using Call = std::function<QCoro::Task<>(AnalyticsService&)>;

const QString trackPath = QStringLiteral("/api/v1/analytics/track");

// Turns parameters into text so that a comparison covers key order and number form as well as
// values: 10 and 10.0 differ here. An absent value becomes "none", which keeps it apart from an
// empty object, "{}".
QString dump(const std::optional<Json>& value)
{
    return value ? QString::fromStdString(value->dump()) : QStringLiteral("none");
}

// Throws when the key is missing or its value is not a string, so null never passes for empty
// text.
QString textOf(const Json& record, const char* key)
{
    return QString::fromStdString(record.at(key).get<std::string>());
}

// The message is taken by value: the coroutine's frame needs its own copy, since a reference to
// the caller's temporary could dangle once the coroutine has suspended.
QCoro::Task<> failLater(QString message)
{
    co_await nextTurn();
    throw std::runtime_error(message.toStdString());
}

} // namespace

// Needed for Call to serve as a column type in addColumn and QFETCH. The macro specializes a Qt
// template, so it has to stand outside the namespace, and before the type's first use as a test
// column.
Q_DECLARE_METATYPE(Call)
#include "fixtures/shared_meta_types.h"

// The event service: its catalogue, its two sinks, the context of each event, and what no event may carry.
class AnalyticsServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnalyticsTestBed> bed;

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so rows share
    // no service, cache or recorded calls.
    void init() { bed = std::make_unique<AnalyticsTestBed>(); }
    // Destroys the bed before the next one is built. Without this, the assignment in init() would
    // construct the new bed first and only then run the old bed's destructor, which clears the
    // global service instance.
    void cleanup() { bed.reset(); }

    // Each row holds a call, the event name it must produce, and the parameters expected at each
    // sink. The sinks differ in two ways: booleans reach the hosted one as 1 or 0, and an event
    // without parameters is "{}" at the panel but may be "none" at the hosted one.
    void catalogue_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("atPanel");
        QTest::addColumn<QString>("atHosted");

        // clang-format off
        QTest::newRow("user_opened_app") << Call([](AnalyticsService& a) { return a.logAppOpened(true); })
            << "user_opened_app" << R"({"is_first_open":true})" << R"({"is_first_open":1})";
        // Without parameters the panel still gets an empty object, while the hosted call gets no
        // parameters at all.
        QTest::newRow("user_backgrounded_app") << Call([](AnalyticsService& a) { return a.logAppBackgrounded(); })
            << "user_backgrounded_app" << "{}" << "none";
        QTest::newRow("user_closed_app") << Call([](AnalyticsService& a) { return a.logAppClosed(3600); })
            << "user_closed_app" << R"({"session_duration":3600})" << R"({"session_duration":3600})";
        QTest::newRow("language_changed")
            << Call([](AnalyticsService& a) { return a.logLanguageChanged("en", "zh"); })
            << "language_changed" << R"({"old_language":"en","new_language":"zh"})"
            << R"({"old_language":"en","new_language":"zh"})";
        // The new theme is the first argument, the reverse of logLanguageChanged: ("dark",
        // "light") gives old "light" and new "dark".
        QTest::newRow("theme_changed") << Call([](AnalyticsService& a) { return a.logThemeChanged("dark", "light"); })
            << "theme_changed" << R"({"old_theme":"light","new_theme":"dark"})"
            << R"({"old_theme":"light","new_theme":"dark"})";
        QTest::newRow("page_viewed") << Call([](AnalyticsService& a) { return a.logPageViewed("Home", "Home"); })
            << "page_viewed" << R"({"page_path":"Home","page_name":"Home"})"
            << R"({"page_path":"Home","page_name":"Home"})";
        QTest::newRow("vpn_connect_attempt")
            << Call([](AnalyticsService& a) { return a.logVpnConnectAttempt("Tokyo"); })
            << "vpn_connect_attempt" << R"({"server_location":"Tokyo"})" << R"({"server_location":"Tokyo"})";
        // Here the hosted call carries an empty object, unlike vpn_disconnect, whose hosted call
        // carries none.
        QTest::newRow("vpn_connect_success") << Call([](AnalyticsService& a) { return a.logVpnConnectSuccess(); })
            << "vpn_connect_success" << "{}" << "{}";
        QTest::newRow("vpn_disconnect") << Call([](AnalyticsService& a) { return a.logVpnDisconnect(); })
            << "vpn_disconnect" << "{}" << "none";
        // The call takes the reason first, but the record puts the location first; the text
        // comparison pins that order.
        QTest::newRow("vpn_connect_failure")
            << Call([](AnalyticsService& a) { return a.logVpnConnectFailure("refused", "Tokyo"); })
            << "vpn_connect_failure" << R"({"server_location":"Tokyo","error_reason":"refused"})"
            << R"({"server_location":"Tokyo","error_reason":"refused"})";
        // Takes the new server first, as logThemeChanged does: ("b", "a") means a change from a to
        // b.
        QTest::newRow("server_changed") << Call([](AnalyticsService& a) { return a.logServerChanged("b", "a"); })
            << "server_changed" << R"({"old_server":"a","new_server":"b"})" << R"({"old_server":"a","new_server":"b"})";
        QTest::newRow("subscription_imported")
            << Call([](AnalyticsService& a) { return a.logSubscriptionImported("p-1"); })
            << "subscription_imported" << R"({"subscription_id":"p-1"})" << R"({"subscription_id":"p-1"})";
        QTest::newRow("config_imported") << Call([](AnalyticsService& a) { return a.logConfigImported("url"); })
            << "config_imported" << R"({"config_type":"url"})" << R"({"config_type":"url"})";
        // The caller passes nothing; the service itself fills in "subscription".
        QTest::newRow("config_exported") << Call([](AnalyticsService& a) { return a.logConfigExported(); })
            << "config_exported" << R"({"config_type":"subscription"})" << R"({"config_type":"subscription"})";
        // The method is fixed by the service, for login and sign-up alike.
        QTest::newRow("login") << Call([](AnalyticsService& a) { return a.logLogin(); })
            << "login" << R"({"method":"email"})" << R"({"method":"email"})";
        QTest::newRow("sign_up") << Call([](AnalyticsService& a) { return a.logSignUp(); })
            << "sign_up" << R"({"method":"email"})" << R"({"method":"email"})";
        QTest::newRow("invite_code_used") << Call([](AnalyticsService& a) { return a.logInviteCodeUsed("INV-7"); })
            << "invite_code_used" << R"({"invite_code":"INV-7"})" << R"({"invite_code":"INV-7"})";
        QTest::newRow("password_reset") << Call([](AnalyticsService& a) { return a.logPasswordReset(); })
            << "password_reset" << "{}" << "none";
        QTest::newRow("invite_link_copied") << Call([](AnalyticsService& a) { return a.logInviteLinkCopied(); })
            << "invite_link_copied" << "{}" << "{}";
        // The currency is not an argument. It comes from the currencyCode source, which gives USD
        // in a fresh bed and is replaced in checkoutAndPurchaseCarryThePanelsCurrency.
        QTest::newRow("begin_checkout")
            << Call([](AnalyticsService& a) { return a.logBeginCheckout("T-1", "month", 9.5); })
            << "begin_checkout" << R"({"item_id":"T-1","item_name":"month","currency":"USD","value":9.5})"
            << R"({"item_id":"T-1","item_name":"month","currency":"USD","value":9.5})";
        QTest::newRow("add_payment_info")
            << Call([](AnalyticsService& a) { return a.logAddPaymentInfo("T-1", "month", "alipay"); })
            << "add_payment_info" << R"({"payment_type":"alipay","item_id":"T-1","item_name":"month"})"
            << R"({"payment_type":"alipay","item_id":"T-1","item_name":"month"})";
        // The whole number 10 must arrive as 10.0, so the amount is kept as a floating-point value
        // even when it has no fraction.
        QTest::newRow("purchase")
            << Call([](AnalyticsService& a) { return a.logPurchase("T-1", "T-1", "month", 10, "online_payment"); })
            << "purchase"
            << R"({"transaction_id":"T-1","item_id":"T-1","item_name":"month","currency":"USD","value":10.0,"payment_method":"online_payment"})"
            << R"({"transaction_id":"T-1","item_id":"T-1","item_name":"month","currency":"USD","value":10.0,"payment_method":"online_payment"})";
        // Code and message come first in the call but last in the record, after the item's id and
        // name.
        QTest::newRow("purchase_failed")
            << Call([](AnalyticsService& a) { return a.logPurchaseFailed("cancelled", "gave up", "w", "WebView"); })
            << "purchase_failed" << R"({"item_id":"w","item_name":"WebView","error_code":"cancelled","error_message":"gave up"})"
            << R"({"item_id":"w","item_name":"WebView","error_code":"cancelled","error_message":"gave up"})";
        QTest::newRow("purchase_cancelled")
            << Call([](AnalyticsService& a) { return a.logPurchaseCancelled("w", "WebView"); })
            << "purchase_cancelled" << R"({"item_id":"w","item_name":"WebView"})" << R"({"item_id":"w","item_name":"WebView"})";
        // With no stack the key is left out entirely, rather than sent as null.
        QTest::newRow("crash without a stack")
            << Call([](AnalyticsService& a) { return a.logCrash("boom", std::nullopt); })
            << "crash" << R"({"crash_reason":"boom"})" << R"({"crash_reason":"boom"})";
        QTest::newRow("crash with a stack")
            << Call([](AnalyticsService& a) { return a.logCrash("boom", QStringLiteral("#0 main")); })
            << "crash" << R"({"crash_reason":"boom","stack_trace":"#0 main"})"
            << R"({"crash_reason":"boom","stack_trace":"#0 main"})";
        // The conversion of booleans for the hosted sink goes into nested objects: z becomes 0 and
        // a.on becomes 1. Keeping "z" ahead of "a" shows that the caller's key order is not
        // sorted.
        QTest::newRow("an event of the caller's own, nested")
            << Call([](AnalyticsService& a) { return a.logEvent("custom", Json{{"z", false}, {"a", {{"on", true}}}}); })
            << "custom" << R"({"z":false,"a":{"on":true}})" << R"({"z":0,"a":{"on":1}})";
        // clang-format on
    }
    // Sends one event through both sinks of a fresh service and checks that each got it exactly
    // once, under the same name, with its own form of the parameters.
    void catalogue()
    {
        QFETCH(Call, call);
        QFETCH(QString, name);
        QFETCH(QString, atPanel);
        QFETCH(QString, atHosted);
        AnalyticsService& service = bed->initialize();

        bed->finish(call(service));

        // The count is checked first because a failed QCOMPARE leaves the function, which keeps
        // the index below from reaching into an empty list.
        QCOMPARE(bed->hosted.calls.size(), 1);
        QCOMPARE(bed->hosted.calls[0].name, name);
        QCOMPARE(dump(bed->hosted.calls[0].parameters), atHosted);
        const QList<Json> events = bed->events();
        QCOMPARE(events.size(), 1);
        QCOMPARE(textOf(events[0], "event_name"), name);
        QCOMPARE(dump(events[0].at("parameters")), atPanel);
    }

    // Logs two events with a locale change between them, to tell values fixed for the session from
    // those taken anew for each event.
    void theEventRecordCarriesTheContext()
    {
        AnalyticsService& service = bed->initialize();
        service.setScreenResolution(QStringLiteral("868x668"));
        service.setUserId(QStringLiteral("user-uuid"));
        bed->finish(service.logLogin());
        service.setCurrentLocale(QStringLiteral("zh"));
        bed->finish(service.logSignUp());

        const QList<Json> events = bed->events();
        QCOMPARE(events.size(), 2);
        QStringList keys;
        for (const auto& [key, value] : events[0].items())
            keys << QString::fromStdString(key);
        // Compares the whole list, so an added, missing or moved key fails the test.
        QCOMPARE(keys,
                 (QStringList{"event_id", "event_name", "parameters", "timestamp", "device_id", "platform",
                              "app_version", "build_number", "user_id", "session_id", "locale", "os_version",
                              "device_model", "screen_resolution", "is_vpn_connected"}));
        // The fixed 4 is the version digit of a random UUID, and [89ab] holds its variant bits.
        const QRegularExpression uuid4(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QVERIFY(uuid4.match(textOf(events[0], "event_id")).hasMatch());
        QVERIFY(uuid4.match(textOf(events[0], "session_id")).hasMatch());
        // Every event needs an id of its own, while both events of this run share one session id.
        QVERIFY(textOf(events[0], "event_id") != textOf(events[1], "event_id"));
        QCOMPARE(textOf(events[0], "session_id"), textOf(events[1], "session_id"));
        // UTC with exactly three digits of milliseconds and a closing Z.
        QVERIFY(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
                    .match(textOf(events[0], "timestamp"))
                    .hasMatch());
        QCOMPARE(textOf(events[0], "device_id"), QStringLiteral("device-1"));
        QCOMPARE(textOf(events[0], "platform"), QStringLiteral("linux"));
        QCOMPARE(textOf(events[0], "app_version"), QStringLiteral(ZINDLE_VERSION));
        QCOMPARE(textOf(events[0], "build_number"), QStringLiteral(ZINDLE_BUILD_NUMBER));
        QCOMPARE(textOf(events[0], "user_id"), QStringLiteral("user-uuid"));
        QCOMPARE(textOf(events[0], "os_version"), QSysInfo::prettyProductName());
        // The model depends on the machine that runs the test, so only its type can be checked;
        // null is valid where none is known.
        QVERIFY(events[0].at("device_model").is_null() || events[0].at("device_model").is_string());
        QCOMPARE(textOf(events[0], "screen_resolution"), QStringLiteral("868x668"));
        // Comparing with a JSON boolean also fixes the type: a 0 or a null would not be equal.
        QVERIFY(events[0].at("is_vpn_connected") == Json(false));
        // A locale not changed in this run is reported as "en", whatever was stored.
        QCOMPARE(textOf(events[0], "locale"), QStringLiteral("en"));
        // The first event keeps "en" although the locale changed before it was read back here,
        // since its record was sent before the change.
        QCOMPARE(textOf(events[1], "locale"), QStringLiteral("zh"));
    }

    // The line end is trimmed from the name, and both a blank file and a missing one give no
    // model.
    void theDeviceModelIsTheFirmwaresProductName_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("productName");
        QTest::addColumn<std::optional<QString>>("model");
        QTest::newRow("a product name") << std::optional<QByteArray>("ThinkPad X1 Carbon Gen 9\n")
                                        << std::optional<QString>("ThinkPad X1 Carbon Gen 9");
        QTest::newRow("blank") << std::optional<QByteArray>(" \n") << std::optional<QString>();
        QTest::newRow("no firmware information") << std::optional<QByteArray>() << std::optional<QString>();
    }
    // A temporary folder takes the place of the firmware's, so the result does not depend on the
    // machine.
    void theDeviceModelIsTheFirmwaresProductName()
    {
        QFETCH(std::optional<QByteArray>, productName);
        QFETCH(std::optional<QString>, model);
        QTemporaryDir dmi;
        if (productName) {
            // The file object lives only in this block: leaving it closes the file and writes out
            // its buffer before model() reads the folder.
            QFile file(dmi.filePath(QStringLiteral("product_name")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(*productName);
        }
        QCOMPARE(platform::DeviceInfo::model(dmi.path()), model);
    }

    // A QCoro task starts running at the call, before the flag changes. The service must therefore
    // read the flag after its first suspension; if it read it at the call, the two events would
    // report false and true instead of true and false.
    void connectionEventsReportTheStateTheNotifierSetsRightAfter()
    {
        AnalyticsService& service = bed->initialize();
        // As the connection notifier does: start the event, then mark the state.
        auto success = service.logVpnConnectSuccess();
        service.isVpnConnected = true;
        // A task can only be moved, and finish() takes over its ownership.
        bed->finish(std::move(success));
        auto disconnect = service.logVpnDisconnect();
        service.isVpnConnected = false;
        bed->finish(std::move(disconnect));

        const QList<Json> events = bed->events();
        QCOMPARE(events.size(), 2);
        QVERIFY(events[0].at("is_vpn_connected") == Json(true));
        QVERIFY(events[1].at("is_vpn_connected") == Json(false));
    }

    // The rows switch each sink on and off by itself, then let the hosted one fail while both are
    // on.
    void sinks_data()
    {
        QTest::addColumn<bool>("hostedStarted");
        QTest::addColumn<bool>("deviceKnown");
        QTest::addColumn<bool>("hostedFails");
        QTest::addColumn<int>("hostedCalls");
        QTest::addColumn<int>("panelEvents");

        QTest::newRow("both on") << true << true << false << 1 << 1;
        QTest::newRow("hosted only: the device is unknown") << true << false << false << 1 << 0;
        QTest::newRow("panel only: the hosted core did not start") << false << true << false << 0 << 1;
        QTest::newRow("a failing hosted call does not keep the panel from the event")
            << true << true << true << 1 << 1;
        QTest::newRow("both off: nothing is called") << false << false << false << 0 << 0;
    }
    void sinks()
    {
        QFETCH(bool, hostedStarted);
        QFETCH(bool, deviceKnown);
        QFETCH(bool, hostedFails);
        QFETCH(int, hostedCalls);
        QFETCH(int, panelEvents);
        // Has to come before initialize(), which makes the service from these sources.
        if (!deviceKnown)
            bed->sources.deviceId = [] { return unknownDeviceId(); };
        bed->hosted.fail = hostedFails;
        AnalyticsService& service = bed->initialize(hostedStarted);
        QCOMPARE(service.hostedSinkOn(), hostedStarted);
        QCOMPARE(service.backendSinkOn(), deviceKnown);

        bed->finish(service.logLogin());

        QCOMPARE(bed->hosted.calls.size(), hostedCalls);
        QCOMPARE(bed->events().size(), panelEvents);
        // Nothing may wait in the cache in any row: an event for a sink that is off is not kept
        // for later. A cache file that was never made also counts as 0.
        QCOMPARE(bed->cachedCount(), 0);
    }

    // No event is logged here: the start-up alone must send the two planted rows, in a single
    // batch, although new events cannot go to the panel without a device id.
    void withoutTheDeviceEarlierCachedEventsAreStillDelivered()
    {
        bed->plantRows({0, 0});
        bed->sources.deviceId = [] { return unknownDeviceId(); };
        bed->initialize();
        QCOMPARE(bed->batches().size(), 1);
        QCOMPARE(bed->cachedCount(), 0);
    }

    // Calls made between construction and initialize() leave no trace: the event is neither queued
    // nor cached, and the token is not remembered.
    void eventsBeforeInitializeAreDropped()
    {
        AnalyticsService& service = bed->start();
        bed->finish(service.logLogin());
        service.setUserToken(QStringLiteral("too-early-token"));
        // Initializes the service already made by start() rather than a new one, so anything it
        // had kept would show up now.
        bed->initialize();
        QVERIFY(bed->hosted.calls.isEmpty());
        QCOMPARE(bed->panel.requests().size(), 0);
        bed->finish(service.logLogin());
        QCOMPARE(bed->events().size(), 1);
        // The last request belongs to the second login, the one sent after initialization; it
        // would carry the early token if that had been stored.
        QVERIFY(!bed->panel.requests().back().hasHeader("Authorization"));
    }

    void authorizationOnlyAfterTheTokenIsSet()
    {
        AnalyticsService& service = bed->initialize();
        bed->finish(service.logLogin());
        service.setUserToken(QStringLiteral("auth-1"));
        bed->finish(service.logLogin());
        const auto& requests = bed->panel.requests();
        QCOMPARE(requests.size(), 2);
        QVERIFY(!requests[0].hasHeader("Authorization"));
        // The header's value is the token as given, with no scheme in front.
        QCOMPARE(requests[1].header("Authorization"), QByteArray("auth-1"));
    }

    void aRefusedEventIsCachedAndSentWithTheNextPass()
    {
        AnalyticsService& service = bed->initialize();
        // Only the single-event path is scripted to refuse; the later pass uses the batch path and
        // is not affected.
        bed->panel.script("POST", trackPath, PanelAnswer::refusal(403, QStringLiteral("no")));
        bed->finish(service.logPageViewed(QStringLiteral("Home"), QStringLiteral("Home")));
        // The count after the colon is 0: the refused first delivery is not counted as a retry.
        QCOMPARE(bed->cachedRows(), QStringList{"page_viewed:0"});
        // Moves virtual time far enough for a periodic retry pass to start.
        bed->env.time->advance(300s);
        // The pass runs on its own, with no task here to finish, so its effects are polled for:
        // first the batch at the panel, then the row's removal.
        QTRY_COMPARE(bed->batches().size(), 1);
        QTRY_COMPARE(bed->cachedCount(), 0);
    }

    // Puts known secrets into events by several routes, then searches everything that left the
    // service or was stored: request bodies and headers, hosted calls, the cache file and the log.
    void noEventCarriesASecret()
    {
        const QString panelToken = QStringLiteral("panel-token-7f3a9c");
        const QString password = QStringLiteral("hunter2-and-more");
        const QString warpKey = QStringLiteral("warp-licence-0xBEEF");
        const QString analyticsToken = QStringLiteral("analytics-auth-55aa");
        bed->secretBackend->values.insert(QStringLiteral("auth_token"), panelToken);
        bed->secretBackend->values.insert(QStringLiteral("saved_password"), password);
        bed->secretBackend->values.insert(SecureStore::appSecretKeys().constLast(), warpKey);
        bed->secretBackend->values.insert(QStringLiteral("token"),
                                          QStringLiteral("T-1")); // too short to hide
        // Loads the planted values into the secure store before the service is started and events
        // are logged.
        await(bed->secure->load());
        const QString subscription
            = QStringLiteral("https://sub.example.com:8443/api/v1/client/subscribe?token=SUBTOKEN9931");
        const QStringList secrets{panelToken,
                                  password,
                                  warpKey,
                                  analyticsToken,
                                  QStringLiteral("SUBTOKEN9931"),
                                  QStringLiteral("api/v1/client/subscribe")};

        // Starts before the service does, so that log lines from its start-up are searched too.
        LogCapture capture;
        AnalyticsService& service = bed->initialize();
        service.setUserToken(analyticsToken);
        // Delivered, then refused (cached) the second time round.
        for (bool refuse : {false, true}) {
            // One refusal for each of the round's three events, so all three end up in the cache,
            // which the count after the loop confirms.
            if (refuse)
                for (int i = 0; i < 3; ++i)
                    bed->panel.script("POST", trackPath, PanelAnswer::refusal(400, QStringLiteral("no")));
            bed->finish(service.logCrash(QStringLiteral("bad reply for %1 with %2").arg(panelToken, password),
                                         QStringLiteral("#0 fetch(%1)").arg(subscription)));
            bed->finish(service.logVpnConnectFailure(
                QStringLiteral("core refused: key %1, auth %2, T-1").arg(warpKey, analyticsToken),
                subscription));
            bed->finish(
                service.logEvent(QStringLiteral("nested"),
                                 Json{{"list", {password.toStdString(), subscription.toStdString()}}}));
        }
        QCOMPARE(bed->cachedCount(), 3);

        QStringList seen;
        for (const PanelRequest& r : bed->panel.requests()) {
            seen << QString::fromUtf8(r.body);
            // The Authorization header is left out because it carries the analytics token by
            // design; every other header is searched.
            for (const auto& [name, value] : r.headers)
                if (name.compare("Authorization", Qt::CaseInsensitive) != 0)
                    seen << QString::fromUtf8(value);
        }
        for (const auto& call : bed->hosted.calls)
            seen << call.name << dump(call.parameters);
        // Searches the raw file rather than queried columns, so a secret is found wherever it was
        // written. Latin-1 maps every byte to one character, so no byte is lost in decoding.
        QFile file(bed->cacheFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        seen << QString::fromLatin1(file.readAll());
        for (const LogRecord& r : capture.records())
            seen << r.message << r.error.value_or(QString()) << r.stackTrace.value_or(QString());
        // The line break between the pieces stops the end of one and the start of the next from
        // forming a false match.
        const QString all = seen.join(u'\n');
        for (const QString& secret : secrets)
            QVERIFY2(!all.contains(secret), qPrintable(secret));
        // What stays: the address's origin, the short value and everything else of the texts.
        const Json crash = bed->events().value(0).at("parameters");
        QCOMPARE(QString::fromStdString(crash.at("crash_reason").get<std::string>()),
                 QStringLiteral("bad reply for *** with ***"));
        // The mask replaces everything after the origin up to the end of the unbroken text, so the
        // closing parenthesis of the frame goes with it.
        QCOMPARE(QString::fromStdString(crash.at("stack_trace").get<std::string>()),
                 QStringLiteral("#0 fetch"
                                "(https://sub.example.com:8443/***"));
        QVERIFY(all.contains(QLatin1String("core refused: key ***, auth ***, T-1")));
    }

    // Replaces the currency source before the service is made and expects both money events to
    // follow it, not a built-in USD.
    void checkoutAndPurchaseCarryThePanelsCurrency()
    {
        bed->sources.currencyCode = [] { return QStringLiteral("EUR"); };
        AnalyticsService& service = bed->initialize();
        bed->finish(service.logBeginCheckout(QStringLiteral("T-9"), QStringLiteral("year"), 99.0));
        bed->finish(service.logPurchase(QStringLiteral("T-9"), QStringLiteral("T-9"), QStringLiteral("year"),
                                        99.0, QStringLiteral("online_payment")));
        const QList<Json> events = bed->events();
        QCOMPARE(events.size(), 2);
        QCOMPARE(textOf(events[0].at("parameters"), "currency"), QStringLiteral("EUR"));
        QCOMPARE(textOf(events[1].at("parameters"), "currency"), QStringLiteral("EUR"));
    }

    // Checks that an error nobody awaits becomes one crash event, and that an error raised while
    // this event is being delivered does not start another, which could otherwise repeat without
    // end.
    void anUncaughtErrorAfterStartUpSendsOneCrashEvent()
    {
        AnalyticsService& service = bed->initialize();
        // Makes this service the global instance for the handlers installed next; the bed's
        // destructor clears it again.
        AnalyticsService::setInstance(&service);
        installGlobalErrorHandlers();
        // The crash event's own delivery runs into another error: it sends nothing more.
        bed->hosted.onCall = [](const RecordingHostedAnalytics::Call& call) {
            if (call.name == QLatin1String("crash"))
                reportUncaughtError(
                    {std::make_exception_ptr(std::runtime_error("delivery broke")), std::nullopt});
        };
        LogCapture capture;

        // Nothing awaits this task, so its exception can only end up with the uncaught-error
        // handler.
        detached(failLater(QStringLiteral("lost reply")));
        QTRY_COMPARE(bed->events().size(), 1);
        // Gives a wrongly sent second event time to arrive; checking at once could pass before it
        // did.
        settleEvents();
        QTest::qWait(50);

        // Removes the handler before the final checks, since a failed QCOMPARE would return at
        // once and skip this line.
        setUncaughtErrorHandler({});
        QCOMPARE(bed->events().size(), 1);
        QCOMPARE(textOf(bed->events()[0], "event_name"), QStringLiteral("crash"));
        QCOMPARE(textOf(bed->events()[0].at("parameters"), "crash_reason"), QStringLiteral("lost reply"));
        // The hosted sink must have seen one crash call as well, even though the second error was
        // raised inside it.
        QCOMPARE(bed->hosted.named(QStringLiteral("crash")).size(), 1);
    }
};

// Provides an event loop without a GUI, so the test needs no display. The include after it
// supplies the code moc generates for a Q_OBJECT class declared in a source file.
QTEST_GUILESS_MAIN(AnalyticsServiceTest)
#include "analytics_service_test.moc"
