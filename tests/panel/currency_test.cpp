// The panel's currency: the record, the 24-hour cache, the notifier with its two providers, the price
// formatter and its QML form, against the fake panel in virtual time.
#include "core/localization/locale_preferences.h"
#include "core/providers/provider_scope.h"
#include "features/panel/data/currency_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/currency_formatter.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/shared_meta_types.h"
#include "panel_test_app.h"

#include <QQuickItem>
#include <QTest>
#include <stdexcept>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// Both the scripted answers and the request counts use this path, so it has to equal the one the
// service asks for. If they differed, a scripted failure would never be served and every count
// would be 0.
const QString kPath = QStringLiteral("/api/v1/user/comm/config");

// Writes a cache entry hoursOld hours old on the virtual wall clock.
void storeCache(PanelTestEnvironment& env, const QString& json, std::chrono::hours age)
{
    // The time entry holds milliseconds since the epoch, so an age of 24 h puts it 86,400,000 ms
    // before the virtual now.
    const qint64 at = env.time->currentDateTime().toMSecsSinceEpoch()
        - std::chrono::duration_cast<std::chrono::milliseconds>(age).count();
    // The cache is two separate entries, the JSON text and its time. Both writes are awaited so
    // that the pair is complete before a service reads it.
    await(env.prefs->setString(CurrencyService::cacheKey, json));
    await(env.prefs->setInt(CurrencyService::cacheTimeKey, at));
}

// The notifier's first value, moving virtual time over the retry waits of a failing panel discovery.
CurrencyConfig loaded(PanelTestApp& app)
{
    const auto loaded = [&app] { return !app.container->read(currencyConfigNotifierProvider).isLoading(); };
    // A plain throw ends the test here, since the QtTest check macros leave with a bare return and
    // this helper has to return a value.
    if (!untilThroughRetries(loaded, *app.env.time, 10000))
        throw std::runtime_error("the currency configuration did not load");
    return app.container->read(currencyConfigNotifierProvider).requireValue();
}

// Wraps the refresh in a task that yields a value, so that finish has a result to hand back. The
// task keeps only the pointer, so the notifier has to outlive it.
QCoro::Task<bool> refreshed(CurrencyConfigNotifier* notifier)
{
    co_await notifier->refresh();
    co_return true;
}

// A notifier whose token read fails.
class BrokenTokenNotifier final : public CurrencyConfigNotifier
{
protected:
    QCoro::Task<std::optional<QString>> readToken() override
    {
        throw std::runtime_error("credential store unreadable");
        // Never reached, but the co_return makes this function a coroutine. The exception is
        // therefore stored in the task and appears where the token is awaited, not at the call
        // itself.
        co_return std::nullopt;
    }
};

} // namespace

