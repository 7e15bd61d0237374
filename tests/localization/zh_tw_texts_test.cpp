/*
 * Checks the Traditional Chinese texts against literal expected wording. Qt Test calls a slot
 * ending in _data first and then runs the slot of the same name once per row; the other slots look
 * at the whole tree or at a few chosen texts. A text can be reached by its dotted key or by a
 * chain of typed calls, and most rows compare both routes with one expected string. Each test
 * builds its tree through traditional() and keeps nothing for the next, so their order doesn't
 * matter. One reworded text can fail several tests, because the tables and the word rules cover
 * the same tree.
 */
#include "locale_texts.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

// Names the locale under test in one place; every test below gets its tree from here.
Tree traditional()
{
    return buildTranslations(AppLocale::zhTw);
}

// Shared by a row of fixedTexts_data() and by privilegeTextOnLinuxNeverAdvisesRoot(), so a new
// wording is entered once. The two literals join into one, and the blank that ends the first is
// the one in front of "Zindle". It holds UTF-8 bytes and has to go through QString::fromUtf8
// before it is compared.
const char* const linuxPrivilegeText
    = "VPN 模式需要為代理核心授予網路管理權限（CAP_NET_ADMIN）。請勿以 root 身分執行 "
      "Zindle：請系統管理員授予該權限（setcap）或安裝具特權的輔助程式，或在設定中改用系統代理。";

} // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared here as a
// slot. A table test needs both names, the plain one and the one with _data.
class ZhTwTextsTest : public QObject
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
    void connectIsWrittenLianXianInExactlyFourTexts();
    void everyTextHasItsGlyphs();
};

