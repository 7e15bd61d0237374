/*
 * Checks how the app picks, stores and reports its locale, and how C++ and QML texts then follow
 * it. A Fixture opens a preferences store at a given path, may put a locale in it, and builds a
 * provider container on top; the tests change the locale through the notifier and read the outcome
 * back from the providers, the store, the recorded analytics or live QML bindings. Two pieces of
 * state are global: the AnalyticsService instance and the ProviderScope container. Both point into
 * a Fixture, so two fixtures must not overlap and the scope has to be cleared before its fixture
 * ends.
 */
#include "core/analytics/analytics_service.h"
#include "core/localization/app_locale.h"
#include "core/localization/locale_preferences.h"
#include "core/localization/text_lookup.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "fake_text_tree.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/qml_test_helper.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>

using namespace zindle;
using zindle::test::errorOf;

#include "fixtures/shared_meta_types.h"

namespace {

// Stands in for the real analytics service: it keeps the reported language pairs in order, so a
// test can check their content and their number, and it can be told to fail.
class RecordingAnalytics : public AnalyticsService
{
public:
    QList<QPair<QString, QString>> languageChanges;
    QString currentLocale;
    // While true, logLanguageChanged throws before it records anything, so a failed report leaves
    // no entry in languageChanges.
    bool fail = false;

    QCoro::Task<> logLanguageChanged(QString oldLanguage, QString newLanguage) override
    {
        if (fail)
            throw std::runtime_error("offline");
        languageChanges.append({oldLanguage, newLanguage});
        // This makes the function a coroutine even though it awaits nothing. The exception thrown
        // above is therefore kept in the returned task and reaches the caller on co_await, as a
        // real asynchronous failure would, instead of escaping from the call itself.
        co_return;
    }
    void setCurrentLocale(QString languageCode) override { currentLocale = languageCode; }
};

// A container whose preferences live in a store at path, with the locale (if given) stored in it.
struct Fixture
{
    // The stored locale is written straight to the store, not through changeLocale, so the setup
    // leaves no entry in languageChanges. It is awaited here, before the test body can read a
    // provider, so the first read already finds it.
    explicit Fixture(const QString& path, std::optional<PreferenceValue> stored = std::nullopt,
                     std::vector<Override> extra = {})
        : store(PreferencesStore::open(path))
        , container(overrides(store, std::move(extra)))
    {
        if (stored)
            test::await(store->set(QStringLiteral("locale"), *stored));
        AnalyticsService::setInstance(&analytics);
    }
    // The body of a destructor runs before the members are destroyed, so the global pointer is
    // cleared while analytics still exists.
    ~Fixture() { AnalyticsService::setInstance(nullptr); }

    // Adds the store to whatever overrides the test brings, so the container reads its preferences
    // from this fixture's file and not from the user's own settings.
    static std::vector<Override> overrides(const std::shared_ptr<PreferencesStore>& store,
                                           std::vector<Override> extra)
    {
        extra.push_back(overrideWith(sharedPreferencesProvider, store));
        return extra;
    }
    LocalePreferences& notifier() { return container.notifier(localePreferencesProvider); }

    // The order of these members matters. They are built from top to bottom, so store is open
    // before container takes it in an override, and destroyed from bottom to top, so container
    // goes first and analytics last.
    RecordingAnalytics analytics;
    std::shared_ptr<PreferencesStore> store;
    ProviderContainer container;
};

} // namespace

class LocaleTest : public QObject
{
    Q_OBJECT

private slots:
    void localeValues_data();
    void localeValues();
    void matcher_data();
    void matcher();
    void platformLocaleParts_data();
    void platformLocaleParts();
    void storedLocale_data();
    void storedLocale();
    void deviceLocaleWhenNothingStored();
    void changeLocaleStoresReportsAndRebuilds();
    void failedWriteKeepsTheNewLocaleAndSendsNothing();
    void failedAnalyticsIsLoggedAndTheChangeStands();
    void textByKeyFollowsTheCurrentLocale();
    void qmlLabelFollowsTheLocale();
    void qmlWarnsOfUnknownKeysAndMissingParameters();

private:
    QTemporaryDir m_dir;
    int m_files = 0;
    // Gives a new path on every call (prefs-1.json, then prefs-2.json), so no data row or test
    // finds a locale left by another. It creates no file. A test that needs the same file twice
    // must keep the returned path.
    QString nextPath() { return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_files)); }
};