// QtTest runs each slot once per row of the _data slot with the same name, or once if there is
// none. Tests that need storage or a panel build their own environment or app, so cache entries,
// scripted answers and request counts start afresh for each row. The plain record and formatter
// tests need neither.
class CurrencyTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");
        // An absent key and an explicit null both give the default, so the two rows share one
        // expectation.
        QTest::newRow("both absent") << QByteArray("{}") << "USD"
                                     << "$";
        QTest::newRow("both null") << QByteArray(R"({"currency":null,"currency_symbol":null})") << "USD"
                                   << "$";
        QTest::newRow("texts") << QByteArray(R"({"currency":"EUR","currency_symbol":"€"})") << "EUR"
                               << "€";
        QTest::newRow("a number 1") << QByteArray(R"({"currency":1,"currency_symbol":2.5})") << "1"
                                    << "2.5";
        // Values that are neither text nor null are kept as their compact JSON text: true becomes
        // "true", and the list keeps its brackets and quotes.
        QTest::newRow("other values in their text form")
            << QByteArray(R"({"currency":true,"currency_symbol":["¥"]})") << "true"
            << R"(["¥"])";
        QTest::newRow("empty texts stay empty") << QByteArray(R"({"currency":"","currency_symbol":""})") << ""
                                                << "";
    }
    void fromJson()
    {
        QFETCH(QByteArray, json);
        const CurrencyConfig config = CurrencyConfig::fromJson(Json::parse(json.toStdString()));
        QTEST(config.currency, "currency");
        QTEST(config.currencySymbol, "symbol");
        // The JSON form reads back as the same configuration.
        QCOMPARE(CurrencyConfig::fromJson(config.toJson()), config);
    }

    void recordForms()
    {
        const CurrencyConfig euro{QStringLiteral("EUR"), QStringLiteral("€")};
        QCOMPARE(euro.toString(), QStringLiteral("CurrencyConfig{currency: EUR, currencySymbol: €}"));
        // An ordered_json object compares its keys in order, so this also fixes that currency
        // comes before currency_symbol.
        QVERIFY(euro.toJson() == Json::parse(R"({"currency":"EUR","currency_symbol":"€"})"));
        // The extra parentheses keep the macro from splitting its arguments at the comma inside
        // the braces.
        QCOMPARE(euro, (CurrencyConfig{QStringLiteral("EUR"), QStringLiteral("€")}));
        // Equal records must hash alike, or lookups in a QHash or QSet would miss them.
        QCOMPARE(qHash(euro), qHash(CurrencyConfig{QStringLiteral("EUR"), QStringLiteral("€")}));
        QVERIFY(euro != (CurrencyConfig{QStringLiteral("EUR"), QStringLiteral("$")}));
        QVERIFY(euro != CurrencyConfig{});
        // Only missing or null fields fall back to defaults. A document that isn't an object at
        // all is refused with an exception.
        QVERIFY_THROWS_EXCEPTION(PanelException, CurrencyConfig::fromJson(Json::array()));
    }

    // Fresh up to and including 24 h; after that the panel, and a stale copy when the panel fails.
    void cache_data()
    {
        QTest::addColumn<int>("ageHours"); // -1: no cache
        QTest::addColumn<QString>("panel"); // "up", "refuses", "no data", "down"
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("currency");
        QTest::newRow("23 h: the cache, no request") << 23 << "up" << 0 << "CACHED";
        // Pins the limit as inclusive: a comparison that already counted 24 h as expired would
        // send one request and give PANEL.
        QTest::newRow("exactly 24 h: still fresh") << 24 << "up" << 0 << "CACHED";
        QTest::newRow("25 h: the panel, cached anew") << 25 << "up" << 1 << "PANEL";
        QTest::newRow("25 h, refused: the stale copy") << 25 << "refuses" << 1 << "CACHED";
        QTest::newRow("25 h, no data: the stale copy") << 25 << "no data" << 1 << "CACHED";
        // The expected 0 doesn't mean that nothing was tried. The address points away from the
        // fake panel here, so the fake has nothing to count.
        QTest::newRow("25 h, unreachable: the stale copy") << 25 << "down" << 0 << "CACHED";
        QTest::newRow("no cache, unreachable: US dollars") << -1 << "down" << 0 << "USD";
        QTest::newRow("no cache: the panel") << -1 << "up" << 1 << "PANEL";
    }
    void cache()
    {
        QFETCH(int, ageHours);
        QFETCH(QString, panel);
        QFETCH(int, requests);
        QFETCH(QString, currency);
        PanelTestEnvironment env;
        FakePanel fake;
        // The panel's values differ from the cached ones, so the resulting currency alone tells
        // which source answered.
        fake.currencyConfig = Json{{"currency", "PANEL"}, {"currency_symbol", "P"}};
        PanelSettings::replaceOverride(fake.baseUrl());
        // Each failure takes another form: an error status, a good answer without a data field,
        // and an address where nothing answers.
        if (panel == u"refuses")
            fake.script("GET", kPath, PanelAnswer::refusal(500, QStringLiteral("down")));
        else if (panel == u"no data")
            fake.script("GET", kPath, PanelAnswer::json(Json{{"message", "ok"}}));
        else if (panel == u"down")
            PanelSettings::replaceOverride(deadBaseUrl());
        const QString cached = QStringLiteral(R"({"currency":"CACHED","currency_symbol":"C"})");
        // An age of -1 writes neither entry, which leaves the service without a copy to fall back
        // on.
        if (ageHours >= 0)
            storeCache(env, cached, std::chrono::hours(ageHours));

        CurrencyService service;
        const CurrencyConfig config = env.finish(service.getCurrencyConfig(std::nullopt));
        QCOMPARE(config.currency, currency);
        QCOMPARE(fake.countOf("GET", kPath), requests);
        // Only a successful fetch may write the cache. The text is compared exactly, so key order
        // and compact spacing count too.
        if (currency == u"PANEL") {
            QCOMPARE(env.prefs->getString(CurrencyService::cacheKey),
                     std::optional(QStringLiteral(R"({"currency":"PANEL","currency_symbol":"P"})")));
            // An exact match in milliseconds is possible because the clock is virtual. With a real
            // clock, the time between the write and this check would show.
            QCOMPARE(env.prefs->getInt(CurrencyService::cacheTimeKey),
                     std::optional(env.time->currentDateTime().toMSecsSinceEpoch()));
        } else if (ageHours >= 0) {
            // After a failed fetch the old copy has to remain as it was, since it is the fallback
            // for the next failure as well.
            QCOMPARE(env.prefs->getString(CurrencyService::cacheKey), std::optional(cached));
        }
    }

    void refreshSkipsAFreshCache()
    {
        PanelTestEnvironment env;
        FakePanel fake;
        PanelSettings::replaceOverride(fake.baseUrl());
        fake.currencyConfig = Json{{"currency", "EUR"}, {"currency_symbol", "€"}};
        // At 1 h this copy is well within the 24 h limit, so the ordinary read would return CACHED
        // without a request.
        storeCache(env, QStringLiteral(R"({"currency":"CACHED","currency_symbol":"C"})"), 1h);
        CurrencyService service;
        QCOMPARE(env.finish(service.refreshConfig(std::nullopt)).currency, QStringLiteral("EUR"));
        QCOMPARE(fake.countOf("GET", kPath), 1);
        // Reads the cache back to show that the refresh replaced the stored copy and didn't just
        // return the new value.
        QCOMPARE(CurrencyService::_getCachedConfig()->currency, QStringLiteral("EUR"));
    }

    // Bad answers fall back quietly: the notifier shows a value, never an error.
    void badAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("staleCache");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("null symbol: \"$\"")
            << QByteArray(R"({"data":{"currency":"EUR","currency_symbol":null}})") << false << "EUR"
            << "$";
        // No cache is stored for this row, so an unusable data field leaves only the defaults, USD
        // and "$". The next row has a stale copy and gets CACHED instead.
        QTest::newRow("data a list: defaults") << QByteArray(R"({"data":["EUR"]})") << false << "USD"
                                               << "$";
        QTest::newRow("data a text: the stale cache") << QByteArray(R"({"data":"EUR"})") << true << "CACHED"
                                                      << "C";
        QTest::newRow("data null: defaults") << QByteArray(R"({"data":null})") << false << "USD"
                                             << "$";
        QTest::newRow("not JSON: the stale cache") << QByteArray("<html>") << true << "CACHED"
                                                   << "C";
    }
    void badAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, staleCache);
        PanelTestApp app;
        app.panel.script("GET", kPath, PanelAnswer::raw(body, "application/json"));
        // 30 h is past the limit, so the panel is asked first and the copy serves only as a
        // fallback. A fresh copy would hide the bad answer, and the count below would be 0.
        if (staleCache)
            storeCache(app.env, QStringLiteral(R"({"currency":"CACHED","currency_symbol":"C"})"), 30h);
        const CurrencyConfig config = loaded(app);
        QTEST(config.currency, "currency");
        QTEST(config.currencySymbol, "symbol");
        // The two derived providers have to agree with the notifier's value, including when that
        // value came from a fallback.
        QTEST(app.container->read(currencyCodeProvider), "currency");
        QTEST(app.container->read(currencySymbolProvider), "symbol");
        // Exactly one request also shows that an unusable answer isn't asked for again.
        QCOMPARE(app.panel.countOf("GET", kPath), 1);
    }

    void authorizationOnlyWithAStoredToken_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("signed out") << QString();
        QTest::newRow("signed in") << QStringLiteral("A-7");
    }
    void authorizationOnlyWithAStoredToken()
    {
        QFETCH(QString, token);
        PanelTestApp app;
        // The token has to be stored before the first load, because the notifier reads it while it
        // builds its value.
        if (!token.isEmpty())
            await(storeToken(token));
        loaded(app);
        QCOMPARE(app.panel.countOf("GET", kPath), 1);
        const PanelRequest& request = app.panel.requests().last();
        QCOMPARE(request.hasHeader("Authorization"), !token.isEmpty());
        // The token travels bare, without a scheme word: "A-7" is the whole header value. When
        // signed out, the missing header reads as empty and matches the empty token.
        QCOMPARE(QString::fromUtf8(request.header("Authorization")), token);
    }

    // The service absorbs every panel failure; only the token read can fail the notifier.
    void errorStateOnlyFromTheTokenRead()
    {
        {
            // The inner scope destroys this app before the second one is built, so the two never
            // exist side by side.
            PanelTestApp app;
            app.panel.stop();
            // A stopped panel with no cache still gives a value, the default record, and not an
            // error.
            QCOMPARE(loaded(app), CurrencyConfig{});
        }
        PanelTestApp app(std::nullopt, {currencyConfigNotifierProvider.overrideWith([] {
                             return std::make_unique<BrokenTokenNotifier>();
                         })});
        app.panel.currencyConfig = Json{{"currency", "EUR"}, {"currency_symbol", "€"}};
        // Polls for the error directly, because the loading helper asks for a value and this
        // notifier never gets one.
        QTRY_VERIFY(app.container->read(currencyConfigNotifierProvider).hasError());
        QCOMPARE(app.container->read(currencyCodeProvider), QStringLiteral("USD"));
        QCOMPARE(app.container->read(currencySymbolProvider), QStringLiteral("$"));
        // The token is read before the panel is asked, so the failure stops the load before a
        // request goes out.
        QCOMPARE(app.panel.countOf("GET", kPath), 0);
    }

    void codeAndSymbolFollowARefresh()
    {
        PanelTestApp app;
        // While the notifier is still loading, the derived providers already answer with the
        // defaults, so a price can be shown at once.
        QCOMPARE(app.container->read(currencyCodeProvider), QStringLiteral("USD")); // loading
        QCOMPARE(loaded(app).currency, QStringLiteral("USD"));
        app.panel.currencyConfig = Json{{"currency", "EUR"}, {"currency_symbol", "€"}};
        auto& notifier = app.container->notifier(currencyConfigNotifierProvider);
        app.env.finish(refreshed(&notifier));
        QCOMPARE(app.container->read(currencyCodeProvider), QStringLiteral("EUR"));
        QCOMPARE(app.container->read(currencySymbolProvider), QStringLiteral("€"));
        // One request comes from the first load and one from the refresh, which goes to the panel
        // although the copy just cached is fresh.
        QCOMPARE(app.panel.countOf("GET", kPath), 2);
    }

    void formats_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("dollars, English") << 19.99 << "USD"
                                          << "$" << AppLocale::en << "$19.99";
        QTest::newRow("two decimals always") << 19.9 << "USD"
                                             << "$" << AppLocale::en << "$19.90";
        QTest::newRow("whole amount") << 8.0 << "USD"
                                      << "$" << AppLocale::en << "$8.00";
        // For dollars in Chinese the symbol is dropped and the currency's name follows the amount:
        // 19.99 gives "19.99美元".
        QTest::newRow("dollars, simplified Chinese") << 19.99 << "USD"
                                                     << "$" << AppLocale::zhCn << "19.99美元";
        QTest::newRow("dollars, traditional Chinese") << 19.99 << "USD"
                                                      << "$" << AppLocale::zhTw << "19.99美元";
        // The code USD isn't enough for the Chinese form. It also takes the symbol "$", so "US$"
        // stays in front of the amount even under a Chinese locale.
        QTest::newRow("another symbol for dollars, Chinese") << 5.0 << "USD"
                                                             << "US$" << AppLocale::zhCn << "US$5.00";
        QTest::newRow("euro, simplified Chinese") << 8.0 << "EUR"
                                                  << "€" << AppLocale::zhCn << "€8.00";
        QTest::newRow("yuan, English") << 30.0 << "CNY"
                                       << "¥" << AppLocale::en << "¥30.00";
    }
    void formats()
    {
        QFETCH(double, amount);
        QFETCH(QString, code);
        QFETCH(QString, symbol);
        QFETCH(AppLocale, locale);
        QTEST(CurrencyFormatter::format(amount, code, symbol, locale), "text");
    }

    // The formatter of the container, with whatever the panel and the locale say at each call.
    void formatterReadsTheCurrentState_data()
    {
        QTest::addColumn<bool>("panelUp");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("text");
        QTest::newRow("no cache, no panel, English") << false << AppLocale::en << 19.99 << "$19.99";
        QTest::newRow("no cache, no panel, simplified Chinese")
            << false << AppLocale::zhCn << 19.99 << "19.99美元";
        QTest::newRow("no cache, no panel, traditional Chinese")
            << false << AppLocale::zhTw << 19.99 << "19.99美元";
        QTest::newRow("euro, English") << true << AppLocale::en << 8.0 << "€8.00";
        QTest::newRow("euro, simplified Chinese") << true << AppLocale::zhCn << 8.0 << "€8.00";
        QTest::newRow("euro, traditional Chinese") << true << AppLocale::zhTw << 8.0 << "€8.00";
    }
    void formatterReadsTheCurrentState()
    {
        QFETCH(bool, panelUp);
        QFETCH(AppLocale, locale);
        QFETCH(double, amount);
        PanelTestApp app;
        app.panel.currencyConfig = Json{{"currency", "EUR"}, {"currency_symbol", "€"}};
        if (!panelUp)
            app.panel.stop();
        // The locale is changed before the formatter is read, and the text must follow it. With
        // the panel stopped, the default USD and "$" apply, so both Chinese rows expect "19.99美元".
        await(app.container->notifier(localePreferencesProvider).changeLocale(locale));
        loaded(app);
        const auto formatter = app.container->read(currencyFormatterProvider);
        QTEST(formatter->format(amount), "text");
    }

    void qmlPricesFollowTheLocaleAndTheCurrency()
    {
        PanelTestApp app;
        // The QML type finds its providers through this container, so it has to be set before the
        // QML below is loaded.
        ProviderScope::setContainer(app.container.get());
        // Declared after the app, so the helper and its QML objects are destroyed before the
        // container they read from.
        QmlTestHelper qml;
        QObject* text = qml.loadData(R"(
            import QtQuick
            import Zindle
            Text {
                CurrencyFormat { id: prices }
                textFormat: Text.PlainText
                text: prices.format(19.99)
            }
        )");
        // If the QML fails to load there is no root object, and the engine's warnings become the
        // failure message.
        QVERIFY2(text, qPrintable(qml.warnings().join(u'\n')));
        QTRY_VERIFY(!app.container->read(currencyConfigNotifierProvider).isLoading());
        QCOMPARE(text->property("text").toString(), QStringLiteral("$19.99"));

        await(app.container->notifier(localePreferencesProvider).changeLocale(AppLocale::zhCn));
        // Nothing touches the QML in between, so the new text shows that the binding was evaluated
        // again by the locale change alone.
        QCOMPARE(text->property("text").toString(), QStringLiteral("19.99美元"));

        // A symbol is text, whatever it looks like.
        app.panel.currencyConfig = Json{{"currency", "XYZ"}, {"currency_symbol", "<b>X</b>"}};
        app.env.finish(refreshed(&app.container->notifier(currencyConfigNotifierProvider)));
        // The locale is still simplified Chinese, but XYZ isn't dollars, so the symbol stands in
        // front. Its tags must arrive unchanged, neither removed nor escaped.
        QCOMPARE(text->property("text").toString(), QStringLiteral("<b>X</b>19.99"));
        QCOMPARE(qml.warnings(), QStringList());
        // The scope holds a plain pointer, so it is cleared before the app goes out of scope and
        // destroys the container.
        ProviderScope::setContainer(nullptr);
    }
};

// The macro also creates the application object, which the Text item and the event loop need.
QTEST_MAIN(CurrencyTest)
#include "currency_test.moc"
