/*
 * Drives the update notifier against a fake panel server and a clock that the tests move by hand.
 * A check reads the subscription token from the secure store, asks the panel for its version data
 * and compares the answer with the fixed local version 1.2.0; the result is returned and also kept
 * as the notifier's state. Unforced checks pass two more gates: a five-minute window since the
 * last check, and a stored record of a postponed release. init() builds the whole setup anew for
 * each test and each data row, so neither window nor record carries over.
 */
#include "core/app_info/app_info.h"
#include "core/preferences/preferences_provider.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/panel/data/panel_credentials.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/log_capture.h"
#include "panel/panel_test_support.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;
using Kind = AppUpdateState::Kind;

// Lets Kind be a column type for QTest::addColumn and QFETCH. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(AppUpdateState::Kind)

namespace {

// Pins the local version to 1.2.0, so that the expected results do not depend on the version being
// built.
class FixedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        return {
            .name = QStringLiteral("Zindle"), .version = QStringLiteral("1.2.0"), .operatingSystem = "linux"};
    }
};

// A text distinctive enough to be searched for in error texts and log records without chance
// matches.
const QString secretToken = QStringLiteral("T0kenSecret42");
const QString versionPath = QStringLiteral("/api/v1/client/app/getVersion");

} // namespace

class AppUpdateNotifierTest : public QObject
{
    Q_OBJECT

private:
    // Holds the preferences and the clock used below. It is created first and released last.
    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<FakePanel> panel;
    std::shared_ptr<SecureStore> secure;
    std::unique_ptr<ProviderContainer> container;

