/*
 * Checks the Simplified Chinese texts against literal expectations and against rules that hold for
 * the whole tree. The test functions each build their own tree, so no state passes between them
 * and their order doesn't matter. Texts can be read in two ways, by a string key or through typed
 * accessors, and the table-driven tests compare both with the same literal so that the two can't
 * drift apart. The later tests go over the tree as a whole: which keys are carried, which texts
 * equal the English, whether set terms are used and whether glyphs exist. A change of wording
 * therefore has to be made here too, character for character.
 */
#include "locale_texts.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

// Builds a new tree on each call. Callers keep the result in a local for as long as they use texts
// or accessors reached through it.
Tree simplified()
{
    return buildTranslations(AppLocale::zhCn);
}

} // namespace

// Qt Test calls the private slots by itself. A slot ending in _data isn't a test: it fills the
// table for the slot of the same name, which then runs once per row.
class ZhCnTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void fixedTexts_data();
    void fixedTexts();
    void parameterisedTexts_data();
    void parameterisedTexts();
    void richTexts();
    void turkishRegionIsEnglishAndEveryOtherKeyIsCarried();
    void privilegeTextOnLinuxNeverAdvisesRoot();
    void termsFollowTheEnglishWords();
    void everyTextHasItsGlyphs();
};

// The accessors are generic lambdas that capture nothing and are handed the tree by fixedTexts().
// Comparison is exact, so blanks, line breaks and the width of punctuation in these literals all
// count.
void ZhCnTextsTest::fixedTexts_data()
{
    QTest::addColumn<QString>("key");
    // Null for a key reached by keyed lookup alone.
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
    // The key doubles as the row name, so a failure names the text at fault. The values must be
    // streamed in the order in which the columns were added. Keys are plain ASCII, while the texts
    // need UTF-8 decoding.
    auto row = [](const char* key, Typed typed, const char* text) {
        QTest::newRow(key) << QString::fromLatin1(key) << typed << QString::fromUtf8(text);
    };

    // Colons: plain with a trailing blank, full-width with nothing after it.
    row(
        "purchase.fetchPlansError", [](auto& t) { return t.purchase().fetchPlansError(); }, "加载失败: ");
    row(
        "purchase.addSubscriptionError", [](auto& t) { return t.purchase().addSubscriptionError(); },
        "添加订阅时发生错误: ");
    row(
        "login.emailWhitelistError", [](auto& t) { return t.login().emailWhitelistError(); },
        "邮箱后缀必须是: ");
    // The accessor has a trailing underscore because "register" is a reserved word in C++. The
    // string key keeps the plain word.
    row(
        "register.emailWhitelistError", [](auto& t) { return t.register_().emailWhitelistError(); },
        "邮箱后缀必须是: ");
    row(
        "forgetPassword.emailWhitelistError",
        [](auto& t) { return t.forgetPassword().emailWhitelistError(); }, "邮箱后缀必须是: ");
    // From here the colon is the full-width one, which brings its own spacing; a blank added after
    // it would fail the row.
    row(
        "userInfo.fetchUserInfoError", [](auto& t) { return t.userInfo().fetchUserInfoError(); },
        "加载用户信息失败：");
    row(
        "inviteCode.copiedInviteCode", [](auto& t) { return t.inviteCode().copiedInviteCode(); },
        "已复制邀请码：");
    row(
        "payments.googlePlay.unavailableReasons",
        [](auto& t) { return t.payments().googlePlay().unavailableReasons(); },
        "无法使用Google Play支付，可能的原因：");
    // A plain colon with no blank after it. With no accessor given, only the keyed lookup is
    // compared.
    row("vpnDisclosure.dataCollectionIntro", nullptr, "我们收集以下信息用于提供服务:");
    row(
        "payments.secondary.select", [](auto& t) { return t.payments().secondary().select(); }, "请选择");

    // Line breaks.
    row(
        "home.noAvailableSubscriptionDesc", [](auto& t) { return t.home().noAvailableSubscriptionDesc(); },
        "您还没有订阅任何套餐\n请前往套餐页面购买");
    row(
        "userInfo.updateSubscriptionDescription",
        [](auto& t) { return t.userInfo().updateSubscriptionDescription(); },
        "此操作将重新获取最新的订阅配置，包括：\n• 重新下载订阅链接\n• 更新节点列表\n• 刷新配置文件");
    row(
        "order.recovery.notice", [](auto& t) { return t.order().recovery().notice(); },
        "注意：\n• 只会恢复真正支付成功的购买\n• 取消支付或支付失败的订单不会被恢复\n• "
        "超过7天的订单不建议恢复");
    row(
        "order.recovery.noOrdersFoundMeaning",
        [](auto& t) { return t.order().recovery().noOrdersFoundMeaning(); },
        "这意味着：\n• 没有应用商店购买记录\n• 所有订单都已正确核销\n• 或者没有真正完成支付的订单");

    // Tokens the screen replaces, returned as written.
    row(
        "payments.dialog.appNotInstalledMessage",
        [](auto& t) { return t.payments().dialog().appNotInstalledMessage(); },
        "检测到您的手机未安装{appName}应用，请先安装后再进行支付。");
    // The braces are part of the expected text: text() takes no arguments, so {orderNo} comes back
    // unfilled. Texts that the tree fills in itself are in parameterisedTexts_data().
    row(
        "order.unpaidOrder.orderNumber", [](auto& t) { return t.order().unpaidOrder().orderNumber(); },
        "订单号: {orderNo}");
    row(
        "order.recovery.foundOrders", [](auto& t) { return t.order().recovery().foundOrders(); },
        "找到 {count} 个相关购买：");
    row(
        "order.recovery.statusMessages.tooOld",
        [](auto& t) { return t.order().recovery().statusMessages().tooOld(); },
        "购买时间过久（{days}天前），不建议恢复");
    row(
        "userInfo.expiredDays", [](auto& t) { return t.userInfo().expiredDays(); }, "已过期 {days} 天");
    row(
        "order.recovery.recoveryError", [](auto& t) { return t.order().recovery().recoveryError(); },
        "恢复购买时出错: {error}");

    // Texts shared by several keys.
    row(
        "general.toggle.disabled", [](auto& t) { return t.general().toggle().disabled(); }, "禁用");
    // Each key has a row of its own although the wording is the same, so changing one of them
    // alone is noticed.
    row(
        "general.state.disable", [](auto& t) { return t.general().state().disable(); }, "禁用");
    row(
        "config.ipv6Modes.disable", [](auto& t) { return t.config().ipv6Modes().disable(); }, "禁用");
    row(
        "profile.overviewPageTitle", [](auto& t) { return t.profile().overviewPageTitle(); }, "配置文件");
    row(
        "profile.detailsPageTitle", [](auto& t) { return t.profile().detailsPageTitle(); }, "配置文件");
    row(
        "config.serviceModes.proxy", [](auto& t) { return t.config().serviceModes().proxy(); }, "仅代理");
    row(
        "config.shortServiceModes.proxy", [](auto& t) { return t.config().shortServiceModes().proxy(); },
        "仅代理");

    // Region labels: only Brazil keeps its flag.
    row(
        "settings.general.regions.ir", [](auto& t) { return t.settings().general().regions().ir(); },
        "伊朗 (ir)");
    row(
        "settings.general.regions.cn", [](auto& t) { return t.settings().general().regions().cn(); },
        "中国 (cn)");
    row(
        "settings.general.regions.ru", [](auto& t) { return t.settings().general().regions().ru(); },
        "俄罗斯 (ru)");
    row(
        "settings.general.regions.af", [](auto& t) { return t.settings().general().regions().af(); },
        "阿富汗 (af)");
    row(
        "settings.general.regions.id", [](auto& t) { return t.settings().general().regions().id(); },
        "印度尼西亚 (id)");
    // The two escapes are the regional indicator letters B and R, which are drawn together as one
    // flag. They are written as escapes because they are hard to tell apart in an editor.
    row(
        "settings.general.regions.br", [](auto& t) { return t.settings().general().regions().br(); },
        "巴西 (br) \U0001F1E7\U0001F1F7");
    row(
        "settings.general.regions.other", [](auto& t) { return t.settings().general().regions().other(); },
        "其它");

    // Wording that is not a rendering of the English.
    row(
        "settings.exportAllOptions", [](auto& t) { return t.settings().exportAllOptions(); },
        "将所有选项导出到剪贴板（用于调试）");
    row(
        "config.warpDetourModes.inbound", [](auto& t) { return t.config().warpDetourModes().inbound(); },
        "通过代理绕过 WARP");
    row(
        "config.warpDetourModes.outbound", [](auto& t) { return t.config().warpDetourModes().outbound(); },
        "通过 WARP 绕过代理");
    row(
        "general.youHaveAlreadySubscribed", [](auto& t) { return t.general().youHaveAlreadySubscribed(); },
        "您已经有有效的订阅，无需重复购买。如需更换套餐，请等待当前订阅到期后再购买新套餐。");
    row(
        "home.tapShieldToConnect", [](auto& t) { return t.home().tapShieldToConnect(); },
        "点击连接按钮开始连接");

    // The composed text, names, and the macOS advice quoted as it is.
    row(
        "appUpdate.updateMsg", [](auto& t) { return t.appUpdate().updateMsg(); },
        "Zindle 的新版本现已推出。您想现在更新吗？");
    row(
        "general.appTitle", [](auto& t) { return t.general().appTitle(); }, "Zindle");
    row(
        "config.serviceModes.tun", [](auto& t) { return t.config().serviceModes().tun(); }, "VPN");
    row(
        "payments.types.usdt_trc20", [](auto& t) { return t.payments().types().usdt_trc20(); },
        "USDT (TRC20)");
    row("settings.geoAssets.geosite", nullptr, "Geosite");
    row("play.title", nullptr, "Zindle（预览）");
    // This text does name sudo, unlike the Linux one, which privilegeTextOnLinuxNeverAdvisesRoot()
    // keeps free of it.
    row(
        "failure.singbox.missingPrivilegeMsgMacos",
        [](auto& t) { return t.failure().singbox().missingPrivilegeMsgMacos(); },
        "VPN 模式需要 Zindle 以 root 身份运行。请退出应用，然后在终端执行 sudo "
        "/Applications/Zindle.app/Contents/MacOS/Zindle 重新启动；或在设置中改用系统代理。仅从 Finder "
        "启动无法连接。");
}