// An empty country means that the locale has none. The name column is the enumerator's own
// spelling, which is also the form written to the store, so "ptBr" is one name while its language
// and country are "pt" and "BR".
void LocaleTest::localeValues_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("display");
    QTest::newRow("en") << AppLocale::en << "en"
                        << "en" << QString() << "English";
    QTest::newRow("ar") << AppLocale::ar << "ar"
                        << "ar" << QString() << QString::fromUtf8("العربية");
    QTest::newRow("es") << AppLocale::es << "es"
                        << "es" << QString() << "Spanish";
    QTest::newRow("fa") << AppLocale::fa << "fa"
                        << "fa" << QString() << QString::fromUtf8("فارسی");
    QTest::newRow("fr") << AppLocale::fr << "fr"
                        << "fr" << QString() << QString::fromUtf8("Français");
    QTest::newRow("id") << AppLocale::id << "id"
                        << "id" << QString() << "Indonesian";
    QTest::newRow("ptBr") << AppLocale::ptBr << "ptBr"
                          << "pt"
                          << "BR"
                          << "Portuguese (Brazil)";
    QTest::newRow("ru") << AppLocale::ru << "ru"
                        << "ru" << QString() << QString::fromUtf8("Русский");
    QTest::newRow("tr") << AppLocale::tr << "tr"
                        << "tr" << QString() << QString::fromUtf8("Türkçe");
    QTest::newRow("zhCn") << AppLocale::zhCn << "zhCn"
                          << "zh"
                          << "CN" << QString::fromUtf8("简体中文");
    QTest::newRow("zhTw") << AppLocale::zhTw << "zhTw"
                          << "zh"
                          << "TW" << QString::fromUtf8("繁體中文");
}

void LocaleTest::localeValues()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, name);
    QFETCH(QString, language);
    QFETCH(QString, country);
    QFETCH(QString, display);
    QCOMPARE(appLocaleName(locale), name);
    QCOMPARE(appLocaleFromName(name), locale);
    QCOMPARE(appLocaleToString(locale), QStringLiteral("AppLocale.") + name);
    QCOMPARE(languageCode(locale), language);
    // A missing country is turned into an empty string to match the table, which has no other way
    // to write it.
    QCOMPARE(countryCode(locale).value_or(QString()), country);
    QVERIFY(!scriptCode(locale));
    QCOMPARE(localeName(locale), display);
    // Goes through QLocale and back: for zhTw the QLocale must still report "zh", or Qt would
    // format for another language than the one the app shows.
    QCOMPARE(QLocale::languageToCode(toQLocale(locale).language()), language);
    // The enumerator's number is used as an index, so allAppLocales must list the locales in the
    // order in which the enum declares them.
    QCOMPARE(allAppLocales[int(locale)], locale);
}

// The rows fix the order of the fallbacks. Language and country together win (zh-TW gives zhTw);
// next the language alone (zh-HK gives zhCn, pt-PT gives ptBr); next the country alone, even for a
// foreign language (ja-TW gives zhTw, ja-BR gives ptBr); and en when nothing fits (ja-JP).
void LocaleTest::matcher_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("country");
    QTest::addColumn<AppLocale>("expected");
    QTest::newRow("zh-Hant-TW") << "zh"
                                << "Hant"
                                << "TW" << AppLocale::zhTw;
    QTest::newRow("zh-HK") << "zh" << QString() << "HK" << AppLocale::zhCn;
    QTest::newRow("zh") << "zh" << QString() << QString() << AppLocale::zhCn;
    QTest::newRow("zh-TW") << "zh" << QString() << "TW" << AppLocale::zhTw;
    QTest::newRow("zh-Hans-CN") << "zh"
                                << "Hans"
                                << "CN" << AppLocale::zhCn;
    QTest::newRow("pt-BR") << "pt" << QString() << "BR" << AppLocale::ptBr;
    QTest::newRow("pt-PT") << "pt" << QString() << "PT" << AppLocale::ptBr;
    QTest::newRow("ja-TW") << "ja" << QString() << "TW" << AppLocale::zhTw;
    QTest::newRow("ja-BR") << "ja" << QString() << "BR" << AppLocale::ptBr;
    QTest::newRow("ja") << "ja" << QString() << QString() << AppLocale::en;
    QTest::newRow("ja-JP") << "ja" << QString() << "JP" << AppLocale::en;
    QTest::newRow("en-US") << "en" << QString() << "US" << AppLocale::en;
    QTest::newRow("ru-RU") << "ru" << QString() << "RU" << AppLocale::ru;
    QTest::newRow("fa-IR") << "fa"
                           << "Arab"
                           << "IR" << AppLocale::fa;
}