// The key doubles as the row name, so a failing row names the text at fault. A new text needs one
// row() call; fixedTexts() stays as it is.
void ZhTwTextsTest::fixedTexts_data()
{
    // The row helper streams its values in the order of these columns, and fixedTexts() fetches
    // them by the names given here. Adding or moving a column means changing the helper too.
    QTest::addColumn<QString>("key");
    // Null for a key reached by keyed lookup alone.
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
    // Each typed accessor is a lambda with an auto& parameter, which lets rows leave out the type
    // of the tree; the conversion to Typed settles it. Keys are plain ASCII, hence fromLatin1,
    // while the texts need fromUtf8.
    auto row = [](const char* key, Typed typed, const char* text) {
        QTest::newRow(key) << QString::fromLatin1(key) << typed << QString::fromUtf8(text);
    };

    // Colons: plain with a trailing blank, full-width with nothing after it.
    row(
        "purchase.fetchPlansError", [](auto& t) { return t.purchase().fetchPlansError(); }, "加載失敗: ");
    // The comparison is exact, so the blank after the colon counts: the same text without it fails
    // the row.
    row(
        "purchase.addSubscriptionError", [](auto& t) { return t.purchase().addSubscriptionError(); },
        "添加訂閱時發生錯誤: ");
    row(
        "login.emailWhitelistError", [](auto& t) { return t.login().emailWhitelistError(); },
        "郵箱後綴必須是: ");
    // The accessor is register_() because register is a reserved word in C++; the key keeps the
    // plain spelling.
    row(
        "register.emailWhitelistError", [](auto& t) { return t.register_().emailWhitelistError(); },
        "郵箱後綴必須是: ");
    row(
        "forgetPassword.emailWhitelistError",
        [](auto& t) { return t.forgetPassword().emailWhitelistError(); }, "郵箱後綴必須是: ");
    // From here the colon is the full-width one, which brings its own spacing, so a blank after it
    // would fail the row.
    row(
        "inviteCode.fetchInviteCodesError", [](auto& t) { return t.inviteCode().fetchInviteCodesError(); },
        "加載邀請碼失敗：");
    row(
        "inviteCode.copiedInviteCode", [](auto& t) { return t.inviteCode().copiedInviteCode(); },
        "已複製邀請碼：");
    row(
        "userInfo.fetchUserInfoError", [](auto& t) { return t.userInfo().fetchUserInfoError(); },
        "加載用戶信息失敗：");
    row(
        "userInfo.subscriptionResetError", [](auto& t) { return t.userInfo().subscriptionResetError(); },
        "重置訂閱失敗：");
    row(
        "forgetPassword.errorOccurred", [](auto& t) { return t.forgetPassword().errorOccurred(); },
        "發生了一個錯誤：");
    row(
        "register.errorOccurred", [](auto& t) { return t.register_().errorOccurred(); }, "發生了一個錯誤：");
    row(
        "payments.googlePlay.unavailableReasons",
        [](auto& t) { return t.payments().googlePlay().unavailableReasons(); },
        "無法使用Google Play支付，可能的原因：");
    row(
        "payments.googlePlay.solutions", [](auto& t) { return t.payments().googlePlay().solutions(); },
        "解決方案：");
    // This text ends in a plain colon with no blank after it, unlike the plain-colon rows at the
    // top. A null accessor makes fixedTexts() skip the typed comparison.
    row("vpnDisclosure.dataCollectionIntro", nullptr, "我們收集以下信息用於提供服務:");
    row(
        "payments.secondary.select", [](auto& t) { return t.payments().secondary().select(); }, "請選擇");

    // Line breaks.
    row(
        "home.noAvailableSubscriptionDesc", [](auto& t) { return t.home().noAvailableSubscriptionDesc(); },
        "您還沒有訂閱任何套餐\n請前往套餐頁面購買");
    // The \n and the bullets belong to the text itself: one heading line followed by three items,
    // four lines in all.
    row(
        "userInfo.updateSubscriptionDescription",
        [](auto& t) { return t.userInfo().updateSubscriptionDescription(); },
        "此操作將重新獲取最新的訂閱配置，包括：\n• 重新下載訂閱鏈接\n• 更新節點列表\n• 刷新配置文件");
    // The literal is split right after a bullet and its blank. The pieces join without a line
    // break, so the third item still reads as one line.
    row(
        "order.recovery.applicableScenarios",
        [](auto& t) { return t.order().recovery().applicableScenarios(); },
        "適用場景：\n• 應用商店支付成功但訂單狀態仍為未支付\n• 網絡問題導致驗證失敗的訂單\n• "
        "服務器臨時故障未能及時核銷的訂單");
    row(
        "order.recovery.notice", [](auto& t) { return t.order().recovery().notice(); },
        "注意：\n• 只會恢復真正支付成功的購買\n• 取消支付或支付失敗的訂單不會被恢復\n• "
        "超過7天的訂單不建議恢復");
    row(
        "order.recovery.noOrdersFoundMeaning",
        [](auto& t) { return t.order().recovery().noOrdersFoundMeaning(); },
        "這意味著：\n• 沒有應用商店購買記錄\n• 所有訂單都已正確核銷\n• 或者沒有真正完成支付的訂單");

    // Tokens the screen replaces, returned as written.
    row(
        "payments.dialog.appNotInstalledMessage",
        [](auto& t) { return t.payments().dialog().appNotInstalledMessage(); },
        "檢測到您的手機未安裝{appName}應用，請先安裝後再進行支付。");
    // text() hands the braces back untouched, so the expected string holds {orderNo} literally.
    // Texts that format() fills in belong in parameterisedTexts_data().
    row(
        "order.unpaidOrder.orderNumber", [](auto& t) { return t.order().unpaidOrder().orderNumber(); },
        "訂單號: {orderNo}");
    row(
        "order.recovery.foundOrders", [](auto& t) { return t.order().recovery().foundOrders(); },
        "找到 {count} 個相關購買：");
    // The token sits inside full-width brackets with no blanks around it; a renamed token would
    // fail here, as the expected text spells it out.
    row(
        "order.recovery.statusMessages.tooOld",
        [](auto& t) { return t.order().recovery().statusMessages().tooOld(); },
        "購買時間過久（{days}天前），不建議恢復");
    row(
        "userInfo.expiredDays", [](auto& t) { return t.userInfo().expiredDays(); }, "已過期 {days} 天");
    row(
        "order.recovery.recoveryError", [](auto& t) { return t.order().recovery().recoveryError(); },
        "恢復購買時出錯: {error}");

    // Fixed beside the table: the about texts the rich texts use, and texts shared by several keys.
    row(
        "about.termsAndConditions", [](auto& t) { return t.about().termsAndConditions(); }, "服務條款");
    row(
        "about.privacyPolicy", [](auto& t) { return t.about().privacyPolicy(); }, "隱私政策");
    // This text and the next row's are equal but belong to two keys. Each key has its own row, so
    // a change to one of them alone is noticed.
    row(
        "stats.trafficTotal", [](auto& t) { return t.stats().trafficTotal(); }, "總流量");
    row(
        "profile.subscription.total", [](auto& t) { return t.profile().subscription().total(); }, "總流量");
    row(
        "ticket.pageTitle", [](auto& t) { return t.ticket().pageTitle(); }, "工單系統");
    row(
        "ticket.ticketSystemTooltip", [](auto& t) { return t.ticket().ticketSystemTooltip(); }, "工單系統");
    // Four keys under failure share this text. Two of them have a typed accessor in their rows and
    // two are checked by key alone.
    row(
        "failure.unexpected", [](auto& t) { return t.failure().unexpected(); }, "意外錯誤");
    row("failure.clash.unexpected", nullptr, "意外錯誤");
    row(
        "failure.profiles.unexpected", [](auto& t) { return t.failure().profiles().unexpected(); },
        "意外錯誤");
    row("failure.geoAssets.unexpected", nullptr, "意外錯誤");
    // The same word serves a toggle's state here and a mode to choose in the next row.
    row(
        "general.toggle.disabled", [](auto& t) { return t.general().toggle().disabled(); }, "禁用");
    row(
        "config.ipv6Modes.disable", [](auto& t) { return t.config().ipv6Modes().disable(); }, "禁用");

    // Region labels: only Brazil keeps its flag.
    row(
        "settings.general.regions.ir", [](auto& t) { return t.settings().general().regions().ir(); },
        "伊朗 (ir)");
    row(
        "settings.general.regions.cn", [](auto& t) { return t.settings().general().regions().cn(); },
        "中國 (cn)");
    row(
        "settings.general.regions.ru", [](auto& t) { return t.settings().general().regions().ru(); },
        "俄羅斯 (ru)");
    row(
        "settings.general.regions.af", [](auto& t) { return t.settings().general().regions().af(); },
        "阿富汗 (af)");
    row(
        "settings.general.regions.id", [](auto& t) { return t.settings().general().regions().id(); },
        "印度尼西亞 (id)");
    // The two escapes are the regional indicator letters B and R, which fonts with flag support
    // draw as one flag. Written as escapes, they stay readable in editors that can't show them.
    row(
        "settings.general.regions.br", [](auto& t) { return t.settings().general().regions().br(); },
        "巴西 (br) \U0001F1E7\U0001F1F7");
    row(
        "settings.general.regions.other", [](auto& t) { return t.settings().general().regions().other(); },
        "其它");

    // The detour modes: two pairs that share an English text each, told apart here.
    row(
        "config.warpDetourModes.proxyOverWarp",
        [](auto& t) { return t.config().warpDetourModes().proxyOverWarp(); }, "通過 WARP 連接代理");
    // Differs from the row above in the verb alone, 繞過 here and 連接 there, so swapping the two
    // texts fails both rows.
    row(
        "config.warpDetourModes.outbound", [](auto& t) { return t.config().warpDetourModes().outbound(); },
        "通過 WARP 繞過代理");
    row(
        "config.warpDetourModes.warpOverProxy",
        [](auto& t) { return t.config().warpDetourModes().warpOverProxy(); }, "通過代理連接 WARP");
    // The same verb pair as above with proxy and WARP exchanged: 連接 in the row before, 繞過 in this
    // one.
    row(
        "config.warpDetourModes.inbound", [](auto& t) { return t.config().warpDetourModes().inbound(); },
        "通過代理繞過 WARP");
    row(
        "config.warpDetourMode", [](auto& t) { return t.config().warpDetourMode(); }, "鏈式代理");

    // Wording that is not a rendering of the English.
    row(
        "general.youHaveAlreadySubscribed", [](auto& t) { return t.general().youHaveAlreadySubscribed(); },
        "您已經有有效的訂閱，無需重複購買。如需更換套餐，請等待當前訂閱到期後再購買新套餐。");
    // One of the four texts allowed to say 連線. connectIsWrittenLianXianInExactlyFourTexts() lists
    // this key, so a rewording that drops the word has to change that list as well.
    row(
        "home.tapShieldToConnect", [](auto& t) { return t.home().tapShieldToConnect(); },
        "點擊連線按鈕開始連線");
    row(
        "transferDialog.currentBalance", [](auto& t) { return t.transferDialog().currentBalance(); },
        "當前推廣佣金餘額");
    row(
        "settings.exportAllOptions", [](auto& t) { return t.settings().exportAllOptions(); },
        "將所有選項導出到剪貼板（用於調試）");
    row(
        "payments.noSuchPlan", [](auto& t) { return t.payments().noSuchPlan(); }, "沒有選擇訂閱時長");

    // The composed text and names.
    row(
        "appUpdate.updateMsg", [](auto& t) { return t.appUpdate().updateMsg(); },
        "Zindle 的新版本現已推出。您想現在更新嗎？");
    // A name that reads the same in English; the list of identical texts in
    // turkishRegionIsEnglishAndEveryOtherKeyIsCarried() holds this key and
    // payments.types.usdt_trc20 for that reason.
    row(
        "general.appTitle", [](auto& t) { return t.general().appTitle(); }, "Zindle");
    row(
        "payments.types.usdt_trc20", [](auto& t) { return t.payments().types().usdt_trc20(); },
        "USDT (TRC20)");
    row("play.title", nullptr, "Zindle（預覽）");

    // Root privilege, in Taiwan usage; the macOS advice is quoted as it is.
    row(
        "failure.singbox.missingPrivilegeMsgMacos",
        [](auto& t) { return t.failure().singbox().missingPrivilegeMsgMacos(); },
        "VPN 模式需要 Zindle 以 root 身分執行。請結束應用程式，然後在終端機執行 sudo "
        "/Applications/Zindle.app/Contents/MacOS/Zindle 重新啟動；或在設定中改用系統代理。僅從 Finder "
        "啟動無法連線。");
    // Uses the shared constant because privilegeTextOnLinuxNeverAdvisesRoot() checks the same text
    // for what it must and must not mention.
    row(
        "failure.singbox.missingPrivilegeMsgLinux",
        [](auto& t) { return t.failure().singbox().missingPrivilegeMsgLinux(); }, linuxPrivilegeText);
    row(
        "config.unsupportedServiceMode.tunNote",
        [](auto& t) { return t.config().unsupportedServiceMode().tunNote(); },
        "需要以 root 身分啟動 Zindle，例如：sudo /Applications/Zindle.app/Contents/MacOS/Zindle");
    // Ends in 無法連線, which puts this key among the four that may use 連線, together with the macOS
    // privilege message above.
    row(
        "config.unsupportedServiceMode.macosRootNotice",
        [](auto& t) { return t.config().unsupportedServiceMode().macosRootNotice(); },
        "此模式僅在 Zindle 本身以 root 身分啟動時可用，例如在終端機執行：sudo "
        "/Applications/Zindle.app/Contents/MacOS/Zindle。從 Finder 一般啟動會因權限不足而無法連線。");
}

