/*
 * Checks the further locale trees against fixed expectations: which keys each carries, exact
 * texts, rich texts with links, the letters and punctuation of a language, the layout of the store
 * description and whether a font has the glyphs. A check builds its tree with buildTranslations()
 * and reads it by key path, by typed accessor or by walking the TextKey values from 0 to
 * textKeyCount. A key that a tree doesn't carry is answered in English, so the walks over a
 * language's own texts skip it. Expected texts are exact, odd spellings and spaces at the ends
 * included, so a changed text needs a change here too.
 */
#include "locale_texts.h"

#include <QMap>
#include <QTest>
#include <algorithm>

using namespace zindle;
using namespace zindle::test;

namespace {

using SectionCounts = QMap<QString, int>;

// The key paths each section carries in the set every further tree shares.
const SectionCounts sharedSet{
    {"general", 21}, {"intro", 2},    {"home", 3},      {"stats", 8},       {"profile", 61},
    {"proxies", 15}, {"logs", 8},     {"settings", 61}, {"about", 7},       {"appUpdate", 8},
    {"tray", 7},     {"failure", 29}, {"play", 3},      {"connection", 10}, {"config", 77},
};

// Takes the counts by value, so sharedSet itself stays as it is and calls can be nested. A section
// that isn't in the map yet starts at 0: adding 4 to "window" makes a new entry of 4. A negative
// number takes keys away, so -1 on "config" turns 77 into 76.
SectionCounts plus(SectionCounts counts, const QString& section, int more)
{
    counts[section] += more;
    return counts;
}

// Counts carried keys under the first part of their path, so "settings.general.regions.ir" counts
// for "settings". An entry comes into being with the first carried key, so a section without one
// is missing from the result and not listed as 0. The expected map has to leave it out as well,
// because comparing two maps compares their keys too.
SectionCounts carriedPerSection(const Tree& tree)
{
    SectionCounts counts;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (tree->carries(key))
            ++counts[pathOf(key).section(QLatin1Char('.'), 0, 0)];
    }
    return counts;
}

// Decodes a literal as UTF-8. The tables below need this for their Arabic, Cyrillic and accented
// texts, which a Latin-1 conversion would garble.
QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

// How a store description stands against the English lines.
enum class DescriptionLayout {
    englishLines, // the same lines, paragraphs and list items
    protocolsOnOneLine, // paragraphs, with the protocols run together on one line
    listLines, // paragraphs of their own, with list items on lines of their own
    oneParagraph, // no line break at all
    lineFeedMarkers, // a literal marker where the English has an empty line
};

} // namespace

#include "fixtures/shared_meta_types.h"
// A test column can hold only types known to the metatype system. The macro has to stand at global
// scope, so it comes after the anonymous namespace that defines DescriptionLayout has closed.
Q_DECLARE_METATYPE(zindle::TextSpan)
Q_DECLARE_METATYPE(DescriptionLayout)

// The further trees with a file of texts: the keys each carries, the texts fixed for it, and the forms of its
// language.
class FurtherTextsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs the slots by name: one ending in _data fills a table, and the slot without the
    // ending then runs once for each row. The two French and Russian checks have no table and run
    // once.
    void keySets_data();
    void keySets();
    void fixedTexts_data();
    void fixedTexts();
    void richTexts_data();
    void richTexts();
    void lettersOfTheLanguage_data();
    void lettersOfTheLanguage();
    void frenchSpacingBeforePunctuation();
    void russianWordsKeepToOneScript();
    void storeDescription_data();
    void storeDescription();
    void everyTextHasItsGlyphs_data();
    void everyTextHasItsGlyphs();
};

// The total and the counts by section have to agree. The shared set adds up to 320; Persian has 2
// more in "config", which makes 322, Indonesian has 1 fewer, 319, and Russian has 2 + 5 + 4 = 11
// more, 331. When a tree gains or loses a key, both columns of its row change.
void FurtherTextsTest::keySets_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<int>("carried");
    QTest::addColumn<SectionCounts>("sections");
    QTest::newRow("ar") << AppLocale::ar << 320 << sharedSet;
    QTest::newRow("es") << AppLocale::es << 320 << sharedSet;
    QTest::newRow("fa") << AppLocale::fa << 322 << plus(sharedSet, "config", 2);
    QTest::newRow("fr") << AppLocale::fr << 320 << sharedSet;
    QTest::newRow("id") << AppLocale::id << 319 << plus(sharedSet, "config", -1);
    QTest::newRow("ptBr") << AppLocale::ptBr << 320 << sharedSet;
    QTest::newRow("ru") << AppLocale::ru << 331
                        << plus(plus(plus(sharedSet, "config", 2), "settings", 5), "window", 4);
    QTest::newRow("tr") << AppLocale::tr << 320 << sharedSet;
}

// What a further tree carries, and the English it answers with for the rest.
void FurtherTextsTest::keySets()
{
    QFETCH(AppLocale, locale);
    QFETCH(int, carried);
    QFETCH(SectionCounts, sections);
    const Tree tree = buildTranslations(locale);
    // The English tree is the yardstick for keys that the further tree leaves out.
    const Tree en = Translations::build();
    QCOMPARE(tree->locale(), locale);
    // Each build makes a tree of its own.
    QVERIFY(buildTranslations(locale) != tree);
    // The map is compared before the total, so a failure names the section in which the numbers
    // differ.
    QCOMPARE(carriedPerSection(tree), sections);
    int own = 0;
    for (int i = 0; i < textKeyCount; ++i)
        own += tree->carries(static_cast<TextKey>(i)) ? 1 : 0;
    // Counted straight from the tree and not summed from the map, so a mistake in splitting the
    // paths can't hide in both numbers.
    QCOMPARE(own, carried);

    // A section outside the further set: every text English, typed and keyed.
    for (int i = 0; i < textKeyCount; ++i) {
        // The section is found by the start of the path, dot included, so a key added to it later
        // is covered too, while a section whose name merely begins the same way isn't touched.
        const auto key = static_cast<TextKey>(i);
        if (pathOf(key).startsWith(QLatin1String("purchase.")))
            QVERIFY2(!tree->carries(key), qPrintable(pathOf(key)));
    }
    QCOMPARE(tree->purchase().pageTitle(), QStringLiteral("Plans"));
    QCOMPARE((*tree)["purchase.subscribe"]->text(), QStringLiteral("Subscribe"));
    // The English answer is still a template: format() puts "x" in the place of the error
    // parameter, as it would for a text of the tree's own.
    QCOMPARE((*tree)["payments.loadFailed"]->format({{"error", "x"}}), QStringLiteral("Failed to load: x"));
    // The product name is the same in every tree.
    QCOMPARE(tree->general().appTitle(), QStringLiteral("Zindle"));
    QCOMPARE((*tree)["general.appTitle"]->text(), QStringLiteral("Zindle"));
    // Keys of carried sections that the set leaves out.
    QCOMPARE((*tree)["home.connectionDuration"]->text(), QStringLiteral("Duration"));
    QCOMPARE(tree->home().connectionDuration(), QStringLiteral("Duration"));
    // Compared with what the English tree answers and not with a literal, so the wording of this
    // message can change without a change here.
    QCOMPARE(tree->failure().singbox().missingPrivilegeMsgMacos(),
             en->failure().singbox().missingPrivilegeMsgMacos());
    QCOMPARE((*tree)["failure.singbox.missingPrivilegeMsgMacos"]->text(),
             en->failure().singbox().missingPrivilegeMsgMacos());
    // Only the Russian tree has its own Brazil label and closing question.
    const bool russian = locale == AppLocale::ru;
    // Comparing the result of == with !russian checks both directions in one line. For Russian the
    // text must differ from the English, for the other locales it must equal it; a plain QCOMPARE
    // of the texts would cover only the second case. The Indonesian checks below work the same
    // way.
    QCOMPARE(tree->settings().general().regions().br() == utf8("Brazil (br) \U0001F1E7\U0001F1F7"), !russian);
    QCOMPARE((*tree)["window.alertMessage"]->text() == utf8("Hide or Exit the application?"), !russian);
    // Only the Indonesian tree leaves the service mode's title to English.
    const bool indonesian = locale == AppLocale::id;
    QCOMPARE(tree->config().serviceMode() == QStringLiteral("Service Mode"), indonesian);
    QCOMPARE((*tree)["config.serviceMode"]->text() == QStringLiteral("Service Mode"), indonesian);
    // A fallback text with a parameter: the typed call fills in "tun" just as the English tree
    // does, and the keyed lookup below still names the parameter.
    QCOMPARE(tree->config().unsupportedServiceMode().message({.mode = "tun"}),
             en->config().unsupportedServiceMode().message({.mode = "tun"}));
    QCOMPARE((*tree)["config.unsupportedServiceMode.message"]->names(), QStringList{"mode"});
    // A section is no key.
    QVERIFY(!(*tree)["config"]);
    QVERIFY(!(*tree)["settings.general"]);
}