void LocaleTest::matcher()
{
    QFETCH(QString, language);
    QFETCH(QString, script);
    QFETCH(QString, country);
    QFETCH(AppLocale, expected);
    // Empty cells become nullopt, so the matcher sees an absent script or country and not one that
    // is present but blank.
    const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    QCOMPARE(AppLocaleUtils::instance().parseLocaleParts(language, opt(script), opt(country)), expected);
}

// Covers the step before the matcher: turning a QLocale into the parts it compares. No script is
// expected even for zh_Hant_TW, the country is kept for zh_HK although no app locale has it, and
// the old code "in" has to come out as "id".
void LocaleTest::platformLocaleParts_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("country");
    QTest::newRow("traditional Chinese, Taiwan") << "zh_Hant_TW"
                                                 << "zh" << QString() << "TW";
    QTest::newRow("Hong Kong") << "zh_HK"
                               << "zh" << QString() << "HK";
    QTest::newRow("Brazil") << "pt_BR"
                            << "pt" << QString() << "BR";
    QTest::newRow("old Indonesian code") << "in_ID"
                                         << "id" << QString() << "ID";
}

void LocaleTest::platformLocaleParts()
{
    QFETCH(QString, platform);
    QFETCH(QString, language);
    QFETCH(QString, script);
    QFETCH(QString, country);
    const LocaleParts parts = AppLocaleUtils::localeParts(QLocale(platform));
    QCOMPARE(parts.languageCode, language);
    QCOMPARE(parts.scriptCode.value_or(QString()), script);
    QCOMPARE(parts.countryCode.value_or(QString()), country);
}

// Three kinds of stored value are told apart. Names that can be current are used, with "zh"
// accepted for zhCn. Names of real locales that are not offered, such as "ru", give en silently.
// Anything else, including a wrong letter case or a number, gives en and one error line.
void LocaleTest::storedLocale_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<AppLocale>("expected");
    QTest::addColumn<int>("errors");
    QTest::newRow("zh") << QVariant("zh") << AppLocale::zhCn << 0;
    QTest::newRow("zhCn") << QVariant("zhCn") << AppLocale::zhCn << 0;
    QTest::newRow("zhTw") << QVariant("zhTw") << AppLocale::zhTw << 0;
    QTest::newRow("en") << QVariant("en") << AppLocale::en << 0;
    QTest::newRow("a locale never current") << QVariant("ru") << AppLocale::en << 0;
    QTest::newRow("another never current") << QVariant("ptBr") << AppLocale::en << 0;
    QTest::newRow("right to left, never current") << QVariant("ar") << AppLocale::en << 0;
    QTest::newRow("no such locale") << QVariant("xx") << AppLocale::en << 1;
    QTest::newRow("empty") << QVariant("") << AppLocale::en << 1;
    QTest::newRow("wrong case") << QVariant("ZhTw") << AppLocale::en << 1;
    QTest::newRow("not a text") << QVariant(qint64(3)) << AppLocale::en << 1;
}