    AppUpdateNotifier& notifier() { return container->notifier(appUpdateNotifierProvider); }
    // Waits for the check to finish, so it does not suit an answer that needs the clock moved
    // meanwhile; tokenNeverLogged() uses TestRun for that.
    AppUpdateState check(bool force) { return env->finish(notifier().check(force)); }
    void offer(const QString& version, bool forced = false)
    {
        // Sets what the panel answers from the next request on. The keys carry the "linux" prefix
        // that platformKey() returns, and the JSON library needs a std::string in place of a
        // QString.
        panel->appVersion = Json{{"linux_version", version.toStdString()}, {"linux_force_update", forced}};
    }
    QString storedRecord() const
    {
        // "-" means that no record is stored. It is not valid JSON, so it cannot be mistaken for a
        // record the notifier wrote.
        return env->prefs->getString(AppUpdateNotifier::_postponedReleasePref).value_or(QStringLiteral("-"));
    }

private Q_SLOTS:
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        panel = std::make_unique<FakePanel>();
        PanelSettings::replaceOverride(panel->baseUrl());
        secure = std::make_shared<SecureStore>(std::make_shared<FakeSecretBackend>());
        await(secure->load());
        // storeSubscriptionToken() below takes no store argument, so the test's own store must be
        // loaded and in place before the token is saved.
        PanelSettings::replaceSecureStore(secure);
        await(storeSubscriptionToken(secretToken));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(env->prefs),
            appInfoProvider.overrideWith([] { return std::make_unique<FixedAppInfo>(); })});
    }
    void cleanup()
    {
        // The container goes first because its notifier works with the preferences, the panel and
        // the token. The shared store setting is cleared before the test gives up its own pointer.
        container.reset();
        PanelSettings::replaceSecureStore(nullptr);
        secure.reset();
        panel.reset();
        env.reset();
    }

    void platformKeyIsTheBuildsDefault()
    {
        // The other tests write their panel answers with "linux_" keys and rely on this value.
        QCOMPARE(AppUpdateNotifier::platformKey(), QStringLiteral("linux"));
    }

    void noTokenFailsWithoutRequest()
    {
        // init() has stored a token, so it has to be removed to reach this case.
        await(deleteSubscriptionToken());
        LogCapture log;
        const AppUpdateState state = check(true);
        QCOMPARE(state.kind, Kind::error);
        QCOMPARE(state.error->errorText(), QStringLiteral("请先登录后再检查更新"));
        QCOMPARE(state.error->present().type, QStringLiteral("Unexpected Error"));
        // No request at all shows that the token is checked before the network is used.
        QCOMPARE(panel->countOf("GET", versionPath), 0);
        QVERIFY(log.contains(
            QStringLiteral("AppUpdateNotifier Warning: no token found in the preferences store")));
        QCOMPARE(notifier().state(), state);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<Kind>("kind");
        // The empty string is contained in every text, so an error row with "" here checks only
        // the kind and the log line.
        QTest::addColumn<QString>("error"); // a part of the error text
        QTest::addColumn<QString>("logLine");

        QTest::newRow("no data") << QByteArray(R"({"message":"ok"})") << Kind::error
                                 << "检查更新失败：无效的响应格式"
                                 << "AppUpdateNotifier Warning: No data field in response";
        // Data that is present but of the wrong type takes another path than missing data: a
        // conversion error that names the field, with the general failure line in the log.
        QTest::newRow("data not an object") << QByteArray(R"({"data":"1.3.0"})") << Kind::error << "data"
                                            << "AppUpdateNotifier Warning: failed to get latest version";
        QTest::newRow("data an array") << QByteArray(R"({"data":[]})") << Kind::error << "data"
                                       << "AppUpdateNotifier Warning: failed to get latest version";
        // An answer without a version for this platform is not an error. A key that is absent and
        // one that is null give the same result.
        QTest::newRow("version absent")
            << QByteArray(R"({"data":{"macos_version":"9.0.0"}})") << Kind::notAvailable << ""
            << "AppUpdateNotifier Warning: No version information for current platform";
        QTest::newRow("version null")
            << QByteArray(R"({"data":{"linux_version":null}})") << Kind::notAvailable << ""
            << "AppUpdateNotifier Warning: No version information for current platform";
        // A version of the wrong type fails, unlike null. The number 130 is not turned into text.
        QTest::newRow("version a number")
            << QByteArray(R"({"data":{"linux_version":130}})") << Kind::error << "linux_version"
            << "AppUpdateNotifier Warning: failed to get latest version";
        // The flag is not converted either: the text "1" does not count as true, and the whole
        // check fails although the version itself is good.
        QTest::newRow("force flag a text")
            << QByteArray(R"({"data":{"linux_version":"1.3.0","linux_force_update":"1"}})") << Kind::error
            << "linux_force_update"
            << "AppUpdateNotifier Warning: failed to get latest version";
        QTest::newRow("notice a number")
            << QByteArray(R"({"data":{"linux_version":"1.3.0","linux_force_update_message_en":1}})")
            << Kind::error << "linux_force_update_message_en"
            << "AppUpdateNotifier Warning: failed to get latest version";
        // An empty version is neither absent nor null, so it goes on to the version parser and
        // fails there with a log line of its own.
        QTest::newRow("version empty") << QByteArray(R"({"data":{"linux_version":""}})") << Kind::error
                                       << "Cannot parse empty string into version"
                                       << "AppUpdateNotifier Warning: error parsing versions";
        QTest::newRow("leading v") << QByteArray(R"({"data":{"linux_version":"v1.3.0"}})") << Kind::error
                                   << "Not a properly formatted version string"
                                   << "AppUpdateNotifier Warning: error parsing versions";
        // The missing patch number counts as 0, so 1.2 equals 1.2.0. The log keeps the remote text
        // as it was sent.
        QTest::newRow("same version")
            << QByteArray(R"({"data":{"linux_version":"1.2"}})") << Kind::notAvailable << ""
            << "AppUpdateNotifier Info: already using latest version[1.2.0], remote: [1.2]";
        // Build data after the plus sign plays no part in the comparison, so a mere rebuild is not
        // offered.
        QTest::newRow("build only")
            << QByteArray(R"({"data":{"linux_version":"1.2.0+7"}})") << Kind::notAvailable << ""
            << "AppUpdateNotifier Info: already using latest version[1.2.0], remote: [1.2.0+7]";
        QTest::newRow("not a JSON object") << QByteArray("[1]") << Kind::error << ""
                                           << "AppUpdateNotifier Warning: failed to get latest version";
    }
    void answers()
    {
        QFETCH(QByteArray, body);
        QFETCH(Kind, kind);
        QFETCH(QString, error);
        QFETCH(QString, logLine);
        // The raw answer sends the bytes as they are, which lets malformed data reach the
        // notifier's own parsing.
        panel->script("GET", versionPath, PanelAnswer::raw(body, "application/json"));
        LogCapture log;
        const AppUpdateState state = check(true);
        QCOMPARE(state.kind, kind);
        // The state the call returns and the one the notifier keeps must not differ.
        QCOMPARE(notifier().state(), state);
        if (kind == Kind::error) {
            QVERIFY2(state.error->errorText().contains(error), qPrintable(state.error->errorText()));
            QCOMPARE(state.error->present().type, QStringLiteral("Unexpected Error"));
        }
        QVERIFY2(log.contains(logLine), qPrintable(log.lines().join(u'\n')));
    }

    void newerReleaseFillsEveryField()
    {
        env->time->advance(0ms);
        // 1.10.0 is newer than 1.2.0 by number but would be older if compared as text, since "1"
        // sorts before "2".
        panel->appVersion = Json{{"linux_version", "1.10.0"},
                                 {"linux_download_url", "https://example.com/zindle.deb"},
                                 {"linux_force_update", true},
                                 {"linux_force_update_message", ""},
                                 {"linux_force_update_message_zh_cn", "请更新"},
                                 {"linux_force_update_message_zh_tw", nullptr},
                                 {"linux_force_update_message_en", "Please update"}};
        // The exact match with publishedAt below works only because the clock stands still during
        // the check. The panel sends no publishing date, so the time of the check is used.
        const QDateTime before = wallClockNow();
        const AppUpdateState state = check(false);
        QCOMPARE(state.kind, Kind::available);
        const RemoteVersionEntity& e = *state.versionInfo;
        QCOMPARE(e.version, QStringLiteral("1.10.0"));
        // The panel sent no build number, tag or pre-release mark. They are filled in with "0",
        // with "v" plus the version, and with false.
        QCOMPARE(e.buildNumber, QStringLiteral("0"));
        QCOMPARE(e.releaseTag, QStringLiteral("v1.10.0"));
        QCOMPARE(e.preRelease, false);
        QCOMPARE(e.url, QStringLiteral("https://example.com/zindle.deb"));
        QCOMPARE(e.publishedAt, before);
        QCOMPARE(e.flavor, Environment::prod);
        QCOMPARE(e.isForceUpdate, true);
        QCOMPARE(e.forceUpdateMessage, std::nullopt); // empty counts as absent
        QCOMPARE(e.forceUpdateMessageZhCN, std::optional<QString>(QStringLiteral("请更新")));
        QCOMPARE(e.forceUpdateMessageZhTW, std::nullopt);
        QCOMPARE(e.forceUpdateMessageEn, std::optional<QString>(QStringLiteral("Please update")));
        // The answer holds no Android links, so these fields stay unset instead of becoming empty
        // strings.
        QCOMPARE(e.androidGooglePlayUrl, std::nullopt);
        QCOMPARE(e.androidApkUrl, std::nullopt);
        QCOMPARE(e.presentVersion(), QStringLiteral("1.10.0"));

        // The token travels in the query only.
        const PanelRequest& request = panel->requests().constLast();
        QCOMPARE(request.queryValue(QStringLiteral("token")), std::optional<QString>(secretToken));
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void tokenIsPercentEncodedInTheQuery()
    {
        // The blank, the ampersand and the equals sign all have a meaning in a query. Unencoded,
        // the ampersand would end the token after "a b" and start another parameter. The expected
        // value below is the encoded form.
        await(storeSubscriptionToken(QStringLiteral("a b&c=d")));
        offer(QStringLiteral("1.3.0"));
        QCOMPARE(check(true).kind, Kind::available);
        QCOMPARE(panel->requests().constLast().queryValue(QStringLiteral("token")),
                 std::optional<QString>(QStringLiteral("a%20b%26c%3Dd")));
    }

    void automaticChecksAreThrottled()
    {
        offer(QStringLiteral("1.2.0"));
        QCOMPARE(check(false).kind, Kind::notAvailable);
        offer(QStringLiteral("1.3.0"));
        // One second short of the five-minute window. The log counts whole minutes, so 4 min 59 s
        // shows as 4.
        env->time->advance(4min + 59s);
        LogCapture log;
        QCOMPARE(check(false).kind, Kind::notAvailable); // skipped: the state stays
        QCOMPARE(panel->countOf("GET", versionPath), 1);
        QVERIFY(log.contains(QStringLiteral("AppUpdateNotifier Debug: 跳过检查，距离上次检查仅 4 分钟")));
        // A forced check runs and opens a new window.
        QCOMPARE(check(true).kind, Kind::available);
        // Four minutes after the forced check the window is still closed. The result is
        // "available" only because that is the state kept from before, and the request count stays
        // at 2.
        env->time->advance(4min);
        QCOMPARE(check(false).kind, Kind::available);
        QCOMPARE(panel->countOf("GET", versionPath), 2);
        // Now exactly five minutes have passed since the forced check, which is enough for the
        // third request.
        env->time->advance(1min);
        QCOMPARE(check(false).kind, Kind::available);
        QCOMPARE(panel->countOf("GET", versionPath), 3);
    }

    void failedCheckAlsoStartsTheWindow()
    {
        panel->script("GET", versionPath, PanelAnswer::refusal(500, QStringLiteral("down")));
        // The first call gets the refusal. The second returns the kept error without asking the
        // panel again, so a server in trouble is not hit by repeated automatic checks.
        QCOMPARE(check(false).kind, Kind::error);
        QCOMPARE(check(false).kind, Kind::error);
        QCOMPARE(panel->countOf("GET", versionPath), 1);
    }

    void postponement()
    {
        offer(QStringLiteral("1.3.0"));
        const AppUpdateState offered = check(false);
        QCOMPARE(offered.kind, Kind::available);
        // Taken with no clock step before the postponement, so the stored end can be compared to
        // the millisecond: this time plus 86400 seconds, one day.
        const QDateTime at = wallClockNow();
        await(notifier().postponeUpdate(*offered.versionInfo));
        QCOMPARE(storedRecord(),
                 QStringLiteral(R"({"version":"1.3.0","postponeUntil":%1})")
                     .arg(at.addSecs(86400).toMSecsSinceEpoch()));

        // Five minutes get past the check window, so from here on the postponement decides. Each
        // later step of five minutes serves the same purpose.
        env->time->advance(5min);
        QCOMPARE(check(false).kind, Kind::notAvailable);
        // 23 h 5 min after the postponement, still inside the day.
        env->time->advance(23h);
        QCOMPARE(check(false).kind, Kind::notAvailable);
        // A forced check offers it again; a forced release too.
        QCOMPARE(check(true).kind, Kind::available);
        env->time->advance(5min);
        // At 23 h 10 min the record for 1.3.0 still holds, but the panel marks the release as
        // forced, which overrides it even in an unforced check.
        offer(QStringLiteral("1.3.0"), true);
        QCOMPARE(check(false).kind, Kind::available);
        // A newer release is not put off.
        env->time->advance(5min);
        // The record names 1.3.0 and 1.3.1 does not match it.
        offer(QStringLiteral("1.3.1"));
        QCOMPARE(check(false).kind, Kind::available);
        // Once the day is over the record goes and the version is offered.
        env->time->advance(5min);
        // Back at 1.3.0 after 23 h 20 min: it is still held back, so the offers in between have
        // not removed the record.
        offer(QStringLiteral("1.3.0"));
        QCOMPARE(check(false).kind, Kind::notAvailable);
        // Brings the total to 24 h 20 min, past the end of the day.
        env->time->advance(1h);
        LogCapture log;
        QCOMPARE(check(false).kind, Kind::available);
        QVERIFY(log.contains(
            QStringLiteral("AppUpdateNotifier Debug: postpone period for version 1.3.0 has expired")));
        QCOMPARE(storedRecord(), QStringLiteral("-"));
    }

    void newPostponementReplacesTheRecord()
    {
        RemoteVersionEntity first{.version = QStringLiteral("1.3.0")};
        RemoteVersionEntity second{.version = QStringLiteral("1.4.0")};
        // There is one record for all versions, so the second call overwrites the first and 1.3.0
        // is no longer held back.
        await(notifier().postponeUpdate(first));
        await(notifier().postponeUpdate(second));
        QVERIFY(!await(notifier()._isVersionPostponed(QStringLiteral("1.3.0"))));
        QVERIFY(await(notifier()._isVersionPostponed(QStringLiteral("1.4.0"))));
    }

    void records_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("postponed");
        // Whether the record is still stored after the check. An unreadable record is removed; a
        // readable one that does not apply stays.
        QTest::addColumn<bool>("kept");

        // Qt Test calls this function before init(), so env and its clock do not exist here.
        // Thirty days leave ample room before the end time is reached.
        const qint64 later = QDateTime::currentDateTime().addDays(30).toMSecsSinceEpoch();
        QTest::newRow("not JSON") << "{oops" << false << false;
        QTest::newRow("not an object") << "[1]" << false << false;
        // The number is right but in quotes, so the record counts as damaged.
        QTest::newRow("until a text")
            << QStringLiteral(R"({"version":"1.3.0","postponeUntil":"%1"})").arg(later) << false << false;
        QTest::newRow("until a fraction") << R"({"version":"1.3.0","postponeUntil":1.5})" << false << false;
        QTest::newRow("version a number")
            << QStringLiteral(R"({"version":130,"postponeUntil":%1})").arg(later) << false << false;
        // A sound record for another version neither holds back 1.3.0 nor gets removed.
        QTest::newRow("another version")
            << QStringLiteral(R"({"version":"1.2.9","postponeUntil":%1})").arg(later) << false << true;
        // Without an end time nothing is postponed, yet the record counts as readable and stays
        // without a warning.
        QTest::newRow("no until") << R"({"version":"1.3.0"})" << false << true;
        QTest::newRow("postponed") << QStringLiteral(R"({"version":"1.3.0","postponeUntil":%1})").arg(later)
                                   << true << true;
    }
    void records()
    {
        QFETCH(QString, record);
        QFETCH(bool, postponed);
        QFETCH(bool, kept);
        // Written straight to the preferences, since postponeUpdate() would only produce
        // well-formed records.
        await(env->prefs->setString(AppUpdateNotifier::_postponedReleasePref, record));
        offer(QStringLiteral("1.3.0"));
        LogCapture log;
        QCOMPARE(check(false).kind, postponed ? Kind::notAvailable : Kind::available);
        QCOMPARE(storedRecord(), kept ? record : QStringLiteral("-"));
        // The warning and the removal belong together: it must appear for the removed records and
        // for no others.
        QCOMPARE(
            log.contains(QStringLiteral("AppUpdateNotifier Warning: error parsing postponed release data")),
            !kept);
    }

    void tokenNeverLogged_data()
    {
        // Index into the array of answers in tokenNeverLogged(), so the rows must keep its order.
        QTest::addColumn<int>("answerKind");
        QTest::newRow("status 500") << 0;
        QTest::newRow("time-out") << 1;
        QTest::newRow("not JSON") << 2;
        QTest::newRow("echoed token") << 3;
    }
    void tokenNeverLogged()
    {
        QFETCH(int, answerKind);
        const PanelAnswer answers[]
            = {PanelAnswer::refusal(500, QStringLiteral("boom")), PanelAnswer::silent(),
               PanelAnswer::raw("<html>" + secretToken.toUtf8() + "</html>", "text/html"),
               PanelAnswer::json(
                   Json{{"data",
                         {{"linux_version", "1.3.0"},
                          {"linux_download_url", ("https://x.example/?t=" + secretToken).toStdString()}}}})};
        // Row 3 is a valid answer whose download link contains the token. It shows that successful
        // answers are masked in the log as well.
        panel->script("GET", versionPath, answers[answerKind]);
        LogCapture log;
        // The check is started without waiting for it, because the silent answer ends only when
        // the clock is moved.
        TestRun<AppUpdateState> run(notifier().check(true));
        if (answerKind == 1) {
            // The time-out has to be waiting on the clock before the clock moves. Advancing sooner
            // would pass the 20 seconds before the timer exists, and the check would not end.
            QTRY_VERIFY(env->time->hasPending(20s));
            env->time->advance(20s);
        }
        QTRY_VERIFY(run.done());
        const AppUpdateState state = run.value();
        QCOMPARE(state.kind, answerKind == 3 ? Kind::available : Kind::error);
        if (state.error) {
            QVERIFY(!state.error->errorText().contains(secretToken));
            QVERIFY(!state.error->toString().contains(secretToken));
            // A refused request names its URL in the error, so the place of the token must be
            // marked there and not just left out.
            if (answerKind == 0)
                QVERIFY2(state.error->errorText().contains(QStringLiteral("token=<redacted>")),
                         qPrintable(state.error->errorText()));
        }
        // Finding no token would also hold for an empty log. This flag shows that something was in
        // fact masked.
        bool sawRedaction = false;
        for (const LogRecord& record : log.records()) {
            // The token could turn up in the message, the error or the stack trace, so all three
            // are searched together.
            const QString all
                = record.message + record.error.value_or(QString()) + record.stackTrace.value_or(QString());
            QVERIFY2(!all.contains(secretToken), qPrintable(all));
            sawRedaction = sawRedaction || all.contains(QStringLiteral("<redacted>"));
        }
        // Where the token would have shown (the refused URL, the echoed answer), its place is marked.
        if (answerKind == 0 || answerKind == 3)
            QVERIFY(sawRedaction);
    }
};

QTEST_GUILESS_MAIN(AppUpdateNotifierTest)
#include "app_update_notifier_test.moc"