// Each row pins one text of one locale: its key path, the arguments, an optional typed accessor
// and the exact result. Where several keys share one translation, each has a row of its own, so
// that none can change unnoticed. Rows that expect English mark the gaps of a tree; once a tree
// gains such a key, its row here and its count in keySets_data() both have to change.
void FurtherTextsTest::fixedTexts_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("key");
    // Empty for a plain text.
    QTest::addColumn<QVariantHash>("args");
    // Null for a key reached by keyed lookup alone.
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
    // Keeps the order of the columns in one place, so that the rows below can't mix them up. The
    // key paths are plain ASCII, so Latin-1 is enough for them, whereas the texts arrive already
    // decoded by utf8().
    auto row = [](const char* name, AppLocale locale, const char* key, QVariantHash args, Typed typed,
                  const QString& text) {
        QTest::newRow(name) << locale << QString::fromLatin1(key) << args << typed << text;
    };
    const AppLocale ar = AppLocale::ar;
    const AppLocale fa = AppLocale::fa;

    // Arabic: the pieces of the parameterised texts, in order.
    row(
        "ar: 30 days", ar, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("تبقى 30 يومًا"));
    // The amounts are passed as finished strings with their units, so "2 GB" and "10 GB" go into
    // the sentence unchanged and keep their Latin letters. The same pair is used for the other
    // languages that have this row, which makes the different sentence orders easy to compare.
    row(
        "ar: 2 GB of 10 GB", ar, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("استُهلك 2 GB من أصل 10 GB حركة مرور"));
    // With nullptr in the typed column, fixedTexts() checks this key by path alone. The delay is
    // passed as the number 120 and not as a string; the unit comes from the text itself.
    row("ar: delay 120", ar, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("التأخير: 120 مللي ثانية"));
    row(
        "ar: named success", ar, "profile.update.namedSuccessMsg", {{"name", "Work"}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = "Work"}); },
        utf8("تم تحديث \"Work\" بنجاح"));
    row(
        "ar: active profile, quoted", ar, "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        utf8("اسم ملف التعريف النشط: \"Work\"."));
    row(
        "ar: update message", ar, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("إصدار جديد من Zindle متاح. هل تريد التحديث الآن؟"));
    // One line break, after the title; the credit goes to the translation team.
    row(
        "ar: about title", ar, "about.pageTitle", {}, [](auto& t) { return t.about().pageTitle(); },
        utf8("حول\nتعريب:م. فريق ترجمة Zindle"));
    // Shared texts.
    row(
        "ar: reset", ar, "general.reset", {}, [](auto& t) { return t.general().reset(); },
        utf8("إعادة تعيين"));
    // This key and the tray's connect action below have the same Arabic word. They are separate
    // keys all the same, so each is checked by itself.
    row(
        "ar: stats connection", ar, "stats.connection", {}, [](auto& t) { return t.stats().connection(); },
        utf8("الاتصال"));
    row(
        "ar: tray connect", ar, "tray.status.connect", {},
        [](auto& t) { return t.tray().status().connect(); }, utf8("الاتصال"));
    // Anomalies kept as they are.
    row(
        "ar: mux in English", ar, "config.section.mux", {},
        [](auto& t) { return t.config().section().mux(); }, utf8("MultiPlexer"));
    // The same key is the exception in the Arabic row of lettersOfTheLanguage_data(). If this text
    // is respelt with Arabic letters only, that exception has to go as well, since the check there
    // demands that it still holds a foreign letter.
    row(
        "ar: Persian gaf", ar, "about.telegramChannel", {},
        [](auto& t) { return t.about().telegramChannel(); }, utf8("قناة تلگرام"));
    row(
        "ar: region without flag", ar, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); }, utf8("إيران (ir)"));
    // A flag is a pair of regional indicator characters, here those for T and R. They lie beyond
    // U+FFFF, so the literal needs the long escape with eight hex digits.
    row(
        "ar: Turkey keeps its flag", ar, "settings.general.regions.tr", {},
        [](auto& t) { return t.settings().general().regions().tr(); },
        utf8("تركيا (tr) \U0001F1F9\U0001F1F7"));
    row(
        "ar: reconnect, no ellipsis", ar, "connection.reconnectMsg", {},
        [](auto& t) { return t.connection().reconnectMsg(); }, utf8("أعد الاتصال ليتم تطبيق التغييرات"));
    // English where the tree carries nothing, inside Arabic sections too.
    row(
        "ar: official website", ar, "about.officialWebsite", {},
        [](auto& t) { return t.about().officialWebsite(); }, utf8("Official Website"));
    // The surrounding section is Arabic, yet this key falls back to English: the fallback works
    // for single keys and not for whole sections. The Russian row for the same key expects a
    // Russian word.
    row(
        "ar: closing action", ar, "settings.general.actionsAtClosing.exit", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().exit(); }, utf8("Exit"));
    row(
        "ar: Xray label", ar, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("Use Xray-core When Possible"));

    // Persian: values first where Persian puts them.
    row(
        "fa: 30 days", fa, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("30 روز باقی مانده"));
    // U+200C is the zero-width non-joiner, which keeps two letters from joining without showing a
    // blank. It is written as an escape because an editor doesn't show it, and a text that lacks
    // it fails the comparison.
    row(
        "fa: updated, value first", fa, "profile.subscription.updatedTimeAgo", {{"timeago", "5m"}},
        [](auto& t) { return t.profile().subscription().updatedTimeAgo({.timeago = "5m"}); },
        utf8("5m به\u200cروزرسانی شد"));
    row(
        "fa: 2 GB of 10 GB", fa, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("2 GB از 10 GB ترافیک مصرف شده"));
    // The number and the unit stand together as "120ms", while the Arabic row has a blank there
    // and spells the unit out. The spacing belongs to each translation and isn't added by the
    // formatting.
    row("fa: delay 120, unit without blank", fa, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("تأخیر: 120ms"));
    row(
        "fa: named success", fa, "profile.update.namedSuccessMsg", {{"name", "Work"}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = "Work"}); },
        utf8("\"Work\" با موفقیت به\u200cروز شد"));
    // The non-joiner the printed word had lost.
    row(
        "fa: named failure, restored non-joiner", fa, "profile.update.namedFailureMsg", {{"name", "Work"}},
        [](auto& t) { return t.profile().update().namedFailureMsg({.name = "Work"}); },
        utf8("به\u200cروزرسانی \"Work\" ناموفق بود"));
    row(
        "fa: active profile, no quotes", fa, "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        utf8("نام پروفایل فعال: Work"));
    row(
        "fa: update message", fa, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("نسخه\u200cی جدیدی از Zindle در دسترس است. آیا می\u200cخواهید آن را به\u200cروزرسانی کنید؟"));
    // Blanks and non-joiners at the ends are part of the texts.
    row(
        "fa: reset tunnel, leading non-joiner", fa, "settings.advanced.resetTunnel", {},
        [](auto& t) { return t.settings().advanced().resetTunnel(); }, utf8("\u200cبازنشانی پروفایل VPN"));
    // Nothing trims the texts before the comparison, so the blank at the start has to be in the
    // tree too. The same goes for the blank at the end of the next row's text.
    row(
        "fa: leading blank", fa, "failure.connection.unexpected", {},
        [](auto& t) { return t.failure().connection().unexpected(); }, utf8(" خطای غیرمنتظره در اتصال"));
    row(
        "fa: trailing blank", fa, "config.mtu", {}, [](auto& t) { return t.config().mtu(); },
        utf8("سایز بسته (MTU) "));
    // Shared texts.
    row(
        "fa: stats connection", fa, "stats.connection", {}, [](auto& t) { return t.stats().connection(); },
        utf8("اتصال"));
    row(
        "fa: tray connect", fa, "tray.status.connect", {},
        [](auto& t) { return t.tray().status().connect(); }, utf8("اتصال"));
    // This row and the next two expect one Persian word for three keys in different sections. The
    // English texts can differ where the translation doesn't, so the keys can't be merged.
    row(
        "fa: toggle disabled", fa, "general.toggle.disabled", {},
        [](auto& t) { return t.general().toggle().disabled(); }, utf8("غیرفعال"));
    row(
        "fa: state disable", fa, "general.state.disable", {},
        [](auto& t) { return t.general().state().disable(); }, utf8("غیرفعال"));
    row(
        "fa: IPv6 disable", fa, "config.ipv6Modes.disable", {},
        [](auto& t) { return t.config().ipv6Modes().disable(); }, utf8("غیرفعال"));
    row(
        "fa: unexpected", fa, "failure.connectivity.unexpected", {},
        [](auto& t) { return t.failure().connectivity().unexpected(); }, utf8("خطای غیرمنتظره"));
    // The region written the Arabic way keeps its flag, as the Persian ones do.
    row(
        "fa: Indonesia, Arabic spelling", fa, "settings.general.regions.id", {},
        [](auto& t) { return t.settings().general().regions().id(); },
        utf8("إندونيسيا (id) \U0001F1EE\U0001F1E9"));
    // Iran's label has its flag here, while the Arabic and Brazilian rows for the same key expect
    // none. Whether a flag is shown is part of each tree's text and isn't derived from the region.
    row(
        "fa: Iran with flag", fa, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); },
        utf8("ایران (ir) \U0001F1EE\U0001F1F7"));
    // Persian carries this label itself, as Russian does. The Arabic, French, Brazilian and
    // Turkish rows for the same key expect the English fallback.
    row(
        "fa: Xray label", fa, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("استفاده از Xray-core در صورت ممکن"));
    row("fa: start", fa, "intro.start", {}, nullptr, utf8("آغاز"));
    row("fa: store summary in English", fa, "play.short_description", {}, nullptr,
        utf8("Auto, SSH, VLESS, VMess, Trojan, Reality, Sing-Box, Clash, XRay, Shadowsocks"));
    // English where the tree carries nothing.
    row(
        "fa: node switch error", fa, "proxies.nodeSwitchError", {},
        [](auto& t) { return t.proxies().nodeSwitchError(); }, utf8("Failed to switch node"));
    row(
        "fa: closing action", fa, "settings.general.actionsAtClosing.hide", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().hide(); }, utf8("Hide"));

    const AppLocale es = AppLocale::es;
    // Spanish: "días" whatever the number, no space before the unit.
    row(
        "es: 1 day, still plural", es, "profile.subscription.remainingDuration", {{"duration", 1}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 1}); },
        utf8("1 días restantes"));
    // The same amounts as in the Arabic and Persian rows; here both stand before the words that
    // explain them.
    row(
        "es: 2 GB of 10 GB", es, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("2 GB de 10 GB Tráfico Consumido"));
    row("es: delay 120", es, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("Retraso: 120ms"));
    row(
        "es: named success", es, "profile.update.namedSuccessMsg", {{"name", "Work"}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = "Work"}); },
        utf8("\"Work\" actualizado exitosamente"));
    row(
        "es: update message", es, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("Hay disponible una nueva versión de Zindle. ¿Te gustaría actualizar ahora?"));
    row(
        "es: logs", es, "logs.pageTitle", {}, [](auto& t) { return t.logs().pageTitle(); },
        utf8("Registros"));
    // "Proxy" three times, though the English texts differ.
    row(
        "es: proxy service", es, "config.serviceModes.proxy", {},
        [](auto& t) { return t.config().serviceModes().proxy(); }, utf8("Proxy"));
    row(
        "es: proxy, short", es, "config.shortServiceModes.proxy", {},
        [](auto& t) { return t.config().shortServiceModes().proxy(); }, utf8("Proxy"));
    // Checked by path alone, unlike the two rows before it, which also go through a typed
    // accessor.
    row("es: per-app proxy", es, "settings.network.perAppProxyModes.include", {}, nullptr, utf8("Proxy"));
    // Anomalies kept as they are.
    row(
        "es: detour in English, lower case", es, "config.warpDetourModes.inbound", {},
        [](auto& t) { return t.config().warpDetourModes().inbound(); }, utf8("Detour WARP through proxies"));
    row(
        "es: its twin in Spanish", es, "config.warpDetourModes.warpOverProxy", {},
        [](auto& t) { return t.config().warpDetourModes().warpOverProxy(); },
        utf8("Desviar WARP a través de los servidores proxy"));
    row(
        "es: noise", es, "config.warpNoise", {}, [](auto& t) { return t.config().warpNoise(); },
        utf8("Noise"));
    row(
        "es: China in capitals, no flag", es, "settings.general.regions.cn", {},
        [](auto& t) { return t.settings().general().regions().cn(); }, utf8("China (CN)"));
    row(
        "es: Turkey keeps its flag", es, "settings.general.regions.tr", {},
        [](auto& t) { return t.settings().general().regions().tr(); },
        utf8("Turquía (tr) \U0001F1F9\U0001F1F7"));
    // The name is rendered as the common noun for a collision. The Spanish row of
    // storeDescription_data() expects the same noun in the store description, so a correction has
    // to cover both. The Indonesian row for this key keeps the English wording.
    row("es: Clash error", es, "failure.clash.core", {{"reason", "x"}}, nullptr, utf8("Error de choque x"));
    // English where the tree carries nothing, inside Spanish sections too.
    row(
        "es: official website", es, "about.officialWebsite", {},
        [](auto& t) { return t.about().officialWebsite(); }, utf8("Official Website"));
    row(
        "es: closing action", es, "settings.general.actionsAtClosing.exit", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().exit(); }, utf8("Exit"));

    const AppLocale fr = AppLocale::fr;
    // French: the no-break spaces where a line must not break.
    row(
        "fr: 30 days", fr, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("30\u00a0jours restants"));
    // Three no-break spaces: before the colon, after it and before the unit, so the label can't be
    // broken over two lines. An escape of this form takes exactly four hex digits, so the digits
    // of 120 that follow aren't read as part of it. The next text has one no-break space, before
    // the colon, and a plain one after it.
    row("fr: delay 120", fr, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("Délai\u00a0:\u00a0120\u00a0ms"));
    row("fr: testing", fr, "proxies.delaySemantics.testing", {}, nullptr,
        utf8("Délai\u00a0: test en cours..."));
    row(
        "fr: active profile", fr, "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        utf8("Nom du profil actif\u00a0: \"Work\"."));
    // "delete" is a keyword in C++, so the accessor for this part of the path is called delete_(),
    // while the key path keeps the plain word.
    row(
        "fr: delete, question", fr, "profile.delete.confirmationMsg", {},
        [](auto& t) { return t.profile().delete_().confirmationMsg(); },
        utf8("Supprimer définitivement le profil\u00a0?"));
    // The blank between "API" and the name is a no-break space as well. It looks like a plain one
    // when printed, so a failure here can show two texts that seem equal.
    row(
        "fr: Clash API", fr, "config.enableClashApi", {}, [](auto& t) { return t.config().enableClashApi(); },
        utf8("Activer l'API\u00a0Clash"));
    row(
        "fr: update message", fr, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8(
            "Une nouvelle version de Zindle est disponible. Souhaitez-vous mettre à jour maintenant\u00a0?"));
    // "Télécharger" for upload and download alike.
    row(
        "fr: upload", fr, "profile.subscription.upload", {},
        [](auto& t) { return t.profile().subscription().upload(); }, utf8("Télécharger"));
    row(
        "fr: download", fr, "profile.subscription.download", {},
        [](auto& t) { return t.profile().subscription().download(); }, utf8("Télécharger"));
    row("fr: asset download", fr, "settings.geoAssets.download", {}, nullptr, utf8("Télécharger"));
    row(
        "fr: tray connecting", fr, "tray.status.connecting", {},
        [](auto& t) { return t.tray().status().connecting(); }, utf8("De liaison"));
    // The connection page and the tray have the same French text for this state but separate keys,
    // so a better wording has to be entered under both.
    row(
        "fr: connecting", fr, "connection.connecting", {},
        [](auto& t) { return t.connection().connecting(); }, utf8("De liaison"));
    row(
        "fr: WARP section, trailing space", fr, "config.section.warp", {},
        [](auto& t) { return t.config().section().warp(); }, utf8("Options de WARP "));
    // One protocol name is translated as the wooden horse it is named after, here in lower case.
    // The French row of storeDescription_data() expects it too, there with a capital letter.
    row("fr: store summary", fr, "play.short_description", {}, nullptr,
        utf8("Auto, SSH, VLESS, VMess, cheval de Troie, Reality, Sing-Box, Clash, XRay, Shadowsocks"));
    // English where the tree carries nothing.
    row(
        "fr: Xray label", fr, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("Use Xray-core When Possible"));
    row(
        "fr: node switch error", fr, "proxies.nodeSwitchError", {},
        [](auto& t) { return t.proxies().nodeSwitchError(); }, utf8("Failed to switch node"));
    row(
        "fr: closing action", fr, "settings.general.actionsAtClosing.hide", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().hide(); }, utf8("Hide"));

    const AppLocale pt = AppLocale::ptBr;
    // Brazilian Portuguese.
    row(
        "ptBr: 30 days", pt, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("30 dias restantes"));
    // The name is empty but the argument table isn't: it has one entry, so fixedTexts() calls
    // format() and not text(). The quotation marks belong to the text and stay, with nothing
    // between them.
    row(
        "ptBr: named success, empty name", pt, "profile.update.namedSuccessMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = ""}); },
        utf8("\"\" atualizado com sucesso"));
    row("ptBr: delay 120, lower case", pt, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("atraso: 120ms"));
    row(
        "ptBr: update message", pt, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("Uma nova versão de Zindle está disponível. Gostaria de atualizar agora?"));
    // "Ignorar" twice.
    row(
        "ptBr: ignore update", pt, "appUpdate.ignoreBtnTxt", {},
        [](auto& t) { return t.appUpdate().ignoreBtnTxt(); }, utf8("Ignorar"));
    // The second key with this word; it has no typed accessor in its row, so only the lookup by
    // path is checked.
    row("ptBr: bypass apps", pt, "settings.network.perAppProxyModes.exclude", {}, nullptr, utf8("Ignorar"));
    // Of the region labels it carries, only Turkey's has a flag.
    row(
        "ptBr: Iran without flag", pt, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); }, utf8("Irã (ir)"));
    row(
        "ptBr: Turkey keeps its flag", pt, "settings.general.regions.tr", {},
        [](auto& t) { return t.settings().general().regions().tr(); },
        utf8("Turquia (tr) \U0001F1F9\U0001F1F7"));
    row(
        "ptBr: proxies in English", pt, "proxies.pageTitle", {},
        [](auto& t) { return t.proxies().pageTitle(); }, utf8("Proxies"));
    // English where the tree carries nothing.
    row(
        "ptBr: Brazil", pt, "settings.general.regions.br", {},
        [](auto& t) { return t.settings().general().regions().br(); },
        utf8("Brazil (br) \U0001F1E7\U0001F1F7"));
    // The English fallback again, this time for a key whose last part begins with a capital
    // letter. Key paths have to be written exactly so, in the typed accessor as well as in the
    // string.
    row(
        "ptBr: Xray label", pt, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("Use Xray-core When Possible"));
    row(
        "ptBr: window close", pt, "window.close", {}, [](auto& t) { return t.window().close(); },
        utf8("Exit"));

    const AppLocale id = AppLocale::id;
    // Indonesian: the value where Indonesian puts it.
    row(
        "id: 30 days, value inside", id, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("Tersisa 30 hari lagi"));
    // The value opens the sentence, as in the Persian and Turkish rows for this key, so the text
    // has no piece before its parameter.
    row(
        "id: updated, value first", id, "profile.subscription.updatedTimeAgo", {{"timeago", "5m"}},
        [](auto& t) { return t.profile().subscription().updatedTimeAgo({.timeago = "5m"}); },
        utf8("5m diperbarui"));
    row(
        "id: 2 GB of 10 GB", id, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("2 GB/10 GB trafik terpakai"));
    // An empty name at the end of the sentence: the two quotation marks still close the text. The
    // Brazilian row has the empty name at the start, so both ends of a text are covered.
    row(
        "id: named success, empty name", id, "profile.update.namedSuccessMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = ""}); },
        utf8("Sukses perbarui \"\""));
    row(
        "id: update message", id, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("Versi terbaru Zindle tersedia. Ingin di perbarui sekarang?"));
    // The English words are kept and the reason follows without a colon, so "x" gives "Clash Error
    // x".
    row("id: Clash error in English", id, "failure.clash.core", {{"reason", "x"}}, nullptr,
        utf8("Clash Error x"));
    // "Menonaktifkan" twice, "Proxy" three times.
    row(
        "id: toggle disabled", id, "general.toggle.disabled", {},
        [](auto& t) { return t.general().toggle().disabled(); }, utf8("Menonaktifkan"));
    row(
        "id: state disable", id, "general.state.disable", {},
        [](auto& t) { return t.general().state().disable(); }, utf8("Menonaktifkan"));
    row(
        "id: proxies", id, "proxies.pageTitle", {}, [](auto& t) { return t.proxies().pageTitle(); },
        utf8("Proxy"));
    row(
        "id: proxy service", id, "config.serviceModes.proxy", {},
        [](auto& t) { return t.config().serviceModes().proxy(); }, utf8("Proxy"));
    row("id: per-app proxy", id, "settings.network.perAppProxyModes.include", {}, nullptr, utf8("Proxy"));
    // English as it stands in the tree, not as the English tree writes it.
    row(
        "id: bypass LAN", id, "config.bypassLan", {}, [](auto& t) { return t.config().bypassLan(); },
        utf8("Bypass LAN"));
    row(
        "id: settings", id, "settings.pageTitle", {}, [](auto& t) { return t.settings().pageTitle(); },
        utf8("Setting"));
    // Turkish and English country names; only Turkey flagged.
    row(
        "id: Iran, Turkish form", id, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); }, utf8("İran (ir)"));
    // Indonesian has its own form of the country's name here, while the row above expects a
    // Turkish spelling for Iran. The flag is the pair that the other Turkey rows have.
    row(
        "id: Turkey keeps its flag", id, "settings.general.regions.tr", {},
        [](auto& t) { return t.settings().general().regions().tr(); },
        utf8("Turki (tr) \U0001F1F9\U0001F1F7"));
    // This is the very label that keySets() demands of each locale in its table except Russian. A
    // translated label here would have to change the condition there as well.
    row(
        "id: Brazil", id, "settings.general.regions.br", {},
        [](auto& t) { return t.settings().general().regions().br(); },
        utf8("Brazil (br) \U0001F1E7\U0001F1F7"));
    // Two names are written differently from the Persian and French rows: "Vmess" and "Xray" here,
    // "VMess" and "XRay" there. The comparison minds the case of letters, so the difference has to
    // stay.
    row("id: store summary", id, "play.short_description", {}, nullptr,
        utf8("Otomatik, SSH, VLESS, Vmess, Trojan, Reality, Sing-Box, Clash, Xray, Shadowsocks"));

    const AppLocale ru = AppLocale::ru;
    // Russian: its own window and closing-action texts.
    row(
        "ru: window close", ru, "window.close", {}, [](auto& t) { return t.window().close(); },
        utf8("Закрыть"));
    row(
        "ru: closing action", ru, "settings.general.actionAtClosing", {},
        [](auto& t) { return t.settings().general().actionAtClosing(); }, utf8("Действие при закрытии"));
    row(
        "ru: ask each time", ru, "settings.general.actionsAtClosing.askEachTime", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().askEachTime(); },
        utf8("Каждый раз спрашивать"));
    row(
        "ru: hide", ru, "settings.general.actionsAtClosing.hide", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().hide(); }, utf8("Скрыть"));
    // The Arabic and Spanish rows for this key expect the English "Exit"; Russian carries a text
    // of its own. The key is one of those that need a comparison by locale and not one shared
    // expectation.
    row(
        "ru: exit", ru, "settings.general.actionsAtClosing.exit", {},
        [](auto& t) { return t.settings().general().actionsAtClosing().exit(); }, utf8("Выйти"));
    // keySets() requires that the Russian label for Brazil isn't the English one; this row says
    // what it is instead. The flag is the same as in the English label.
    row(
        "ru: Brazil", ru, "settings.general.regions.br", {},
        [](auto& t) { return t.settings().general().regions().br(); },
        utf8("Бразилия (br) \U0001F1E7\U0001F1F7"));
    // Russian and Persian are the two locales in this table with a translated label for this
    // setting. The product's own name keeps its Latin letters; it stands apart from the Russian
    // words, so it doesn't disturb russianWordsKeepToOneScript().
    row(
        "ru: Xray label", ru, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("Использовать Xray-core по возможности"));
    row(
        "ru: 30 days", ru, "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); },
        utf8("Ещё 30 дн"));
    // The unit is in Cyrillic letters and follows the number directly. The digits before it don't
    // count as letters, so the check for mixed scripts sees only the unit.
    row("ru: delay 120", ru, "proxies.delaySemantics.result", {{"delay", 120}}, nullptr,
        utf8("Задержка: 120мс"));
    row(
        "ru: named success, empty name", ru, "profile.update.namedSuccessMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = ""}); },
        utf8("\"\" успешно обновлено"));
    // The full stop after the closing quotation mark belongs to the failure text; the success text
    // above has none.
    row(
        "ru: named failure, empty name", ru, "profile.update.namedFailureMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedFailureMsg({.name = ""}); },
        utf8("Не удалось обновить \"\"."));
    // Guillemets replace the straight quotation marks that the Arabic and French rows have for
    // this key, and the Persian row has none at all. The marks come from the translation, so the
    // caller passes the bare name.
    row(
        "ru: active profile in guillemets", ru, "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        utf8("Имя активного профиля: «Work»."));
    row(
        "ru: update message", ru, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("Доступна новая версия Zindle. Обновить сейчас?"));
    // Trailing spaces are part of the texts.
    row(
        "ru: show more", ru, "general.showMore", {}, [](auto& t) { return t.general().showMore(); },
        utf8("Развернуть "));
    row(
        "ru: all options", ru, "config.allOptions", {}, [](auto& t) { return t.config().allOptions(); },
        utf8("Все параметры "));
    // "Сортировка" twice, "Прокси" four times.
    row(
        "ru: sort", ru, "general.sort", {}, [](auto& t) { return t.general().sort(); }, utf8("Сортировка"));
    // "sort" and "sortBy" are two keys with one Russian text. The Turkish rows for the same two
    // keys share a single word as well.
    row(
        "ru: sort by", ru, "general.sortBy", {}, [](auto& t) { return t.general().sortBy(); },
        utf8("Сортировка"));
    row(
        "ru: proxies", ru, "proxies.pageTitle", {}, [](auto& t) { return t.proxies().pageTitle(); },
        utf8("Прокси"));
    row(
        "ru: proxy service", ru, "config.serviceModes.proxy", {},
        [](auto& t) { return t.config().serviceModes().proxy(); }, utf8("Прокси"));
    row(
        "ru: proxy, short", ru, "config.shortServiceModes.proxy", {},
        [](auto& t) { return t.config().shortServiceModes().proxy(); }, utf8("Прокси"));
    row("ru: per-app proxy", ru, "settings.network.perAppProxyModes.include", {}, nullptr, utf8("Прокси"));
    // Its first letter is the Latin C (U+0043), not the Cyrillic Es (U+0421).
    row(
        "ru: generate WARP config, Latin C", ru, "config.generateWarpConfig", {},
        [](auto& t) { return t.config().generateWarpConfig(); },
        QChar(0x0043) + utf8("генерировать конфигурацию WARP"));
    // English where the tree carries nothing.
    row(
        "ru: unsupported mode", ru, "config.unsupportedServiceMode.title", {},
        [](auto& t) { return t.config().unsupportedServiceMode().title(); },
        utf8("Service Mode Not Available"));
    // A carried section with a gap: the other connection texts may be Russian, but this key is
    // answered in English.
    row(
        "ru: auto select", ru, "connection.autoSelect", {},
        [](auto& t) { return t.connection().autoSelect(); }, utf8("Auto Select"));

    const AppLocale tr = AppLocale::tr;
    // Turkish: the product name first, with its suffix joined.
    row(
        "tr: update message", tr, "appUpdate.updateMsg", {},
        [](auto& t) { return t.appUpdate().updateMsg(); },
        utf8("Zindle'ın yeni bir sürümü mevcut. Şimdi güncellemek ister misiniz?"));
    // With an empty name the sentence begins with the pair of quotation marks, so the first piece
    // of the text is the mark and not the parameter.
    row(
        "tr: named failure, empty name", tr, "profile.update.namedFailureMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedFailureMsg({.name = ""}); },
        utf8("\"\" güncellenemedi"));
    row(
        "tr: updated, value first", tr, "profile.subscription.updatedTimeAgo", {{"timeago", "5m"}},
        [](auto& t) { return t.profile().subscription().updatedTimeAgo({.timeago = "5m"}); },
        utf8("5m güncellendi"));
    // Joined by a slash with no blanks round it, as in the Indonesian row, whereas Arabic, Persian
    // and Spanish use a word between the two amounts.
    row(
        "tr: 2 GB of 10 GB", tr, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("2 GB/10 GB trafik tüketildi"));
    // "Sırala" twice; "Proxy" twice and "vekil".
    row(
        "tr: sort", tr, "general.sort", {}, [](auto& t) { return t.general().sort(); }, utf8("Sırala"));
    row(
        "tr: sort by", tr, "general.sortBy", {}, [](auto& t) { return t.general().sortBy(); },
        utf8("Sırala"));
    row(
        "tr: proxy service", tr, "config.serviceModes.proxy", {},
        [](auto& t) { return t.config().serviceModes().proxy(); }, utf8("Proxy"));
    row("tr: per-app proxy", tr, "settings.network.perAppProxyModes.include", {}, nullptr, utf8("Proxy"));
    // The short form differs from the full one above it, although both keys are about the same
    // mode. In the Spanish and Russian rows the two forms are alike.
    row(
        "tr: proxy, short", tr, "config.shortServiceModes.proxy", {},
        [](auto& t) { return t.config().shortServiceModes().proxy(); }, utf8("vekil"));
    row(
        "tr: home", tr, "home.pageTitle", {}, [](auto& t) { return t.home().pageTitle(); },
        utf8("Ana Sayfa"));
    // Leading and trailing spaces are part of the texts.
    row(
        "tr: leading space", tr, "appUpdate.notAvailableMsg", {},
        [](auto& t) { return t.appUpdate().notAvailableMsg(); }, utf8(" En son sürümü kullanıyorsunuz"));
    // The blank at the end is easy to lose when the file is edited; the comparison then fails by
    // one character that can't be seen in the output.
    row(
        "tr: trailing space", tr, "profile.share.subLinkQrCode", {},
        [](auto& t) { return t.profile().share().subLinkQrCode(); }, utf8("QR kodun abonelik bağlantısı "));
    row(
        "tr: spelt as it stands", tr, "appUpdate.dialogTitle", {},
        [](auto& t) { return t.appUpdate().dialogTitle(); }, utf8("Yeni Güncell"));
    // Region labels: Turkish names with flags, Afghanistan and Brazil English.
    row(
        "tr: Iran", tr, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); },
        utf8("İran (ir) \U0001F1EE\U0001F1F7"));
    // The label uses a word that differs from the Indonesian and Spanish forms, but the region
    // code in brackets and the flag are the same in each Turkey row of this table.
    row(
        "tr: Turkey", tr, "settings.general.regions.tr", {},
        [](auto& t) { return t.settings().general().regions().tr(); },
        utf8("Türk (tr) \U0001F1F9\U0001F1F7"));
    row(
        "tr: Afghanistan in English", tr, "settings.general.regions.af", {},
        [](auto& t) { return t.settings().general().regions().af(); },
        utf8("Afghanistan (af) \U0001F1E6\U0001F1EB"));
    // The English label, as in the Brazilian and Indonesian rows; keySets() checks the same rule
    // from the other side for each locale in its table.
    row(
        "tr: Brazil", tr, "settings.general.regions.br", {},
        [](auto& t) { return t.settings().general().regions().br(); },
        utf8("Brazil (br) \U0001F1E7\U0001F1F7"));
    row(
        "tr: other", tr, "settings.general.regions.other", {},
        [](auto& t) { return t.settings().general().regions().other(); }, utf8("Diğer"));
    // English where the tree carries nothing.
    row(
        "tr: connection duration", tr, "home.connectionDuration", {},
        [](auto& t) { return t.home().connectionDuration(); }, utf8("Duration"));
    row(
        "tr: Xray label", tr, "config.useXrayCoreWhenPossible.Label", {},
        [](auto& t) { return t.config().useXrayCoreWhenPossible().Label(); },
        utf8("Use Xray-core When Possible"));
}