void LocaleTest::storedLocale()
{
    QFETCH(QVariant, stored);
    QFETCH(AppLocale, expected);
    QFETCH(int, errors);
    // Capturing starts before the fixture exists, so the error is caught whether it is logged
    // during setup or at the first read.
    test::LogCapture log;
    // The QVariant only carries the cell through the table. The store must receive the row's real
    // type, because the number 3 has to arrive as a number for the "not a text" case to be tested
    // at all.
    const PreferenceValue value = stored.typeId() == QMetaType::QString
        ? PreferenceValue(stored.toString())
        : PreferenceValue(stored.toLongLong());
    Fixture f(nextPath(), value);
    QCOMPARE(f.container.read(localePreferencesProvider), expected);
    QCOMPARE(f.container.read(translationsProvider)->locale(), expected);
    int errorLines = 0;
    // Lines are counted, not just searched for, so an error repeated by the second provider read
    // would fail the row.
    for (const QString& line : log.lines()) {
        if (line.startsWith(QStringLiteral("LocalePreferences Error: error setting locale: [")))
            ++errorLines;
    }
    QCOMPARE(errorLines, errors);
    // For text the message must quote the rejected value, giving [xx], or [] for the empty string.
    // For the number only the beginning of the line is checked, by the count above.
    if (stored.typeId() == QMetaType::QString && errors)
        QVERIFY(log.contains(
            QStringLiteral("LocalePreferences Error: error setting locale: [%1]").arg(stored.toString())));
    // The stored value stays as it was.
    QCOMPARE(f.store->get(QStringLiteral("locale")), value);
}

void LocaleTest::deviceLocaleWhenNothingStored()
{
    // Run by CTest under several platform locales (see CMakeLists.txt).
    const QString expected = qEnvironmentVariable("ZINDLE_EXPECTED_LOCALE");
    if (expected.isEmpty())
        QSKIP("needs a platform locale set by the test run");
    Fixture f(nextPath());
    QCOMPARE(appLocaleName(f.container.read(localePreferencesProvider)), expected);
    // Falling back to the device's locale must not save it. A stored value would pin the app to
    // that locale even after the device's own setting changed.
    QVERIFY(!f.store->containsKey(QStringLiteral("locale")));
}

void LocaleTest::changeLocaleStoresReportsAndRebuilds()
{
    // Kept in a variable because two fixtures open this file one after the other. The inner block
    // ends the first before the second starts; otherwise the destructor of the first would clear
    // the analytics instance that the second had installed.
    const QString path = nextPath();
    {
        Fixture f(path, QString("en"));
        std::shared_ptr<const Translations> seen;
        // The last argument asks for a call at once with the current tree, which is why seen can
        // be read before any change. The callback writes to seen by reference, so seen is declared
        // first and outlives the subscription.
        auto sub = f.container.listen(
            translationsProvider, [&](const auto& tree) { seen = tree; }, true);
        QCOMPARE(seen->locale(), AppLocale::en);
        // Only the address is kept, for the comparison after the change. It must not be read
        // through, since seen gives up its share of the old tree when the new one arrives.
        const Translations* before = seen.get();

        test::await(f.notifier().changeLocale(AppLocale::zhTw));
        QCOMPARE(f.container.read(localePreferencesProvider), AppLocale::zhTw);
        QCOMPARE(seen->locale(), AppLocale::zhTw);
        QVERIFY(seen.get() != before);
        QCOMPARE(f.store->getString(QStringLiteral("locale")), QStringLiteral("zhTw"));
        // Exactly one entry proves that the fixture's own write was not reported. Analytics gets
        // language codes while the store gets the locale's name, so the same change appears as
        // "zh" here and as "zhTw" there.
        QCOMPARE(f.analytics.languageChanges, (QList<QPair<QString, QString>>{{"en", "zh"}}));
        QCOMPARE(f.analytics.currentLocale, QStringLiteral("zh"));

        test::await(f.notifier().changeLocale(AppLocale::zhCn));
        // Moving between the two Chinese locales is still reported, although both sides have the
        // same language code.
        QCOMPARE(f.analytics.languageChanges.last(), (QPair<QString, QString>{"zh", "zh"}));
        QCOMPARE(seen->locale(), AppLocale::zhCn);
    }
    // The choice survives a restart.
    Fixture again(path);
    QCOMPARE(again.container.read(localePreferencesProvider), AppLocale::zhCn);
}