// Runs once for each row. The keyed route is checked for every row and the typed route where the
// row has an accessor, so a key wired to the wrong text shows up even if the other route is right.
void ZhTwTextsTest::fixedTexts()
{
    QFETCH(QString, key);
    QFETCH(Typed, typed);
    QFETCH(QString, text);
    const Tree zh = traditional();
    // The lookup can come back empty, as it does for a path that names a section. QVERIFY leaves
    // the function in that case, before value is dereferenced.
    const auto value = (*zh)[key];
    QVERIFY(value);
    QCOMPARE(value->text(), text);
    if (typed)
        QCOMPARE(typed(*zh), text);
}

// Here a row needs a name of its own, which says what the case is about. The arguments are written
// twice, in the hash for format() and in the lambda for the typed call, and the two sets must
// agree, since one expected text serves both.
void ZhTwTextsTest::parameterisedTexts_data()
{
    QTest::addColumn<QString>("key");
    // Arguments are matched by name. The hash has no order of its own, so the order in which a row
    // lists them can't affect the result.
    QTest::addColumn<QVariantHash>("args");
    QTest::addColumn<Typed>("typed");
    QTest::addColumn<QString>("text");
    auto row = [](const char* name, const char* key, QVariantHash args, Typed typed, const char* text) {
        QTest::newRow(name) << QString::fromLatin1(key) << args << typed << QString::fromUtf8(text);
    };

    // The number arrives as an integer and is set between two blanks that belong to the text: 30
    // gives "剩餘 30 天".
    row(
        "duration between its pieces", "profile.subscription.remainingDuration", {{"duration", 30}},
        [](auto& t) { return t.profile().subscription().remainingDuration({.duration = 30}); }, "剩餘 30 天");
    // The hash names total first while the sentence needs consumed first, so filling the places by
    // position instead of by name would show as swapped amounts.
    row(
        "consumed before total", "profile.subscription.remainingTrafficSemanticLabel",
        {{"total", "10 GB"}, {"consumed", "2 GB"}},
        [](auto& t) {
            // Designated initialisers have to follow the order in which the members are declared,
            // so consumed comes before total here whatever the hash above does.
            return t.profile().subscription().remainingTrafficSemanticLabel(
                {.consumed = "2 GB", .total = "10 GB"});
        },
        "已使用 2 GB 流量，共 10 GB 流量。");
    row(
        "attempt between blanks, retrying", "payments.subscriptionSetup.retryingAttempt", {{"attempt", 2}},
        [](auto& t) { return t.payments().subscriptionSetup().retryingAttempt({.attempt = 2}); },
        "設定失敗，正在重試…（第 2 次嘗試）");
    row(
        "attempt while configuring", "payments.subscriptionSetup.configuringAttempt", {{"attempt", 1}},
        [](auto& t) { return t.payments().subscriptionSetup().configuringAttempt({.attempt = 1}); },
        "正在設定您的訂閱…（第 1 次嘗試）");
    // A blank before the opening quote, which the simplified text does not have.
    row(
        "empty name in quotes", "profile.update.namedFailureMsg", {{"name", ""}},
        [](auto& t) { return t.profile().update().namedFailureMsg({.name = ""}); }, "無法更新 \"\"");
    // A Chinese name goes in unchanged between straight quotes, and the sentence begins with the
    // quote itself, with no blank in front.
    row(
        "name in quotes, success", "profile.update.namedSuccessMsg", {{"name", "工作"}},
        [](auto& t) { return t.profile().update().namedSuccessMsg({.name = "工作"}); }, "\"工作\" 更新成功");
    // Straight quotes, where the simplified texts have typographic ones.
    row(
        "straight quotes, full stop", "profile.activeProfileNameSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().activeProfileNameSemanticLabel({.name = "Work"}); },
        "激活的配置文件名稱：\"Work\"。");
    row(
        "blank before straight quotes", "profile.nonActiveProfileBtnSemanticLabel", {{"name", "Work"}},
        [](auto& t) { return t.profile().nonActiveProfileBtnSemanticLabel({.name = "Work"}); },
        "選擇 \"Work\" 作為激活的配置文件");
    // The expected text is cut into three literals that join without a gap, so the end reads 不會被改動
    // in one run.
    row(
        "mode in corner brackets", "config.unsupportedServiceMode.message", {{"mode", "VPN"}},
        [](auto& t) { return t.config().unsupportedServiceMode().message({.mode = "VPN"}); },
        "已儲存的服務模式「VPN」無法在此裝置上執行。請選擇一個替代模式以繼續。在你做出選擇之前，已儲存的值不"
        "會"
        "被改動。");
    // 載入 with a full-width colon, where the plan page keeps 加載 with a plain one.
    row(
        "full-width colon, error", "payments.loadFailed", {{"error", 404}},
        [](auto& t) { return t.payments().loadFailed({.error = 404}); }, "載入失敗：404");
    // The argument follows the full-width colon directly: "boom" gives 出錯：boom with no blank
    // between. The next rows keep the same rule.
    row(
        "error after payment", "payments.subscriptionSetup.paidButUpdateFailed", {{"error", "boom"}},
        [](auto& t) { return t.payments().subscriptionSetup().paidButUpdateFailed({.error = "boom"}); },
        "付款成功，但更新訂閱時出錯：boom");
    row(
        "setup failed", "payments.subscriptionSetup.failed", {{"error", "boom"}},
        [](auto& t) { return t.payments().subscriptionSetup().failed({.error = "boom"}); },
        "設定訂閱失敗：boom");
    row(
        "verification failed", "payments.inAppPurchase.verificationFailed", {{"error", "boom"}},
        [](auto& t) { return t.payments().inAppPurchase().verificationFailed({.error = "boom"}); },
        "購買驗證失敗：boom");
    row(
        "payment error", "payments.inAppPurchase.paymentError", {{"error", "boom"}},
        [](auto& t) { return t.payments().inAppPurchase().paymentError({.error = "boom"}); },
        "付款出錯：boom");
    row(
        "status", "payments.inAppPurchase.unknownPurchaseStatus", {{"status", "pending"}},
        [](auto& t) { return t.payments().inAppPurchase().unknownPurchaseStatus({.status = "pending"}); },
        "未知的付款狀態：pending");
    // A plain colon and a blank stand before the number and nothing before the unit, so 85 gives
    // "85ms" and not "85 ms".
    row("unit without blank", "proxies.delaySemantics.result", {{"delay", 85}}, nullptr, "延遲: 85ms");
    // The time phrase arrives already worded in Chinese, and the text puts it after a blank
    // without touching it.
    row("time ago", "profile.subscription.updatedTimeAgo", {{"timeago", "3 分鐘前"}}, nullptr,
        "更新於 3 分鐘前");
    row("version", "settings.geoAssets.version", {{"version", "202401"}}, nullptr, "版本 202401");
    row("reason", "failure.clash.core", {{"reason", "boom"}}, nullptr, "Clash 錯誤 boom");
}