// Each text through keyed lookup and, where there is one, through its typed accessor.
void FurtherTextsTest::fixedTexts()
{
    // The result of the lookup is checked before it is used, because an unknown path gives an
    // empty one, as keySets() shows for the name of a section. An empty argument table selects
    // text(), any entry at all selects format(), even if its value is an empty string. The typed
    // accessor runs last and only where a row has one.
    QFETCH(AppLocale, locale);
    QFETCH(QString, key);
    QFETCH(QVariantHash, args);
    QFETCH(Typed, typed);
    QFETCH(QString, text);
    const Tree tree = buildTranslations(locale);
    const auto value = (*tree)[key];
    QVERIFY(value);
    QCOMPARE(args.isEmpty() ? value->text() : value->format(args), text);
    if (typed)
        QCOMPARE(typed(*tree), text);
}

// A span is its text and a tag: "tos", "privacy" or "tap" for a link, nothing for plain text.
// richTexts() relies on the positions: the consent has its links at 1 and 3, between three plain
// spans, and the caution has its link at 1. A text in which a link moves to another place needs a
// change in that function as well, since it reads the labels by index.
void FurtherTextsTest::richTexts_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QList<TextSpan>>("consent");
    QTest::addColumn<QList<TextSpan>>("caution");
    // The link labels are English in the Arabic consent.
    QTest::newRow("ar")
        << AppLocale::ar
        << QList<TextSpan>{{utf8("Cloudflare WARP هو مزود VPN مجاني لـ WireGuard. بتمكين هذا الخيار، فإنك "
                                 "توافق على "),
                            {}},
                           {utf8("Terms of Service"), "tos"},
                           {utf8(" و "), {}},
                           {utf8("Privacy Policy"), "privacy"},
                           {utf8(" لـ Cloudflare WARP."), {}}}
        << QList<TextSpan>{{utf8("بمواصلة استخدامك، فإنك توافق على "), {}}, {utf8("الشروط والأحكام"), "tap"}};
    // The Persian sentences go on after the link with their closing words, so the caution has
    // three spans: plain, link, plain. The last one begins with the blank that separates it from
    // the link.
    QTest::newRow("fa")
        << AppLocale::fa
        << QList<
               TextSpan>{{utf8("Cloudflare WARP یک ارائه\u200cدهنده\u200cی رایگان WireGuard VPN است. با فعال "
                               "کردن این گزینه، با "),
                          {}},
                         {utf8("شرایط خدمات"), "tos"},
                         {utf8(" و "), {}},
                         {utf8("خط مشی رازداری"), "privacy"},
                         {utf8(" Cloudflare WARP موافقت می\u200cکنید."), {}}}
        << QList<TextSpan>{{utf8("در صورت ادامه با "), {}},
                           {utf8("شرایط و ضوابط استفاده"), "tap"},
                           {utf8(" موافقت می\u200cکنید"), {}}};
    // The Spanish caution begins in lower case.
    QTest::newRow("es")
        << AppLocale::es
        << QList<
               TextSpan>{{utf8("Cloudflare WARP es un proveedor de VPN WireGuard gratuito. Al habilitar esta "
                               "opción, acepta los "),
                          {}},
                         {utf8("Términos de servicio"), "tos"},
                         {utf8(" y "), {}},
                         {utf8("Política de privacidad"), "privacy"},
                         {utf8(" de Cloudflare WARP."), {}}}
        << QList<TextSpan>{{utf8("al continuar, aceptas "), {}}, {utf8("Términos y condiciones"), "tap"}};
    // The French consent keeps English labels; the caution's label starts with a space after the one that
    // ends the text before it.
    QTest::newRow("fr")
        << AppLocale::fr
        << QList<TextSpan>{{utf8(
                                "Cloudflare WARP est un fournisseur VPN WireGuard gratuit. En activant cette "
                                "option, vous acceptez les "),
                            {}},
                           {utf8("Terms of Service"), "tos"},
                           {utf8(" et "), {}},
                           {utf8("Privacy Policy"), "privacy"},
                           {utf8(" de Cloudflare WARP."), {}}}
        << QList<TextSpan>{{utf8("En continuant, vous êtes d'accord avec "), {}},
                           {utf8(" Termes et conditions"), "tap"}};
    // As in French, the caution's link label begins with a blank although the text before it ends
    // with one. Both are expected here, and the comparison at the end of richTexts() allows for
    // the extra one.
    QTest::newRow("ptBr")
        << AppLocale::ptBr
        << QList<TextSpan>{{utf8(
                                "Cloudflare WARP é um provedor VPN WireGuard gratuito. Ao ativar esta opção, "
                                "você concorda com os "),
                            {}},
                           {utf8("Termos de Serviço"), "tos"},
                           {utf8(" e "), {}},
                           {utf8("Política de Privacidade"), "privacy"},
                           {utf8(" do WARP da Cloudflare."), {}}}
        << QList<TextSpan>{{utf8("ao continuar você concorda com "), {}},
                           {utf8(" Termos e Condições"), "tap"}};
    // The Indonesian consent keeps English labels.
    QTest::newRow("id")
        << AppLocale::id
        << QList<TextSpan>{{utf8("Cloudflare WARP adalah WireGuard VPN Provider gratis. Dengan mengaktifkan "
                                 "opsi/pilihan ini berarti kamu setuju pada Cloudflare WARP's "),
                            {}},
                           {utf8("Terms of Service"), "tos"},
                           {utf8(" dan "), {}},
                           {utf8("Privacy Policy"), "privacy"},
                           {utf8("."), {}}}
        << QList<TextSpan>{{utf8("lanjut berarti setuju dengan "), {}},
                           {utf8("Syarat dan Ketentuan Umum"), "tap"}};
    // The Russian labels are in the case the sentence needs, not the about texts.
    QTest::newRow("ru")
        << AppLocale::ru
        << QList<TextSpan>{{utf8(
                                "Cloudflare WARP — бесплатный провайдер WireGuard VPN. Включая эту опцию, вы "
                                "соглашаетесь с "),
                            {}},
                           {utf8("Условиями обслуживания"), "tos"},
                           {utf8(" и "), {}},
                           {utf8("Политикой конфиденциальности"), "privacy"},
                           {utf8(" Cloudflare WARP."), {}}}
        << QList<TextSpan>{{utf8("Продолжая, Вы соглашаетесь с "), {}}, {utf8("Условия и положения"), "tap"}};
    // Turkish suffixes follow the links without a space; the caution has a third span.
    QTest::newRow("tr")
        << AppLocale::tr
        << QList<TextSpan>{{utf8("Cloudflare WARP ücretsiz bir WireGuard VPN sağlayıcısıdır. Bu seçeneği "
                                 "etkinleştirerek Cloudflare WARP'ın "),
                            {}},
                           {utf8("Hizmet Şartları"), "tos"},
                           {utf8(" ve "), {}},
                           {utf8("Gizlilik Politikası"), "privacy"},
                           {utf8("'nı kabul etmiş olursunuz."), {}}}
        << QList<TextSpan>{{utf8("devam ederek "), {}},
                           {utf8("Şartlar ve koşullar"), "tap"},
                           {utf8(" kabul etmiş olursunuz"), {}}};
}

