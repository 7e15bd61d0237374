/*
 * Tests the guest configuration from the HTTP answer through the memory and stored caches up to
 * the providers that derive single values from it. The first half calls GuestConfigService
 * directly, and the second reads the providers through a ProviderContainer, where loading goes on
 * in the background and has to be polled. Setting HttpService::baseUrl to the fake panel
 * beforehand spares these tests the domain discovery. Delayed answers run on the test clock, so a
 * test must see the request arrive before it advances the time.
 */
#include "features/panel/data/panel_timestamp.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "panel_test_support.h"

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// Lets Qt Test keep this type in a data column and fetch it again. The macro has to stand outside
// any namespace.
Q_DECLARE_METATYPE(std::optional<QStringList>)

namespace {
const QString kPath = QStringLiteral("/api/v1/guest/comm/config");

// The pointer is used only to start the retry and not after the wait, so the notifier may be
// destroyed in the meantime, as containerGoneWhileRetrying() does.
QCoro::Task<bool> retry(GuestConfigNotifier* notifier)
{
    co_await notifier->retryLoadConfig();
    co_return true;
}
} // namespace

class GuestConfigTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<PanelTestEnvironment> env;

private Q_SLOTS:
    void init() { env = std::make_unique<PanelTestEnvironment>(); }
    void cleanup() { env.reset(); }

    void storedCacheAge_data()
    {
        QTest::addColumn<int>("ageHours");
        QTest::addColumn<bool>("fetched");
        // The two rows enclose the limit: 5 h is still fresh, while exactly 6 h is already too
        // old.
        QTest::newRow("5 h old is served") << 5 << false;
        QTest::newRow("6 h old is fetched again") << 6 << true;
    }
    void storedCacheAge()
    {
        QFETCH(int, ageHours);
        QFETCH(bool, fetched);
        FakePanel panel;
        // The panel and the stored copy carry different "from" values, so the result itself shows
        // where it came from.
        panel.guestConfig = Json{{"from", "panel"}};
        HttpService::baseUrl = panel.baseUrl();
        // For the 5 h row this is 18000 seconds back on the test clock.
        const QDateTime at = env->time->currentDateTime().addSecs(-3600 * ageHours);
        await(env->prefs->setString(GuestConfigService::cacheKey, QStringLiteral("{\"from\":\"cache\"}")));
        await(env->prefs->setString(GuestConfigService::timestampKey, panelTimestampText(at)));
        const GuestConfig config = env->finish(GuestConfigService::getConfig());
        QVERIFY(config.at("from") == Json(fetched ? "panel" : "cache"));
        QCOMPARE(panel.requests().size(), fetched ? 1 : 0);
        // Served from memory afterwards, until it is 6 h old.
        QVERIFY(env->finish(GuestConfigService::getConfig()) == config);
        // The count has not moved since the first call, so the second one caused no request in
        // either row.
        QCOMPARE(panel.requests().size(), fetched ? 1 : 0);
        // A fetch replaces the old stored copy, and what is kept is the bare config without its
        // "data" envelope.
        if (fetched)
            QCOMPARE(*env->prefs->getString(GuestConfigService::cacheKey),
                     QStringLiteral("{\"from\":\"panel\"}"));
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // A null "data" and a missing one give the same message, whereas a value of the wrong type
        // ends in a format error.
        QTest::newRow("data null") << QByteArray("{\"data\":null}")
                                   << QStringLiteral("Exception: 配置数据格式错误");
        QTest::newRow("no data") << QByteArray("{\"message\":\"ok\"}")
                                 << QStringLiteral("Exception: 配置数据格式错误");
        QTest::newRow("data a list") << QByteArray("{\"data\":[1]}") << QStringLiteral("FormatException");
    }
    void answers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        panel.script("GET", kPath, PanelAnswer::raw(answer, "application/json"));
        const auto e = panelErrorOf(*env, GuestConfigService::getConfig());
        QVERIFY(e);
        // Only the beginning is compared, because the error text may go on with details.
        QVERIFY2(e->text().startsWith(error), qPrintable(e->text()));
        // A rejected answer must leave nothing behind that a later call could serve as a config.
        QVERIFY(!env->prefs->getString(GuestConfigService::cacheKey));
    }

    void unreadableStoredTimeFails()
    {
        // Only the time is stored, without a config. The bad text surfaces as a format error
        // instead of being treated as an empty cache.
        await(env->prefs->setString(GuestConfigService::timestampKey, QStringLiteral("not a time")));
        const auto e = panelErrorOf(*env, GuestConfigService::getConfig());
        QVERIFY(e);
        QCOMPARE(int(e->kind()), int(PanelException::Kind::format));
    }

    void derivedValues_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<std::optional<QStringList>>("whitelist");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<bool>("invite");
        using L = std::optional<QStringList>;
        // Items that are not text are converted, so the number 2 becomes "2".
        QTest::newRow("list") << QByteArray(
            "{\"email_whitelist_suffix\":[\"a.com\",2],\"is_email_verify\":1}")
                              << L(QStringList{"a.com", "2"}) << true << false;
        QTest::newRow("one text with commas is one item")
            << QByteArray("{\"email_whitelist_suffix\":\"a.com,b.com\",\"is_invite_force\":1}")
            << L(QStringList{"a.com,b.com"}) << false << true;
        // An empty optional means no restriction, which is not the same as an empty list. The
        // value 0, null and an object all end up here.
        QTest::newRow("0 is no restriction")
            << QByteArray("{\"email_whitelist_suffix\":0}") << L() << false << false;
        QTest::newRow("null") << QByteArray("{\"email_whitelist_suffix\":null}") << L() << false << false;
        QTest::newRow("other value") << QByteArray("{\"email_whitelist_suffix\":{\"a\":1}}") << L() << false
                                     << false;
        // Neither the text "1" nor the boolean true switches a flag on, although the number 1 does
        // in the rows above.
        QTest::newRow("\"1\" as text is false")
            << QByteArray("{\"is_email_verify\":\"1\",\"is_invite_force\":true}") << L() << false << false;
    }
    void derivedValues()
    {
        QFETCH(QByteArray, data);
        QFETCH(std::optional<QStringList>, whitelist);
        QFETCH(bool, verify);
        QFETCH(bool, invite);
        FakePanel panel;
        panel.guestConfig = Json::parse(data.toStdString());
        HttpService::baseUrl = panel.baseUrl();
        ProviderContainer container;
        // The first read creates the notifier and starts the load, so the state is still loading
        // until the event loop has run.
        QVERIFY(container.read(guestConfigProvider).isLoading());
        QVERIFY(!container.read(guestConfigLoadedProvider));
        QTRY_VERIFY(container.read(guestConfigLoadedProvider));
        QCOMPARE(container.read(guestConfigEmailWhitelistProvider), whitelist);
        QCOMPARE(container.read(guestConfigEmailVerifyProvider), verify);
        QCOMPARE(container.read(guestConfigInviteForceProvider), invite);
        QVERIFY(!container.read(guestConfigErrorProvider));
    }

    void retryClearsTheCachesAndLoadsFromThePanel()
    {
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        // Scripted for the first request only. The retry gets the answer scripted further down.
        panel.script("GET", kPath, PanelAnswer::refusal(500, QStringLiteral("down")));
        ProviderContainer container;
        container.read(guestConfigProvider);
        QTRY_VERIFY(container.read(guestConfigErrorProvider));
        // After a failed load the derived values fall back to no whitelist and no verification.
        QCOMPARE(container.read(guestConfigEmailWhitelistProvider), std::optional<QStringList>());
        QVERIFY(!container.read(guestConfigEmailVerifyProvider));

        // A stale copy in the caches must not be what the retry shows.
        await(GuestConfigService::saveConfigToCache(Json{{"is_email_verify", 0}}));
        panel.guestConfig = Json{{"is_email_verify", 1}};
        // The delay holds the answer back, so that the state during the retry can be examined.
        panel.script("GET", kPath, PanelAnswer::data(panel.guestConfig).after(2s));
        TestRun<bool> retrying(retry(&container.notifier(guestConfigProvider)));
        // Starting the retry has already removed the old error and the stored copy, before the
        // panel has answered.
        QVERIFY(!container.read(guestConfigLoadedProvider));
        QVERIFY(!container.read(guestConfigErrorProvider));
        QVERIFY(!env->prefs->getString(GuestConfigService::cacheKey));
        // The failed load plus the retry. Advancing the clock before the second request has
        // arrived would start its 2 s delay too late, and the answer would not come.
        QTRY_COMPARE(panel.requests().size(), 2);
        env->time->advance(2s);
        QTRY_VERIFY(retrying.done());
        QVERIFY(container.read(guestConfigLoadedProvider));
        // The cached copy said 0 and the panel says 1, so true can only come from the panel.
        QVERIFY(container.read(guestConfigEmailVerifyProvider));
    }

    // The container goes while a retry waits for the panel: the answer finds no notifier to deliver to, and
    // the retry still ends.
    void containerGoneWhileRetrying()
    {
        FakePanel panel;
        HttpService::baseUrl = panel.baseUrl();
        auto container = std::make_unique<ProviderContainer>();
        container->read(guestConfigProvider);
        // The first load has to be finished before the delayed answer is scripted, otherwise that
        // load would take it.
        QTRY_VERIFY(container->read(guestConfigLoadedProvider));
        panel.script("GET", kPath, PanelAnswer::data(panel.guestConfig).after(2s));
        TestRun<bool> retrying(retry(&container->notifier(guestConfigProvider)));
        QTRY_COMPARE(panel.requests().size(), 2);
        // Destroys the notifier while its request is still open. The scripted answer is released
        // only afterwards.
        container.reset();
        env->time->advance(2s);
        QTRY_VERIFY(retrying.done());
        // The retry has to end normally, not with an exception, and the count of 2 shows that it
        // did not ask again.
        QVERIFY(!retrying.failed());
        QCOMPARE(panel.requests().size(), 2);
    }
};

QTEST_GUILESS_MAIN(GuestConfigTest)
#include "guest_config_test.moc"