// Same two routes as fixedTexts(), but the keyed one goes through format() with the row's hash.
void ZhTwTextsTest::parameterisedTexts()
{
    QFETCH(QString, key);
    QFETCH(QVariantHash, args);
    QFETCH(Typed, typed);
    QFETCH(QString, text);
    const Tree zh = traditional();
    const auto value = (*zh)[key];
    QVERIFY(value);
    // Checked before format() so that a key stored as another kind of text fails with a clear
    // message about its kind and not with a puzzling difference in wording.
    QCOMPARE(value->kind(), TextKind::Parameterised);
    QCOMPARE(value->format(args), text);
    if (typed)
        QCOMPARE(typed(*zh), text);
}

// A rich text is a list of spans, some plain and some made by a builder that gets the label and
// returns the linked span. The test checks the spans, their order and the order in which the
// builders are called, by the typed and by the keyed route.
void ZhTwTextsTest::richTexts()
{
    const Tree zh = traditional();
    QStringList calls;
    // Makes a builder that notes each label it is given and marks its span with name. The builder
    // holds calls by reference, so it must not outlive this test; name is copied into it.
    auto builder = [&calls](QString name) {
        return LinkBuilder([&calls, name](const QString& label) {
            calls << label;
            return TextSpan{label, name};
        });
    };
    // Ends in a blank, which keeps the link that follows apart from the Latin name before it.
    const QString lead = QString::fromUtf8(
        "Cloudflare WARP 是一個免費的 WireGuard VPN 提供商。啟用此選項即表示您同意 Cloudflare WARP 的 ");
    // Plain spans carry an empty link. The sentence becomes four spans: lead, terms link, the
    // joining word with a blank on either side, privacy link.
    const RichText expected{{{lead, {}},
                             {QString::fromUtf8("服務條款"), "tos"},
                             {QString::fromUtf8(" 和 "), {}},
                             {QString::fromUtf8("隱私政策"), "privacy"}}};

    const RichText typed
        = zh->config().warpConsent().description({.tos = builder("tos"), .privacy = builder("privacy")});
    // The builders run in the order of the sentence: terms first, then privacy.
    QCOMPARE(calls, (QStringList{QString::fromUtf8("服務條款"), QString::fromUtf8("隱私政策")}));
    QCOMPARE(typed, expected);
    // No closing full stop: the privacy link is the last child.
    QCOMPARE(typed.children.size(), 4);
    QCOMPARE(typed.children.back().link, QStringLiteral("privacy"));
    // The keyed run below records into the same list. Without clearing it, calls.first() would
    // still give the label from the typed run.
    calls.clear();
    // The builders are passed in the opposite order on purpose of the check that follows: the
    // spans must match the typed result, and the terms label must still come first.
    const RichText keyed = (*zh)["config.warpConsent.description"]->rich(
        {{"privacy", builder("privacy")}, {"tos", builder("tos")}});
    QCOMPARE(keyed, expected);
    QCOMPARE(calls.first(), QString::fromUtf8("服務條款"));

    // Here the ready-made builder is used; the comparison shows that it keeps the label and sets
    // "terms" as the link.
    const RichText caution
        = (*zh)["intro.termsAndPolicyCaution"]->rich({{"tap", LinkBuilder::link("terms")}});
    QCOMPARE(
        caution,
        (RichText{{{QString::fromUtf8("繼續即表示您同意 "), {}}, {QString::fromUtf8("服務條款"), "terms"}}}));
    QCOMPARE(caution.children.size(), 2);
}