// The consent's five spans and the intro's caution, typed and keyed; each builder is called once, in order,
// with its label.
void FurtherTextsTest::richTexts()
{
    QFETCH(AppLocale, locale);
    QFETCH(QList<TextSpan>, consent);
    QFETCH(QList<TextSpan>, caution);
    const Tree tree = buildTranslations(locale);
    // Filled by the builders below and compared after each rendering. It shows the order and the
    // number of calls, which the finished spans alone wouldn't: a builder called twice would leave
    // two entries.
    QStringList calls;
    // Makes a builder that notes its call as name:label and returns a span tagged with its name,
    // so the result shows which builder made which link. The inner function copies the name,
    // because it runs after this call has returned, but it refers to the one shared list of calls,
    // which outlives it.
    auto builder = [&calls](QString name) {
        return LinkBuilder([&calls, name](const QString& label) {
            calls << name + QLatin1Char(':') + label;
            return TextSpan{label, name};
        });
    };
    // For Spanish these are "tos:Términos de servicio" and "privacy:Política de privacidad". The
    // labels come from the expected spans at 1 and 3, so the row states them only once.
    const QStringList expectedCalls{"tos:" + consent[1].text, "privacy:" + consent[3].text};

    const RichText typed
        = tree->config().warpConsent().description({.tos = builder("tos"), .privacy = builder("privacy")});
    QCOMPARE(typed.children, consent);
    QCOMPARE(calls, expectedCalls);
    // Emptied before the second rendering; otherwise the typed calls would still be in the list
    // and it would hold four entries, not two.
    calls.clear();
    // The builders are handed over with privacy first, yet the calls are expected with tos first.
    // The order has to come from the text and not from the table of arguments.
    const RichText keyed = (*tree)["config.warpConsent.description"]->rich(
        {{"privacy", builder("privacy")}, {"tos", builder("tos")}});
    QCOMPARE(keyed.children, consent);
    QCOMPARE(calls, expectedCalls);

    calls.clear();
    // The caution has a single link and is rendered by path only, so this part has no typed
    // counterpart.
    const RichText intro = (*tree)["intro.termsAndPolicyCaution"]->rich({{"tap", builder("tap")}});
    QCOMPARE(intro.children, caution);
    QCOMPARE(calls, QStringList{"tap:" + caution[1].text});
    // The link's label is the tree's own terms text, after the space some trees put before it.
    const QString terms = tree->about().termsAndConditions();
    QVERIFY(caution[1].text == terms || caution[1].text == QLatin1Char(' ') + terms);
}