void ZhCnTextsTest::fixedTexts()
{
    // QFETCH finds a column by the variable's name and type, so both must match the addColumn()
    // calls.
    QFETCH(QString, key);
    QFETCH(Typed, typed);
    QFETCH(QString, text);
    const Tree zh = simplified();
    const auto value = (*zh)[key];
    // A failed QVERIFY returns from the function, so an unknown key ends the row here and value
    // isn't dereferenced below.
    QVERIFY(value);
    QCOMPARE(value->text(), text);
    // Rows that pass nullptr stop at the keyed comparison; calling an empty accessor would be an
    // error.
    if (typed)
        QCOMPARE(typed(*zh), text);
}

// Each row gives its arguments twice: by name in a hash for the keyed lookup, and as a designated
// initialiser for the typed accessor. Both have to be changed together, since one expected text
// serves both.
void ZhCnTextsTest::parameterisedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantHash>("args");
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
    // The row name is separate from the key here and says which trait of the formatting the row
    // covers.
    auto row = [](const char* name, const char* key, QVariantHash args, Typed typed, const char* text) {
        QTest::newRow(name) << QString::fromLatin1(key) << args << typed << QString::fromUtf8(text);
    };

    // A number goes in as a number: 30 becomes "30" between "剩余 " and " 天", with the blanks coming
    // from the text.
    row(
        "duration between its pieces", "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); }, "剩余 30 天");
    // The hash lists total first, yet the sentence has consumed first, so values must be placed by
    // name and not by position. Designated initialisers have to follow the order of the struct's
    // members, hence .consumed before .total.
    row(
        "consumed before total", "profile.subscription.remainingTrafficSemanticLabel",
        {{"total", "10 GB"}, {"consumed", "2 GB"}},
        [](auto& t) {
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        "已使用 2 GB 流量，共 10 GB 流量。");
    row(
        "attempt between blanks", "payments.subscriptionSetup.retryingAttempt", {{"attempt", 3}},
        [](auto& t) { return t.payments().subscriptionSetup().retryingAttempt({.attempt = 3}); },
        "配置失败，正在重试…（第 3 次尝试）");
    row(
        "attempt while configuring", "payments.subscriptionSetup.configuringAttempt", {{"attempt", 1}},
        [](auto& t) { return t.payments().subscriptionSetup().configuringAttempt({.attempt = 1}); },
        "正在配置您的订阅…（第 1 次尝试）");
    // An empty value is still a value: the quotes stay, with nothing between them.
    row(
        "empty name in quotes", "profile.update.namedFailureMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedFailureMsg({.name = ""}); }, "无法更新\"\"");
    row(
        "name in quotes, success", "profile.update.namedSuccessMsg", {{"name", "工作"}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = "工作"}); }, "\"工作\" 更新成功");
    row(
        "typographic quotes, full stop", "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        "激活的配置文件名称：“Work”。");
    row(
        "blank before quotes", "profile.nonActiveProfileBtnSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().nonActiveProfileBtnSemanticLabel({.name = "Work"}); },
        "选择 “Work” 作为激活的配置文件");
    row(
        "mode in quotes", "config.unsupportedServiceMode.message", {{"mode", "VPN"}},
        [](auto& t) { return t.config().unsupportedServiceMode().message({.mode = "VPN"}); },
        "已保存的服务模式“VPN”无法在此设备上运行。请选择一个替代模式以继续。在你做出选择之前，已保存的值不会"
        "被改动。");
    // The error is passed as an integer, 404, and must appear as bare digits right after the
    // full-width colon.
    row(
        "full-width colon, error", "payments.loadFailed", {{"error", 404}},
        [](auto& t) { return t.payments().loadFailed({.error = 404}); }, "加载失败：404");
    row(
        "status", "payments.inAppPurchase.unknownPurchaseStatus", {{"status", "pending"}},
        [](auto& t) { return t.payments().inAppPurchase().unknownPurchaseStatus({.status = "pending"}); },
        "未知的支付状态：pending");
    row("unit without blank", "proxies.delaySemantics.result", {{"delay", 120}}, nullptr, "延迟: 120ms");
    row("version", "settings.geoAssets.version", {{"version", "202401"}}, nullptr, "版本 202401");
    row("reason", "failure.clash.core", {{"reason", "boom"}}, nullptr, "Clash 错误 boom");
}

