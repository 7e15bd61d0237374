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
    {"general", 19}, {"intro", 2},    {"home", 3},      {"stats", 8},       {"profile", 61},
    {"proxies", 15}, {"logs", 8},     {"settings", 61}, {"about", 7},       {"appUpdate", 8},
    {"tray", 7},     {"failure", 29}, {"play", 3},      {"connection", 10}, {"config", 77},
};

SectionCounts plus(SectionCounts counts, const QString& section, int more)
{
    counts[section] += more;
    return counts;
}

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

QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

Q_DECLARE_METATYPE(zindle::AppLocale)
Q_DECLARE_METATYPE(zindle::TextSpan)

// The further trees with a file of texts (Arabic, Persian): the keys each carries, the texts fixed for it,
// and the forms of its script.
class FurtherTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void keySets_data();
    void keySets();
    void fixedTexts_data();
    void fixedTexts();
    void richTexts_data();
    void richTexts();
    void lettersOfTheLanguage_data();
    void lettersOfTheLanguage();
    void storeDescription_data();
    void storeDescription();
    void everyTextHasItsGlyphs_data();
    void everyTextHasItsGlyphs();
};

void FurtherTextsTest::keySets_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<int>("carried");
    QTest::addColumn<SectionCounts>("sections");
    QTest::newRow("ar") << AppLocale::ar << 318 << sharedSet;
    QTest::newRow("fa") << AppLocale::fa << 320 << plus(sharedSet, "config", 2);
}

// What a further tree carries, and the English it answers with for the rest.
void FurtherTextsTest::keySets()
{
    QFETCH(AppLocale, locale);
    QFETCH(int, carried);
    QFETCH(SectionCounts, sections);
    const Tree tree = buildTranslations(locale);
    const Tree en = Translations::build();
    QCOMPARE(tree->locale(), locale);
    QCOMPARE(carriedPerSection(tree), sections);
    int own = 0;
    for (int i = 0; i < textKeyCount; ++i)
        own += tree->carries(static_cast<TextKey>(i)) ? 1 : 0;
    QCOMPARE(own, carried);

    // A section outside the further set: every text English, typed and keyed.
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (pathOf(key).startsWith(QLatin1String("purchase.")))
            QVERIFY2(!tree->carries(key), qPrintable(pathOf(key)));
    }
    QCOMPARE(tree->purchase().pageTitle(), QStringLiteral("Plans"));
    QCOMPARE((*tree)["purchase.subscribe"]->text(), QStringLiteral("Subscribe"));
    // Keys of carried sections that the set leaves out.
    QCOMPARE((*tree)["home.connectionDuration"]->text(), QStringLiteral("Duration"));
    QCOMPARE(tree->home().connectionDuration(), QStringLiteral("Duration"));
    QCOMPARE(tree->failure().singbox().missingPrivilegeMsgMacos(),
             en->failure().singbox().missingPrivilegeMsgMacos());
    QCOMPARE((*tree)["failure.singbox.missingPrivilegeMsgMacos"]->text(),
             en->failure().singbox().missingPrivilegeMsgMacos());
    // Only the Russian tree has its own Brazil label and closing question.
    const bool russian = locale == AppLocale::ru;
    QCOMPARE(tree->settings().general().regions().br() == utf8("Brazil (br) \U0001F1E7\U0001F1F7"), !russian);
    QCOMPARE((*tree)["window.alertMessage"]->text() == utf8("Hide or Exit the application?"), !russian);
    QCOMPARE(tree->config().unsupportedServiceMode().message({.mode = "tun"}),
             en->config().unsupportedServiceMode().message({.mode = "tun"}));
    QCOMPARE((*tree)["config.unsupportedServiceMode.message"]->names(), QStringList{"mode"});
    // A section is no key.
    QVERIFY(!(*tree)["config"]);
    QVERIFY(!(*tree)["settings.general"]);
}

void FurtherTextsTest::fixedTexts_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("key");
    // Empty for a plain text.
    QTest::addColumn<QVariantHash>("args");
    // Null for a key reached by keyed lookup alone.
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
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
    row(
        "ar: 2 GB of 10 GB", ar, "profile.subscription.remainingTrafficSemanticLabel",
        {{"consumed", "2 GB"}, {"total", "10 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        utf8("استُهلك 2 GB من أصل 10 GB حركة مرور"));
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
    row(
        "ar: Persian gaf", ar, "about.telegramChannel", {},
        [](auto& t) { return t.about().telegramChannel(); }, utf8("قناة تلگرام"));
    row(
        "ar: region without flag", ar, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); }, utf8("إيران (ir)"));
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
    row(
        "fa: Iran with flag", fa, "settings.general.regions.ir", {},
        [](auto& t) { return t.settings().general().regions().ir(); },
        utf8("ایران (ir) \U0001F1EE\U0001F1F7"));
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
}