void FurtherTextsTest::lettersOfTheLanguage_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("foreign"); // letters of the other language
    QTest::addColumn<QString>("exception"); // the one key that may hold them
    // The string is a set of single letters, each looked for by itself, and not a word. The
    // exceptions match two rows of fixedTexts_data(): the Telegram text with its Persian letter,
    // and for Persian the label of Indonesia in Arabic spelling.
    QTest::newRow("ar: no Persian letters") << AppLocale::ar << utf8("گپچژکی") << "about.telegramChannel";
    QTest::newRow("fa: no Arabic yeh or kaf")
        << AppLocale::fa << utf8("يكى") << "settings.general.regions.id";
}

void FurtherTextsTest::lettersOfTheLanguage()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, foreign);
    QFETCH(QString, exception);
    const Tree tree = buildTranslations(locale);
    // All finds are collected and reported together at the end, so that one run shows each key in
    // need of a correction and not just the first.
    QStringList found;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        // Keys that the tree doesn't carry are answered in English and say nothing about its
        // spelling. The excepted key is left out of the walk and looked at by itself below.
        if (!tree->carries(key) || pathOf(key) == exception)
            continue;
        const QString text = shown(tree, key);
        for (const QChar c : foreign) {
            // A letter is noted once for each text, however often it occurs there; a text with two
            // different foreign letters gives two entries.
            if (text.contains(c))
                found << pathOf(key) + QLatin1Char(' ') + c;
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));
    // The exception still holds one, so it still needs its place here.
    const QString excepted = (*tree)[exception]->text();
    // One letter of the set is enough. Should the excepted text be respelt, this fails as a
    // reminder to take the exception out of the table.
    QVERIFY(std::any_of(foreign.begin(), foreign.end(), [&](QChar c) { return excepted.contains(c); }));
}