// One key is left to fall back on English, and the test fixes exactly which one. It then makes
// sure that the carried texts are really translated, by listing the few that equal the English.
void ZhTwTextsTest::turkishRegionIsEnglishAndEveryOtherKeyIsCarried()
{
    const Tree zh = traditional();
    const QString turkiye = QString::fromUtf8("T\u00FCrkiye (tr) \U0001F1F9\U0001F1F7");
    QCOMPARE(zh->settings().general().regions().tr(), turkiye);
    QCOMPARE((*zh)["settings.general.regions.tr"]->text(), turkiye);
    int carried = 0;
    // Relies on the keys being numbered from 0 to textKeyCount - 1 without gaps, so that the cast
    // reaches each of them.
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        // The condition works both ways: a missing translation fails, and so does a Chinese text
        // added for the Turkish region. The message names the key.
        QVERIFY2(zh->carries(key) == (key != TextKey::settings_general_regions_tr), qPrintable(pathOf(key)));
        carried += zh->carries(key) ? 1 : 0;
    }
    // With one key not carried, 812 means a textKeyCount of 813. A key added to or removed from
    // the tree changes this number even when its translation is in place.
    QCOMPARE(carried, 812);
    // Carried in Chinese, not as a copy of the English: only names read the same in both trees.
    QCOMPARE(
        sameAsEnglish(zh),
        (QStringList{"general.appTitle", "payments.types.usdt_trc20", "settings.general.regions.tr",
                     "settings.geoAssets.geoip", "config.serviceModes.tun", "config.shortServiceModes.tun"}));
    // A path that names a section holds no text.
    QVERIFY(!(*zh)["config.serviceModes"]);
}