void ZhCnTextsTest::parameterisedTexts()
{
    QFETCH(QString, key);
    QFETCH(QVariantHash, args);
    QFETCH(Typed, typed);
    QFETCH(QString, text);
    const Tree zh = simplified();
    const auto value = (*zh)[key];
    QVERIFY(value);
    // The kind is checked before formatting, so a key that has become another kind of text is
    // reported as that and not as a wording mismatch.
    QCOMPARE(value->kind(), TextKind::Parameterised);
    QCOMPARE(value->format(args), text);
    if (typed)
        QCOMPARE(typed(*zh), text);
}

// Rich texts consist of spans, and the link spans are made by builders that the caller supplies.
// The test checks the spans as well as when and with which label each builder is called.
void ZhCnTextsTest::richTexts()
{
    const Tree zh = simplified();
    QStringList calls;
    // Makes a builder that records the label it receives and returns a span with the given name as
    // its target. The name is captured by value because the parameter is gone once the outer
    // lambda returns; calls is captured by reference and must outlive the builders.
    auto builder = [&calls](QString name) {
        return LinkBuilder([&calls, name](const QString& label) {
            calls << label;
            return TextSpan{label, name};
        });
    };
    const QString lead = QString::fromUtf8(
        "Cloudflare WARP 是一个免费的 WireGuard VPN 提供商。启用此选项即表示您同意 Cloudflare WARP 的 ");
    // Plain pieces have an empty target. The links are at indices 1 and 3, which the comparisons
    // with the about texts below rely on.
    const RichText expected{{{lead, {}},
                             {QString::fromUtf8("服务条款"), "tos"},
                             {QString::fromUtf8(" 和 "), {}},
                             {QString::fromUtf8("隐私政策"), "privacy"}}};

    const RichText typed
        = zh->config().warpConsent().description({.tos = builder("tos"), .privacy = builder("privacy")});
    // Exactly two entries means that each builder ran once, in the order of the sentence. The
    // extra parentheses keep the macro from splitting the list at its comma.
    QCOMPARE(calls, (QStringList{QString::fromUtf8("服务条款"), QString::fromUtf8("隐私政策")}));
    QCOMPARE(typed, expected);
    QVERIFY(typed.plainText().endsWith(QString::fromUtf8("隐私政策")));
    // Without this, first() below would still see the entry left by the typed call.
    calls.clear();
    // The builders are given in reverse, privacy first, and the result must still follow the
    // sentence, with the terms link called first.
    const RichText keyed = (*zh)["config.warpConsent.description"]->rich(
        {{"privacy", builder("privacy")}, {"tos", builder("tos")}});
    QCOMPARE(keyed, expected);
    QCOMPARE(calls.first(), QString::fromUtf8("服务条款"));
    // The labels are the tree's own about texts.
    QCOMPARE(expected.children[1].text, zh->about().termsAndConditions());
    // expected has already matched both the typed and the keyed result, so comparing its labels
    // here ties the rendered links to the about texts.
    QCOMPARE(expected.children[3].text, zh->about().privacyPolicy());

    // A sentence that ends in its only link: no empty span may follow it.
    const RichText caution
        = (*zh)["intro.termsAndPolicyCaution"]->rich({{"tap", LinkBuilder::link("terms")}});
    QCOMPARE(
        caution,
        (RichText{{{QString::fromUtf8("继续即表示您同意 "), {}}, {QString::fromUtf8("服务条款"), "terms"}}}));
    QCOMPARE(caution.plainText(), QString::fromUtf8("继续即表示您同意 服务条款"));
}