// French puts a no-break space before ":", "?", "!" and ";" (never a plain one, which could leave the sign
// alone at the start of a line); a web address keeps its colon.
void FurtherTextsTest::frenchSpacingBeforePunctuation()
{
    const Tree tree = buildTranslations(AppLocale::fr);
    // Matches one character and the sign after it, unless two slashes follow. Group 1 is the
    // character before the sign: for a no-break space before the colon it is U+00A0 and the text
    // passes, for "Délai:" it is the "i" and the text is reported. A time such as 12:30 would be
    // reported as well. A sign at the very start of a line has no character before it and isn't
    // matched.
    const QRegularExpression sign(QStringLiteral("(.)([:?!;])(?!//)"));
    QStringList wrong;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (!tree->carries(key))
            continue;
        const QString text = shown(tree, key);
        for (auto it = sign.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            // Anything but the no-break space counts as wrong, a plain blank as much as a letter.
            // The note has the key and the two characters that were matched.
            if (m.captured(1) != QChar(0x00A0))
                wrong << pathOf(key) + QLatin1Char(' ') + m.captured();
        }
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

// A Latin letter inside a Russian word looks the same and reads wrong (search, sorting, a screen reader); the
// one word that has it keeps it on purpose.
void FurtherTextsTest::russianWordsKeepToOneScript()
{
    const Tree tree = buildTranslations(AppLocale::ru);
    // A word is the longest run of letters; digits, blanks and hyphens end it. "Xray-core" is
    // therefore two Latin words, and neither is joined to the Russian words beside it.
    const QRegularExpression word(QStringLiteral("\\p{L}+"));
    const QRegularExpression latin(QStringLiteral("\\p{Latin}"));
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    QStringList mixed;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (!tree->carries(key))
            continue;
        for (auto it = word.globalMatch(shown(tree, key)); it.hasNext();) {
            const QString w = it.next().captured();
            // A word in one script passes, whichever it is, so Latin product names within Russian
            // sentences are no find. Only a word with letters of both is noted.
            if (w.contains(latin) && w.contains(cyrillic))
                mixed << pathOf(key) + QLatin1Char(' ') + w;
        }
    }
    // The list has to be exactly this one entry: a second mixed word fails, and so does a
    // correction of the known one, which is also pinned in fixedTexts_data(). The Latin letter is
    // written by its code because it can't be told from the Cyrillic one by eye.
    QCOMPARE(
        mixed,
        QStringList{QStringLiteral("config.generateWarpConfig ") + QChar(0x0043) + utf8("генерировать")});
}