// Each text through keyed lookup and, where there is one, through its typed accessor.
void FurtherTextsTest::fixedTexts()
{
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
}

// The consent's five spans and the intro's caution, typed and keyed; each builder is called once, in order,
// with its label.
void FurtherTextsTest::richTexts()
{
    QFETCH(AppLocale, locale);
    QFETCH(QList<TextSpan>, consent);
    QFETCH(QList<TextSpan>, caution);
    const Tree tree = buildTranslations(locale);
    QStringList calls;
    auto builder = [&calls](QString name) {
        return LinkBuilder([&calls, name](const QString& label) {
            calls << name + QLatin1Char(':') + label;
            return TextSpan{label, name};
        });
    };
    const QStringList expectedCalls{"tos:" + consent[1].text, "privacy:" + consent[3].text};

    const RichText typed
        = tree->config().warpConsent().description({.tos = builder("tos"), .privacy = builder("privacy")});
    QCOMPARE(typed.children, consent);
    QCOMPARE(calls, expectedCalls);
    calls.clear();
    const RichText keyed = (*tree)["config.warpConsent.description"]->rich(
        {{"privacy", builder("privacy")}, {"tos", builder("tos")}});
    QCOMPARE(keyed.children, consent);
    QCOMPARE(calls, expectedCalls);

    const RichText intro = (*tree)["intro.termsAndPolicyCaution"]->rich({{"tap", builder("tap")}});
    QCOMPARE(intro.children, caution);
    // The link's label is the tree's own terms text.
    QCOMPARE(intro.children[1].text, tree->about().termsAndConditions());
}

void FurtherTextsTest::lettersOfTheLanguage_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("foreign"); // letters of the other language
    QTest::addColumn<QString>("exception"); // the one key that may hold them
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
    QStringList found;
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (!tree->carries(key) || pathOf(key) == exception)
            continue;
        const QString text = shown(tree, key);
        for (const QChar c : foreign) {
            if (text.contains(c))
                found << pathOf(key) + QLatin1Char(' ') + c;
        }
    }
    QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral(", "))));
    // The exception still holds one, so it still needs its place here.
    const QString excepted = (*tree)[exception]->text();
    QVERIFY(std::any_of(foreign.begin(), foreign.end(), [&](QChar c) { return excepted.contains(c); }));
}

void FurtherTextsTest::storeDescription_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<bool>("sameLines"); // the English lines, paragraphs and list items, one for one
    QTest::newRow("ar") << AppLocale::ar << true;
    QTest::newRow("fa") << AppLocale::fa << false;
}

// The store description names the product and the web address of the English text; the Arabic one keeps the
// English lines, the Persian one runs the protocols together on one line.
void FurtherTextsTest::storeDescription()
{
    QFETCH(AppLocale, locale);
    QFETCH(bool, sameLines);
    const QString english = (*Translations::build())["play.full_description"]->text();
    const QString text = (*buildTranslations(locale))["play.full_description"]->text();
    const QString address
        = QRegularExpression(QStringLiteral("https://[^\\s,]+[^\\s,.]")).match(english).captured();
    QVERIFY(!address.isEmpty());
    QVERIFY(text.contains(address));
    QVERIFY(text.contains(QStringLiteral("Zindle")));
    QVERIFY(text.contains(QStringLiteral("\n\n")));
    const QStringList lines = text.split(QLatin1Char('\n'));
    if (sameLines) {
        const QStringList englishLines = english.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), englishLines.size());
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].isEmpty(), englishLines[i].isEmpty());
            QCOMPARE(lines[i].startsWith(QLatin1String("- ")),
                     englishLines[i].startsWith(QLatin1String("- ")));
        }
    } else {
        const QStringList protocols{"VLESS",  "VMess",     "Reality",   "Trojan", "Shadowsocks",
                                    "TUICv5", "Hysteria2", "WireGuard", "SSH"};
        QVERIFY(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return std::all_of(protocols.begin(), protocols.end(),
                               [&](const QString& p) { return line.contains(QLatin1Char('-') + p); });
        }));
    }
}

void FurtherTextsTest::everyTextHasItsGlyphs_data()
{
    QTest::addColumn<AppLocale>("locale");
    QTest::addColumn<QString>("family"); // the theme's family for the locale; empty: the platform's own
    QTest::newRow("ar") << AppLocale::ar << QString();
    QTest::newRow("fa") << AppLocale::fa << QStringLiteral("Shabnam");
}

void FurtherTextsTest::everyTextHasItsGlyphs()
{
    QFETCH(AppLocale, locale);
    QFETCH(QString, family);
    QFont font = QGuiApplication::font();
    if (!family.isEmpty())
        font.setFamily(family);
    const QStringList missing = textsWithMissingGlyphs(buildTranslations(locale), font);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

QTEST_MAIN(FurtherTextsTest)
#include "further_texts_test.moc"