void ZhCnTextsTest::turkishRegionIsEnglishAndEveryOtherKeyIsCarried()
{
    const Tree zh = simplified();
    // Holds the letter ü and the regional indicators T and R as escapes. The Chinese tree has no
    // text of its own for this key, and both ways of reading it must still give this one.
    const QString turkiye = QString::fromUtf8("T\u00FCrkiye (tr) \U0001F1F9\U0001F1F7");
    QCOMPARE(zh->settings().general().regions().tr(), turkiye);
    QCOMPARE((*zh)["settings.general.regions.tr"]->text(), turkiye);
    // Casting the index relies on the TextKey values running from 0 to textKeyCount - 1 without
    // gaps.
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        // Comparing two booleans makes this fail both ways: when some other key isn't carried, and
        // when the Turkish region is. For that region both sides are false, for the rest both are
        // true. The message gives the path of the key.
        QVERIFY2(zh->carries(key) == (key != TextKey::settings_general_regions_tr),
                 qPrintable(TextTree::info(key).path.toString()));
    }
    // Carried in Chinese, not as a copy of the English: only names read the same in both trees.
    const QStringList sameAsEnglish{
        "general.appTitle",         "payments.types.usdt_trc20", "settings.general.regions.tr",
        "settings.geoAssets.geoip", "config.serviceModes.tun",   "config.shortServiceModes.tun"};
    // Lists compare in order, so a new entry has to go where the function returns it. The test::
    // qualifier is needed because the local list hides the function's name.
    QCOMPARE(test::sameAsEnglish(zh), sameAsEnglish);
}