void LocaleTest::failedWriteKeepsTheNewLocaleAndSendsNothing()
{
    // The store's folder is a plain file, so the store cannot write.
    const QString blocker = nextPath();
    QFile file(blocker);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // No stored locale is passed, because the fixture would have to write it through the same
    // blocked path.
    Fixture f(blocker + QStringLiteral("/prefs.json"));
    // The failure reaches the caller as an error, yet the checks below expect the new locale to
    // stay in use for this run. Nothing is reported, so the analytics call depends on a successful
    // write.
    QCOMPARE(errorOf(f.notifier().changeLocale(AppLocale::zhCn)),
             QStringLiteral("the locale could not be stored"));
    QCOMPARE(f.container.read(localePreferencesProvider), AppLocale::zhCn);
    QCOMPARE(f.container.read(translationsProvider)->locale(), AppLocale::zhCn);
    QVERIFY(f.analytics.languageChanges.isEmpty());
}

void LocaleTest::failedAnalyticsIsLoggedAndTheChangeStands()
{
    test::LogCapture log;
    Fixture f(nextPath(), QString("en"));
    f.analytics.fail = true;
    test::await(f.notifier().changeLocale(AppLocale::zhTw));
    // Retries while events are processed, because the report may finish after changeLocale has
    // returned. The text "offline" comes from the exception that RecordingAnalytics throws, so the
    // warning has to carry the cause.
    QTRY_VERIFY(log.contains(QString::fromUtf8("LocalePreferences Warning: 追踪语言切换事件失败: offline")));
    QCOMPARE(f.container.read(localePreferencesProvider), AppLocale::zhTw);
    QCOMPARE(f.store->getString(QStringLiteral("locale")), QStringLiteral("zhTw"));
}

namespace {

// Replaces the provider's builder: zhCn gets the fake tree, labelled zhCn, and the other locales
// get their normal one. A switch to zhCn then shows up as a visible change of text.
Override fakeFrenchForZhCn()
{
    // No Chinese texts exist yet: the test's small tree stands in for a locale with texts of its own.
    return translationsProvider.overrideWith([](Ref& ref) -> std::shared_ptr<const Translations> {
        // Watching, and not just reading, makes this builder run again when the locale changes.
        // Without it the first tree would stay for the container's whole life.
        const AppLocale locale = ref.watch(localePreferencesProvider);
        return locale == AppLocale::zhCn ? test::FakeTextTree::build(AppLocale::zhCn)
                                         : buildTranslations(locale);
    });
}

} // namespace

void LocaleTest::textByKeyFollowsTheCurrentLocale()
{
    // Asked before a container is set, the lookup still answers, with the English text.
    QCOMPARE(textByKey(QStringLiteral("home.pageTitle")), QStringLiteral("Home"));
    Fixture f(nextPath(), QString("zhCn"), {fakeFrenchForZhCn()});
    // The scope holds a plain pointer to this local container, so it is set back to nullptr at the
    // end, before f is destroyed.
    ProviderScope::setContainer(&f.container);
    QCOMPARE(textByKey(QStringLiteral("home.pageTitle")), QStringLiteral("Accueil"));
    // The fake tree has no text of its own for this key, so the English one shows through.
    QCOMPARE(textByKey(QStringLiteral("home.brandSlogan")), QStringLiteral("Your world. Connected."));
    QCOMPARE(textByKey(QStringLiteral("profile.update.namedSuccessMsg"), {{"name", "A"}}),
             QString::fromUtf8("\u00AB A \u00BB mis \u00E0 jour"));
    {
        // Captured in a block of its own, so the count of two covers just these lookups: one line
        // for the unknown key, which comes back as it was given, and one for the missing
        // parameter, whose placeholder stays in the text.
        test::LogCapture log;
        QCOMPARE(textByKey(QStringLiteral("home.nope")), QStringLiteral("home.nope"));
        QCOMPARE(textByKey(QStringLiteral("profile.update.namedFailureMsg")),
                 QStringLiteral("Failed to Update \"${name}\""));
        QCOMPARE(log.lines().size(), 2);
    }
    ProviderScope::setContainer(nullptr);
}