void ZhTwTextsTest::privilegeTextOnLinuxNeverAdvisesRoot()
{
    // The capability advice of the English text, not the sudo advice of the macOS text.
    const Tree zh = traditional();
    // Read by the typed route and compared with the keyed one first, so the checks below hold for
    // both.
    const QString text = zh->failure().singbox().missingPrivilegeMsgLinux();
    QCOMPARE((*zh)["failure.singbox.missingPrivilegeMsgLinux"]->text(), text);
    QCOMPARE(text, QString::fromUtf8(linuxPrivilegeText));
    QVERIFY(text.contains(QStringLiteral("CAP_NET_ADMIN")));
    QVERIFY(text.contains(QStringLiteral("setcap")));
    QVERIFY(!text.contains(QStringLiteral("sudo")));
    // The advice has to name the mode in the words the settings use. Taking them from the tree
    // ties the two: renaming the mode without rewording the advice fails here.
    QVERIFY(text.contains(zh->config().shortServiceModes().systemProxy()));
}

void ZhTwTextsTest::termsFollowTheEnglishWords()
{
    // Each entry pairs a pattern for an English word, singular or plural, with the Chinese word
    // that has to render it. \b keeps a pattern from matching inside a longer word. The pattern
    // for 連接 matches "connection" and "connections" but not "connect" alone, which the next test
    // deals with.
    const QList<Term> terms{
        term("\\bprofiles?\\b", "配置文件"), term("\\bsubscriptions?\\b", "訂閱"),
        term("\\bnodes?\\b", "節點"),        term("\\bprox(y|ies)\\b", "代理"),
        term("\\bconnections?\\b", "連接"),  term("\\bplans?\\b", "套餐"),
        term("\\borders?\\b", "訂單"),       term("\\btickets?\\b", "工單"),
    };
    // Paths of texts that may leave the term out. Each has its reason beside it and a check at the
    // end of the test.
    const QSet<QString> exceptions{
        // "下單時間", the usual heading for when an order was placed (下單: to place an order).
        "order.orderDetails.orderTime",
        // The short form of "New Profile", for the narrow button beside the profile list.
        "profile.add.shortBtnTxt",
    };
    const Tree zh = traditional();
    const QStringList missing = missingTerms(zh, terms, exceptions);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
    // Keeps the exceptions honest: once an excepted text does contain its term, this check or the
    // next fails and the entry can go.
    QVERIFY(!zh->order().orderDetails().orderTime().contains(QString::fromUtf8("訂單")));
    QVERIFY(!zh->profile().add().shortBtnTxt().contains(QString::fromUtf8("配置文件")));
}