void ZhCnTextsTest::privilegeTextOnLinuxNeverAdvisesRoot()
{
    const Tree zh = simplified();
    const QString text = zh->failure().singbox().missingPrivilegeMsgLinux();
    QCOMPARE((*zh)["failure.singbox.missingPrivilegeMsgLinux"]->text(), text);
    QCOMPARE(text,
             QString::fromUtf8(
                 "VPN 模式需要为代理核心授予网络管理权限（CAP_NET_ADMIN）。请勿以 root 身份运行 "
                 "Zindle：请让管理员授予该权限（setcap）或安装特权辅助程序，或在设置中改用系统代理。"));
    // The checks from here on repeat part of the exact comparison on purpose: they state what must
    // survive when the sentence and its literal are reworded together.
    QVERIFY(text.contains(QStringLiteral("CAP_NET_ADMIN")));
    // The search is for "sudo" and not "root", since the text itself mentions root when it warns
    // against it.
    QVERIFY(!text.contains(QStringLiteral("sudo")));
    // The advice must name the mode by the label that the settings use, so renaming the system
    // proxy label means changing this sentence as well.
    QVERIFY(text.contains(zh->config().shortServiceModes().systemProxy()));
}

void ZhCnTextsTest::termsFollowTheEnglishWords()
{
    // Each entry pairs a pattern for an English word with the Chinese term expected for it. The \b
    // anchors limit a match to whole words: "profile" and "profiles" match, "profiled" doesn't.
    const QList<Term> terms{
        term("\\bprofiles?\\b", "配置文件"), term("\\bsubscriptions?\\b", "订阅"),
        term("\\bnodes?\\b", "节点"),        term("\\bprox(y|ies)\\b", "代理"),
        term("\\bconnections?\\b", "连接"),  term("\\bplans?\\b", "套餐"),
        term("\\borders?\\b", "订单"),       term("\\btickets?\\b", "工单"),
    };
    // These are keys, not texts. Adding one calls for a reason beside it and a check at the end of
    // this test that the term is indeed absent.
    const QSet<QString> exceptions{
        // "下单时间", the usual heading for when an order was placed (下单: to place an order).
        "order.orderDetails.orderTime",
        // The short form of "New Profile", for the narrow button beside the profile list.
        "profile.add.shortBtnTxt",
    };
    const Tree zh = simplified();
    const QStringList missing = missingTerms(zh, terms, exceptions);
    // The message joins everything that was found, so one run shows all the texts to correct.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    // The exceptions still need their reason: each one lacks its term.
    QVERIFY(!zh->order().orderDetails().orderTime().contains(QString::fromUtf8("订单")));
    QVERIFY(!zh->profile().add().shortBtnTxt().contains(QString::fromUtf8("配置文件")));
}

// Wording tests can't notice a character that would be drawn as an empty box, so the glyphs are
// checked separately, over the whole tree.
void ZhCnTextsTest::everyTextHasItsGlyphs()
{
    const QStringList missing = textsWithMissingGlyphs(simplified());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// Supplies main(), which creates the application object and runs the slots. The .moc include has
// to stay after the class, because a Q_OBJECT class defined in a .cpp file needs its generated
// code compiled in that same file.
QTEST_MAIN(ZhCnTextsTest)
#include "zh_cn_texts_test.moc"