// The columns have to fit each other. The two layouts without empty lines, oneParagraph and
// lineFeedMarkers, go with a single block; the others have one block more than they have empty
// lines, so 8 blocks mean seven separators. The words that are listed show where a translation
// renders a protocol's name as an ordinary word or leaves one out.
void FurtherTextsTest::storeDescription_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<DescriptionLayout>("layout");
    QTest::addColumn<int>("blocks"); // parts between empty lines
    QTest::addColumn<int>("names"); // how often it names the product
    QTest::addColumn<QStringList>("words"); // words it holds
    QTest::addColumn<QStringList>("absent"); // words it lacks
    QTest::addColumn<bool>("fullStop"); // whether it ends with one
    QTest::newRow("ar") << AppLocale::ar << DescriptionLayout::englishLines << 8 << 3 << QStringList()
                        << QStringList() << true;
    // The whole text is one line, hence a single block. Two of the protocol names are expected as
    // Spanish words, while "WireGuard" stays as it is.
    QTest::newRow("es") << AppLocale::es << DescriptionLayout::oneParagraph << 1 << 3
                        << QStringList{"Choque", "troyano", "WireGuard"} << QStringList() << true;
    QTest::newRow("fa") << AppLocale::fa << DescriptionLayout::protocolsOnOneLine << 8 << 3 << QStringList()
                        << QStringList() << true;
    // One block although the English has several: the empty lines are replaced by markers, so two
    // line breaks never meet. The words listed are protocol names that were translated.
    QTest::newRow("fr") << AppLocale::fr << DescriptionLayout::lineFeedMarkers << 1 << 2
                        << QStringList{"Cheval de Troie", "Chaussettes Shadow", utf8("Hystérie2"), "OmbreTLS"}
                        << QStringList() << true;
    // The one row that expects no full stop at the end. It shares its layout with Russian, but has
    // 7 blocks where that has 6.
    QTest::newRow("id") << AppLocale::id << DescriptionLayout::listLines << 7 << 2 << QStringList()
                        << QStringList{"WireGuard"} << false;
    QTest::newRow("ptBr") << AppLocale::ptBr << DescriptionLayout::lineFeedMarkers << 1 << 1
                          << QStringList{"WireGuard"} << QStringList() << true;
    // The Russian note on servers runs on into the subscription links without an empty line.
    QTest::newRow("ru") << AppLocale::ru << DescriptionLayout::listLines << 6 << 1
                        << QStringList{utf8("пользуетесь.\nПоддерживаемые")} << QStringList{"WireGuard"}
                        << true;
    // The Turkish permission names stand in capitals, the dotted capital I among them; the core's name is
    // rendered word for word.
    QTest::newRow("tr") << AppLocale::tr << DescriptionLayout::oneParagraph << 1 << 1
                        << QStringList{utf8("VPN HİZMETİ"), utf8("BİLDİRİMLER"), "KAMERA", "TUIC,"}
                        << QStringList{"WireGuard", "TUICv5"} << true;
}