void ZhTwTextsTest::connectIsWrittenLianXianInExactlyFourTexts()
{
    // 連接 everywhere else; the connect button is 連線 because the hint beside it names it so.
    const Tree zh = traditional();
    QStringList withLianXian;
    // Walks all keys instead of a chosen few, so a fifth text using 連線 is found wherever it is
    // added.
    for (int i = 0; i < textKeyCount; ++i) {
        const auto key = static_cast<TextKey>(i);
        if (shown(zh, key).contains(QString::fromUtf8("連線")))
            withLianXian << pathOf(key);
    }
    // The loop collects paths in key order. Sorting makes the comparison independent of that
    // order, so the expected list has to stay alphabetical.
    withLianXian.sort();
    QCOMPARE(withLianXian,
             (QStringList{"config.unsupportedServiceMode.macosRootNotice", "connection.connect",
                          "failure.singbox.missingPrivilegeMsgMacos", "home.tapShieldToConnect"}));
    QCOMPARE(zh->connection().connect(), QString::fromUtf8("連線"));
    // The button's two states differ by design of the texts: 連線 to connect, but 斷開連接 to
    // disconnect, which keeps the general word.
    QCOMPARE(zh->connection().disconnect(), QString::fromUtf8("斷開連接"));
}

// A character without a glyph is drawn as an empty box or taken from another font. The failing
// entries are joined into the message, so one run shows them all.
void ZhTwTextsTest::everyTextHasItsGlyphs()
{
    const QStringList missing = textsWithMissingGlyphs(traditional());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

// Qt's font classes need a GUI application object, which the guiless main doesn't create. The moc
// file is included below because a Q_OBJECT class defined in a .cpp needs its generated code in
// the same unit.
QTEST_MAIN(ZhTwTextsTest)
#include "zh_tw_texts_test.moc"