void LocaleTest::qmlLabelFollowsTheLocale()
{
    Fixture f(nextPath(), QString("en"), {fakeFrenchForZhCn()});
    ProviderScope::setContainer(&f.container);
    {
        // The helper lives in an inner block so that the QML objects and their bindings are gone
        // before the scope loses its container.
        test::QmlTestHelper qml;
        // The aliases make the label texts readable from C++ through property(). The view is
        // loaded once, so the later checks see new texts only if the bindings evaluate again after
        // a change of locale.
        QObject* view = qml.loadData(R"(
            import QtQuick
            import QtQuick.Controls
            import Zindle
            Item {
                property alias title: title.text
                property alias named: named.text
                property alias slogan: slogan.text
                property alias consent: consent.text
                Label { id: title; text: Texts.t("home.pageTitle") }
                Label { id: named; text: Texts.t("profile.update.namedSuccessMsg", {name: "Work"}) }
                Label { id: slogan; text: Texts.t("home.brandSlogan") }
                Label { id: consent; textFormat: Text.StyledText; text: Texts.rich("config.warpConsent.description") }
            }
        )");
        QVERIFY2(view, qPrintable(qml.warnings().join('\n')));
        QCOMPARE(view->property("title").toString(), QStringLiteral("Home"));
        QCOMPARE(view->property("named").toString(), QStringLiteral("\"Work\" Updated Successfully"));
        // In QML a rich text arrives as HTML in which the parameter names, tos and privacy, serve
        // as link targets.
        QVERIFY(view->property("consent").toString().contains(QStringLiteral(
            "<a href=\"tos\">Terms of Service</a> and <a href=\"privacy\">Privacy Policy</a>.")));

        test::await(f.notifier().changeLocale(AppLocale::zhCn));
        QCOMPARE(view->property("title").toString(), QStringLiteral("Accueil"));
        QCOMPARE(view->property("named").toString(), QString::fromUtf8("\u00AB Work \u00BB mis \u00E0 jour"));
        QCOMPARE(view->property("slogan").toString(), QStringLiteral("Your world. Connected."));

        test::await(f.notifier().changeLocale(AppLocale::en));
        QCOMPARE(view->property("title").toString(), QStringLiteral("Home"));
        QCOMPARE(f.store->getString(QStringLiteral("locale")), QStringLiteral("en"));
        // Two entries, for en to zh and zh back to en; showing the texts adds none.
        QCOMPARE(f.analytics.languageChanges.size(), 2);
        // Checked last, so it also covers warnings raised while the bindings were evaluated again.
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
    }
    ProviderScope::setContainer(nullptr);
}

// Mistakes in QML must not leave a blank label. A misspelled key shows itself, a missing parameter
// shows its placeholder, and both raise a warning that names the culprit.
void LocaleTest::qmlWarnsOfUnknownKeysAndMissingParameters()
{
    Fixture f(nextPath(), QString("en"));
    ProviderScope::setContainer(&f.container);
    {
        test::QmlTestHelper qml;
        QObject* view = qml.loadData(R"(
            import QtQuick
            import Zindle
            Item {
                property string unknown: Texts.t("home.pageTitel")
                property string missing: Texts.t("profile.update.namedSuccessMsg")
            }
        )");
        QVERIFY(view);
        QCOMPARE(view->property("unknown").toString(), QStringLiteral("home.pageTitel"));
        QCOMPARE(view->property("missing").toString(), QStringLiteral("\"${name}\" Updated Successfully"));
        const QString warnings = qml.warnings().join('\n');
        QVERIFY2(warnings.contains(QStringLiteral("unknown text key [home.pageTitel]")),
                 qPrintable(warnings));
        QVERIFY2(warnings.contains(QStringLiteral("missing its parameter [name]")), qPrintable(warnings));
    }
    ProviderScope::setContainer(nullptr);
}

// The application object made by QTEST_MAIN is needed for the QML labels. The moc include has to
// follow the class, since its Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(LocaleTest)
#include "locale_test.moc"