// The store description names the product and gives the web address of the English text; its layout against
// the English lines is each tree's own.
void FurtherTextsTest::storeDescription()
{
    QFETCH(AppLocale, locale);
    QFETCH(DescriptionLayout, layout);
    QFETCH(int, blocks);
    QFETCH(int, names);
    QFETCH(QStringList, words);
    QFETCH(QStringList, absent);
    QFETCH(bool, fullStop);
    const QString english = (*Translations::build())["play.full_description"]->text();
    const QString text = (*buildTranslations(locale))["play.full_description"]->text();
    // Takes the address from the English text, so it isn't repeated here. The last character may
    // be neither a blank nor a comma nor a full stop: the match gives back a full stop that merely
    // ends the sentence, while one inside the address stays.
    const QString address
        = QRegularExpression(QStringLiteral("https://[^\\s,]+[^\\s,.]")).match(english).captured();
    // Checked before the count, since an empty string is found at each position and would make the
    // next comparison meaningless.
    QVERIFY(!address.isEmpty());
    QCOMPARE(text.count(address), 1);
    QCOMPARE(text.count(QStringLiteral("Zindle")), names);
    for (const QString& word : words)
        QVERIFY2(text.contains(word), qPrintable(word));
    for (const QString& word : absent)
        QVERIFY2(!text.contains(word), qPrintable(word));
    QCOMPARE(text.endsWith(QLatin1Char('.')), fullStop);
    // A text without an empty line gives one part, the text itself, so the lowest number of blocks
    // is 1 and not 0.
    QCOMPARE(text.split(QStringLiteral("\n\n")).size(), blocks);
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Counts lines that start with a hyphen and a blank. A hyphen inside a line or one followed
    // directly by a word doesn't count, which tells real list lines from items run together.
    const auto listItems = [&] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const QString& line) { return line.startsWith(QLatin1String("- ")); });
    };
    const QString marker = QStringLiteral("<inlang-LineFeed>");
    // The marker is text that a reader would see, so it is allowed in one layout only, and there
    // exactly seven times.
    QCOMPARE(text.count(marker), layout == DescriptionLayout::lineFeedMarkers ? 7 : 0);
    switch (layout) {
    case DescriptionLayout::englishLines: {
        // The English lines, paragraphs and list items, one for one.
        const QStringList englishLines = english.split(QLatin1Char('\n'));
        // The numbers of lines are compared first, as the loop uses one index for both lists and
        // would run past the end of a shorter English one.
        QCOMPARE(lines.size(), englishLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Compares the shape of the lines and not their words: a line is empty in both texts
            // or in neither, and the same holds for the start of a list item.
            QCOMPARE(lines[i].isEmpty(), englishLines[i].isEmpty());
            QCOMPARE(lines[i].startsWith(QLatin1String("- ")),
                     englishLines[i].startsWith(QLatin1String("- ")));
        }
        break;
    }
    case DescriptionLayout::protocolsOnOneLine: {
        const QStringList protocols{"VLESS",  "VMess",     "Reality",   "Trojan", "Shadowsocks",
                                    "TUICv5", "Hysteria2", "WireGuard", "SSH"};
        // A single line has to hold all nine names, each with a hyphen directly before it. Names
        // spread over two lines fail, as the inner test is made anew for each line.
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return std::all_of(protocols.begin(), protocols.end(),
                               [&](const QString& p) { return line.contains(QLatin1Char('-') + p); });
        }));
        break;
    }
    // Only a lower limit of ten list lines is set, as these trees don't follow the English line by
    // line.
    case DescriptionLayout::listLines:
        // Each list item on a line of its own.
        QVERIFY(listItems() >= 10);
        break;
    case DescriptionLayout::oneParagraph:
        // Headings and list items run into each other.
        QCOMPARE(lines.size(), 1);
        // The hyphen between two blanks shows that the items are still there, run together within
        // the one line.
        QVERIFY(text.contains(QStringLiteral(" - ")));
        break;
    case DescriptionLayout::lineFeedMarkers:
        // Each empty line of the English is a marker at the end of a line, twice after the protocols.
        QCOMPARE(text.count(marker + QLatin1Char('\n')), 7);
        // The protocol's name, the rest of its line with a marker at the end, and then a line that
        // is nothing but a marker. The rest of the line can't cross a line break, so the two
        // markers have to follow each other directly.
        QVERIFY(text.contains(
            QRegularExpression(QStringLiteral("TUICv5[^\\n]*<inlang-LineFeed>\\n<inlang-LineFeed>\\n"))));
        QVERIFY(listItems() >= 10);
        break;
    }
}

void FurtherTextsTest::everyTextHasItsGlyphs_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("family"); // the theme's family for the locale; empty: the platform's own
    QTest::newRow("ar") << AppLocale::ar << QString();
    QTest::newRow("es") << AppLocale::es << QString();
    // The one row with a family of its own, so the Persian texts are measured against that font.
    // The other rows leave the column empty and use the font of the application.
    QTest::newRow("fa") << AppLocale::fa << QStringLiteral("Shabnam");
    QTest::newRow("fr") << AppLocale::fr << QString();
    QTest::newRow("id") << AppLocale::id << QString();
    QTest::newRow("ptBr") << AppLocale::ptBr << QString();
    QTest::newRow("ru") << AppLocale::ru << QString();
    QTest::newRow("tr") << AppLocale::tr << QString();
}

void FurtherTextsTest::everyTextHasItsGlyphs()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, family);
    // Begins with the application's font and replaces only the family where the row names one, so
    // size and style stay the same for each locale.
    QFont font = QGuiApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    // Gathers what is missing for the whole tree, so a failure lists all of it at once.
    const QStringList missing = textsWithMissingGlyphs(buildTranslations(locale), font);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// Builds the application object before the tests run; everyTextHasItsGlyphs() needs a GUI
// application for its font.
QTEST_MAIN(FurtherTextsTest)
#include "further_texts_test.moc"
