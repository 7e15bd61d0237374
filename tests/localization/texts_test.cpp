/*
 * Checks the generated text tree against the list of documented keys and against sample texts of
 * every kind: plain, parameterised and rich. Texts are reached in two ways, by key path through
 * operator[] and by typed accessors through the sections, and both must agree. The order of the
 * key file is the backbone: the number of a TextKey is its position in that file, and several
 * tests use one as an index into the other. The English tree is used throughout, except in the
 * last test, where a small French tree shows how a locale's own texts mix with the English
 * fallback.
 */
#include "fake_text_tree.h"
#include "gen/translations.h"

#include <QFile>
#include <QTest>
#include <set>
#include <stdexcept>

using namespace zindle;

namespace {

// Builds a new tree on every call and does not share one; the test on sections relies on two calls
// giving two separate trees.
std::shared_ptr<const Translations> english()
{
    return Translations::build();
}

// Reads one key path per line, with blank lines dropped so that a final line break adds no key. If
// the file cannot be opened the list is empty, which shows up as a size of 0 instead of 813 in the
// test of the documented keys.
QStringList documentedKeys()
{
    // The macro has to expand to a string literal, because QStringLiteral accepts nothing else.
    QFile f(QStringLiteral(ZINDLE_TEXT_KEYS_FILE));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class TextsTest : public QObject
{
    Q_OBJECT

private slots:
    void keysAreTheDocumentedOnesInOrder();
    void sectionsHoldTheirKeys_data();
    void sectionsHoldTheirKeys();
    void keyedLookupAnswersOnlyKeys_data();
    void keyedLookupAnswersOnlyKeys();
    void englishTexts_data();
    void englishTexts();
    void parameterisedTexts_data();
    void parameterisedTexts();
    void typedAccessorsMatchKeyedLookup();
    void richTexts();
    void functionValuesCheckTheirArguments();
    void sectionsAreMadeOncePerTree();
    void localeTextsWinAndComposeThroughTheirRoot();
};

// Fixes the order as well as the set of keys: line i of the file, counted from 0, must be the path
// of the TextKey with number i. Inserting a key in the middle of only one side shifts all later
// pairs and fails at the first one that differs.
void TextsTest::keysAreTheDocumentedOnesInOrder()
{
    const QStringList keys = documentedKeys();
    // Both sizes are checked before the loop, because keys[i] would run past the end of a shorter
    // list. Adding or removing a key means changing both numbers along with the file.
    QCOMPARE(keys.size(), 813);
    QCOMPARE(textKeyCount, 813);
    for (int i = 0; i < textKeyCount; ++i)
        QCOMPARE(TextTree::info(static_cast<TextKey>(i)).path.toString(), keys[i]);
}

// The count takes in nested sections, while typed speaks only of the keys directly in the section.
// So settings has 66 keys, of which 31 + 6 + 10 + 11 = 58 lie in its four sub-sections and 8
// directly in it, and it is typed although settings.network is not. The rows for the top-level
// sections add up to 813, so a new key changes the row of each section around it as well as the
// total.
void TextsTest::sectionsHoldTheirKeys_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("typed");
    QTest::newRow("general") << QStringLiteral("general") << 27 << true;
    QTest::newRow("general.toggle") << QStringLiteral("general.toggle") << 2 << true;
    QTest::newRow("general.state") << QStringLiteral("general.state") << 1 << true;
    QTest::newRow("intro") << QStringLiteral("intro") << 2 << false;
    QTest::newRow("domain") << QStringLiteral("domain") << 3 << false;
    QTest::newRow("home") << QStringLiteral("home") << 20 << true;
    QTest::newRow("purchase") << QStringLiteral("purchase") << 52 << true;
    QTest::newRow("payments") << QStringLiteral("payments") << 108 << true;
    QTest::newRow("payments.inAppPurchase") << QStringLiteral("payments.inAppPurchase") << 22 << true;
    QTest::newRow("payments.subscriptionSetup") << QStringLiteral("payments.subscriptionSetup") << 14 << true;
    QTest::newRow("payments.coupon") << QStringLiteral("payments.coupon") << 17 << true;
    QTest::newRow("payments.googlePlay") << QStringLiteral("payments.googlePlay") << 14 << true;
    QTest::newRow("payments.errors") << QStringLiteral("payments.errors") << 20 << true;
    QTest::newRow("payments.dialog") << QStringLiteral("payments.dialog") << 7 << true;
    QTest::newRow("payments.secondary") << QStringLiteral("payments.secondary") << 2 << true;
    QTest::newRow("payments.types") << QStringLiteral("payments.types") << 3 << true;
    QTest::newRow("payments.methods") << QStringLiteral("payments.methods") << 4 << true;
    QTest::newRow("order") << QStringLiteral("order") << 52 << true;
    QTest::newRow("order.statuses") << QStringLiteral("order.statuses") << 4 << true;
    QTest::newRow("order.orderDetails") << QStringLiteral("order.orderDetails") << 6 << true;
    QTest::newRow("order.actions") << QStringLiteral("order.actions") << 2 << true;
    QTest::newRow("order.messages") << QStringLiteral("order.messages") << 2 << true;
    QTest::newRow("order.unpaidOrder") << QStringLiteral("order.unpaidOrder") << 2 << true;
    QTest::newRow("order.recovery") << QStringLiteral("order.recovery") << 32 << true;
    QTest::newRow("order.recovery.statuses") << QStringLiteral("order.recovery.statuses") << 6 << true;
    QTest::newRow("order.recovery.statusMessages")
        << QStringLiteral("order.recovery.statusMessages") << 8 << true;
    QTest::newRow("userInfo") << QStringLiteral("userInfo") << 57 << true;
    QTest::newRow("inviteCode") << QStringLiteral("inviteCode") << 14 << true;
    QTest::newRow("transferDialog") << QStringLiteral("transferDialog") << 13 << true;
    QTest::newRow("ensure") << QStringLiteral("ensure") << 2 << true;
    QTest::newRow("logout") << QStringLiteral("logout") << 4 << true;
    QTest::newRow("login") << QStringLiteral("login") << 13 << true;
    QTest::newRow("forgetPassword") << QStringLiteral("forgetPassword") << 16 << true;
    QTest::newRow("register") << QStringLiteral("register") << 23 << true;
    QTest::newRow("stats") << QStringLiteral("stats") << 8 << true;
    QTest::newRow("profile") << QStringLiteral("profile") << 61 << true;
    QTest::newRow("profile.subscription") << QStringLiteral("profile.subscription") << 10 << true;
    QTest::newRow("profile.sortBy") << QStringLiteral("profile.sortBy") << 2 << true;
    QTest::newRow("profile.add") << QStringLiteral("profile.add") << 14 << true;
    // A nested section can differ from its parent: profile.add is typed and this part of it is
    // not. Its 5 keys are also among the 14 counted for profile.add.
    QTest::newRow("profile.add.qrScanner") << QStringLiteral("profile.add.qrScanner") << 5 << false;
    QTest::newRow("profile.update") << QStringLiteral("profile.update") << 7 << true;
    QTest::newRow("profile.share") << QStringLiteral("profile.share") << 6 << true;
    QTest::newRow("profile.edit") << QStringLiteral("profile.edit") << 2 << true;
    QTest::newRow("profile.delete") << QStringLiteral("profile.delete") << 3 << true;
    QTest::newRow("profile.save") << QStringLiteral("profile.save") << 3 << true;
    QTest::newRow("profile.detailsForm") << QStringLiteral("profile.detailsForm") << 9 << true;
    QTest::newRow("proxies") << QStringLiteral("proxies") << 19 << true;
    QTest::newRow("proxies.sortOptions") << QStringLiteral("proxies.sortOptions") << 3 << true;
    QTest::newRow("proxies.delaySemantics") << QStringLiteral("proxies.delaySemantics") << 3 << false;
    QTest::newRow("proxies.ipInfoSemantics") << QStringLiteral("proxies.ipInfoSemantics") << 2 << false;
    QTest::newRow("logs") << QStringLiteral("logs") << 8 << true;
    QTest::newRow("settings") << QStringLiteral("settings") << 66 << true;
    QTest::newRow("settings.general") << QStringLiteral("settings.general") << 31 << true;
    QTest::newRow("settings.general.regions") << QStringLiteral("settings.general.regions") << 8 << true;
    QTest::newRow("settings.general.themeModes")
        << QStringLiteral("settings.general.themeModes") << 4 << true;
    QTest::newRow("settings.general.actionsAtClosing")
        << QStringLiteral("settings.general.actionsAtClosing") << 3 << true;
    QTest::newRow("settings.advanced") << QStringLiteral("settings.advanced") << 6 << true;
    QTest::newRow("settings.network") << QStringLiteral("settings.network") << 10 << false;
    QTest::newRow("settings.network.perAppProxyModes")
        << QStringLiteral("settings.network.perAppProxyModes") << 6 << false;
    QTest::newRow("settings.geoAssets") << QStringLiteral("settings.geoAssets") << 11 << false;
    QTest::newRow("about") << QStringLiteral("about") << 10 << true;
    QTest::newRow("appUpdate") << QStringLiteral("appUpdate") << 8 << true;
    QTest::newRow("tray") << QStringLiteral("tray") << 7 << true;
    QTest::newRow("tray.status") << QStringLiteral("tray.status") << 4 << true;
    QTest::newRow("failure") << QStringLiteral("failure") << 31 << true;
    QTest::newRow("failure.clash") << QStringLiteral("failure.clash") << 2 << false;
    QTest::newRow("failure.singbox") << QStringLiteral("failure.singbox") << 12 << true;
    QTest::newRow("failure.connectivity") << QStringLiteral("failure.connectivity") << 4 << true;
    QTest::newRow("failure.profiles") << QStringLiteral("failure.profiles") << 4 << true;
    QTest::newRow("failure.connection") << QStringLiteral("failure.connection") << 5 << true;
    QTest::newRow("failure.geoAssets") << QStringLiteral("failure.geoAssets") << 3 << false;
    QTest::newRow("play") << QStringLiteral("play") << 3 << false;
    QTest::newRow("connection") << QStringLiteral("connection") << 16 << true;
    // The 83 keys include those of the eight sub-sections listed below, which hold 2 + 4 + 4 + 4 +
    // 8 + 2 + 4 + 4 = 32, so 51 lie directly in config.
    QTest::newRow("config") << QStringLiteral("config") << 83 << true;
    QTest::newRow("config.useXrayCoreWhenPossible")
        << QStringLiteral("config.useXrayCoreWhenPossible") << 2 << true;
    QTest::newRow("config.unsupportedServiceMode")
        << QStringLiteral("config.unsupportedServiceMode") << 4 << true;
    QTest::newRow("config.serviceModes") << QStringLiteral("config.serviceModes") << 4 << true;
    QTest::newRow("config.shortServiceModes") << QStringLiteral("config.shortServiceModes") << 4 << true;
    QTest::newRow("config.section") << QStringLiteral("config.section") << 8 << true;
    QTest::newRow("config.warpConsent") << QStringLiteral("config.warpConsent") << 2 << true;
    QTest::newRow("config.ipv6Modes") << QStringLiteral("config.ipv6Modes") << 4 << true;
    QTest::newRow("config.warpDetourModes") << QStringLiteral("config.warpDetourModes") << 4 << true;
    QTest::newRow("window") << QStringLiteral("window") << 4 << true;
    QTest::newRow("notice") << QStringLiteral("notice") << 1 << true;
    QTest::newRow("ticket") << QStringLiteral("ticket") << 69 << true;
    QTest::newRow("vpnDisclosure") << QStringLiteral("vpnDisclosure") << 13 << false;
}

void TextsTest::sectionsHoldTheirKeys()
{
    QFETCH(QString, path);
    QFETCH(int, count);
    QFETCH(bool, typed);
    int under = 0;
    for (int i = 0; i < textKeyCount; ++i) {
        const TextKeyInfo& info = TextTree::info(static_cast<TextKey>(i));
        const QString key = info.path.toString();
        // The added dot makes this a match on whole names: a section whose name merely starts with
        // the same letters is left out. As the match begins at the start of the key, "general"
        // does not pick up settings.general either.
        if (!key.startsWith(path + QLatin1Char('.')))
            continue;
        ++under;
        // The last dot sits right after the section's path only for a direct key. For
        // settings.general.regions.tr it is at index 24, which is the length of
        // "settings.general.regions" but not that of "settings" (8), so the key's typed flag is
        // judged in the regions row and only counted in the settings row.
        if (key.lastIndexOf(QLatin1Char('.')) == path.size())
            QVERIFY2(info.typed == typed, qPrintable(key));
    }
    // Compared after the loop, so a wrong flag on a direct key is reported first, with the key's
    // name, and hides a wrong count in the same row.
    QCOMPARE(under, count);
}

// Near misses that must find nothing. A section is not a text, letter case counts, and stray dots
// or blanks are not trimmed.
void TextsTest::keyedLookupAnswersOnlyKeys_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("empty") << QString();
    QTest::newRow("section") << QStringLiteral("general");
    QTest::newRow("sub-section") << QStringLiteral("settings.general");
    QTest::newRow("nested sub-section") << QStringLiteral("order.recovery.statuses");
    QTest::newRow("letter case") << QStringLiteral("general.apptitle");
    QTest::newRow("section case") << QStringLiteral("General.appTitle");
    QTest::newRow("trailing dot") << QStringLiteral("general.appTitle.");
    QTest::newRow("leading dot") << QStringLiteral(".general.appTitle");
    QTest::newRow("trailing blank") << QStringLiteral("general.appTitle ");
    // The underscore belongs to the C++ accessor only, because delete is a reserved word. The key
    // itself is profile.delete.buttonTxt.
    QTest::newRow("accessor name") << QStringLiteral("profile.delete_.buttonTxt");
    QTest::newRow("prefix of a key") << QStringLiteral("general.appTitl");
}

void TextsTest::keyedLookupAnswersOnlyKeys()
{
    QFETCH(QString, path);
    const auto en = english();
    QVERIFY(!(*en)[path].has_value());
    // The same path is tried without a tree as well, so the static search for a key and the lookup
    // in a tree cannot drift apart.
    QVERIFY(!TextTree::keyOf(path));

    // ... while every documented path answers, with its own key.
    const QStringList keys = documentedKeys();
    for (int i = 0; i < keys.size(); ++i) {
        const auto value = (*en)[keys[i]];
        QVERIFY2(value.has_value(), qPrintable(keys[i]));
        // The value's key must equal the line's position in the file. This would catch a path that
        // leads to a neighbour's text, which has_value() alone would let through.
        QCOMPARE(int(value->key()), i);
    }
}

// One sample for each trait that is easily lost when texts are generated: signs outside ASCII,
// line breaks, quotes, blanks at the end, and keys with capitals, underscores or reserved words.
void TextsTest::englishTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("product name") << "general.appTitle"
                                  << "Zindle";
    QTest::newRow("own words") << "general.addToClipboard"
                               << "Add To Clipboard";
    QTest::newRow("own words, one word") << "tray.quit"
                                         << "Quit";
    QTest::newRow("own words, abbreviation") << "config.bypassLan"
                                             << "Bypass Lan";
    QTest::newRow("own words, long") << "failure.connectivity.missingNotificationPermission"
                                     << "Missing Notification Permission";
    QTest::newRow("capital key name") << "config.useXrayCoreWhenPossible.Label"
                                      << "Use Xray-core When Possible";
    QTest::newRow("underscore key name") << "payments.types.usdt_trc20"
                                         << "USDT (TRC20)";
    QTest::newRow("reserved word") << "connection.protected"
                                   << "Connection Protected";
    QTest::newRow("line break")
        << "home.noAvailableSubscriptionDesc"
        << "You haven't subscribed to any plan yet\nPlease go to the Plans page to purchase";
    QTest::newRow("bullets") << "order.recovery.notice"
                             << QString::fromUtf8(
                                    "Notice:\n\u2022 Only truly successful payments will be restored\n"
                                    "\u2022 Cancelled or failed payments will not be restored\n"
                                    "\u2022 Orders older than 7 days are not recommended for restoration");
    QTest::newRow("flag") << "settings.general.regions.tr"
                          << QString::fromUtf8("T\u00FCrkiye (tr) \U0001F1F9\U0001F1F7");
    QTest::newRow("currency sign") << "purchase.priceLabel" << QString::fromUtf8("Price: \u00A5");
    // The blank at the end is part of the text and must not be trimmed. The userInfo row below has
    // a similar text that ends right after its colon, so the blank cannot be added by a general
    // rule either.
    QTest::newRow("trailing blank") << "purchase.fetchPlansError"
                                    << "Failed to load: ";
    QTest::newRow("colon and blank") << "login.emailWhitelistError"
                                     << "Email suffix must be: ";
    QTest::newRow("colon without blank") << "userInfo.fetchUserInfoError"
                                         << "Failed to load user information:";
    QTest::newRow("straight quotes")
        << "inviteCode.generateInviteCodeHint"
        << "Click the \"Generate\" button above to create your first invite code";
    QTest::newRow("quoted label")
        << "vpnDisclosure.agreement"
        << "Tap \"Agree and Continue\" to indicate that you have read and agreed to the "
           "above statement.";
    // A token in plain braces, as here and in the next rows, is ordinary text: the value is plain
    // and text() returns the token unfilled. Real parameters are written ${name} and are covered
    // by parameterisedTexts.
    QTest::newRow("days token") << "userInfo.expiredDays"
                                << "Expired {days} days";
    QTest::newRow("count token") << "order.recovery.foundOrders"
                                 << "Found {count} related purchases:";
    QTest::newRow("error token") << "order.recovery.recoveryError"
                                 << "Error restoring purchases: {error}";
    QTest::newRow("order token") << "order.unpaidOrder.orderNumber"
                                 << "Order Number: {orderNo}";
    QTest::newRow("app token")
        << "payments.dialog.appNotInstalledMessage"
        << "We detected that {appName} is not installed on your device. Please install it "
           "first and then proceed with payment.";
    QTest::newRow("dash and path")
        << "failure.singbox.missingPrivilegeMsgMacos"
        << QString::fromUtf8("VPN Mode requires Zindle to run as root. Quit the app and relaunch it from "
                             "Terminal with: sudo /Applications/Zindle.app/Contents/MacOS/Zindle \u2014 or "
                             "switch to System Proxy in Settings. Launching from Finder is not enough.");
    QTest::newRow("three dots") << "connection.reconnectMsg"
                                << "Reconnecting for taking into account the changes...";
    // The product name in this text is put in from another text of the same tree. The last test
    // shows the effect, where a tree with its own product name changes the sentence.
    QTest::newRow("composed") << "appUpdate.updateMsg"
                              << "A new version of Zindle is available. Would you like to update now?";
    // Two sections give the same wording, while failure.connectivity has its own, "Unexpected
    // Failure". A key named unexpected therefore cannot be assumed to read the same everywhere.
    QTest::newRow("shared text 1") << "failure.clash.unexpected"
                                   << "Unexpected Error";
    QTest::newRow("shared text 2") << "failure.geoAssets.unexpected"
                                   << "Unexpected Error";
    QTest::newRow("own text") << "failure.connectivity.unexpected"
                              << "Unexpected Failure";
}

void TextsTest::englishTexts()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    // The tree is a temporary that is gone after this statement, yet the value is used below; it
    // stays valid because a looked-up value shares in owning its tree.
    const auto value = (*english())[key];
    QVERIFY(value);
    // text() throws for a parameterised value, so a row passes only if its key is plain, even when
    // the text holds a token such as {days}.
    QCOMPARE(value->text(), text);
}

// Arguments are given by name in a hash, which has no order, so the place of a value in the result
// comes from the text alone.
void TextsTest::parameterisedTexts_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantHash>("args");
    QTest::addColumn<QString>("text");
    // There are no plural forms: a duration of 1 still gives "1 Days Remaining".
    QTest::newRow("no singular") << "profile.subscription.remainingDuration" << QVariantHash{{"duration", 1}}
                                 << "1 Days Remaining";
    QTest::newRow("unit without blank")
        << "proxies.delaySemantics.result" << QVariantHash{{"delay", 120}} << "Delay: 120ms";
    // The total comes first in the argument list here and second in the text, which fails if
    // values are ever filled in by position.
    QTest::newRow("consumed before total")
        << "profile.subscription.remainingTrafficSemanticLabel"
        << QVariantHash{{"total", "10 GB"}, {"consumed", "2 GB"}} << "2 GB of 10 GB Traffic Consumed";
    QTest::newRow("name in quotes") << "profile.update.namedSuccessMsg" << QVariantHash{{"name", "Work"}}
                                    << "\"Work\" Updated Successfully";
    QTest::newRow("name in quotes, failure")
        << "profile.update.namedFailureMsg" << QVariantHash{{"name", "Work"}} << "Failed to Update \"Work\"";
    QTest::newRow("full stop after quotes")
        << "profile.activeProfileNameSemanticLabel" << QVariantHash{{"name", "Work"}}
        << "Active Profile Name: \"Work\".";
    QTest::newRow("typographic quotes")
        << "config.unsupportedServiceMode.message" << QVariantHash{{"mode", "VPN"}}
        << QString::fromUtf8("The saved service mode \u201CVPN\u201D cannot run on this device. "
                             "Choose a replacement to continue. Your saved value will not be "
                             "changed until you pick one.");
    QTest::newRow("ellipsis") << "payments.subscriptionSetup.configuringAttempt"
                              << QVariantHash{{"attempt", 2}}
                              << QString::fromUtf8("Configuring your subscription\u2026 (attempt 2)");
    QTest::newRow("untyped section") << "failure.clash.core" << QVariantHash{{"reason", "boom"}}
                                     << "Clash Error boom";
    // The value itself looks like a parameter and must come out untouched. Filling in must not
    // scan its own output again, or this "${error}" would be replaced once more or reported as
    // missing.
    QTest::newRow("value with a token")
        << "payments.loadFailed" << QVariantHash{{"error", "${error} {x}"}} << "Failed to load: ${error} {x}";
    // Numbers may be passed as they are: 2.5 becomes "2.5", with no padding zeros, just as the
    // whole number 1 becomes "1" in the first row.
    QTest::newRow("decimal") << "settings.geoAssets.version" << QVariantHash{{"version", 2.5}}
                             << "Version 2.5";
}

void TextsTest::parameterisedTexts()
{
    QFETCH(QString, key);
    QFETCH(QVariantHash, args);
    QFETCH(QString, text);
    const auto value = (*english())[key];
    QVERIFY(value);
    // Checked before formatting, because format() throws on a plain value; a key that has lost its
    // parameters then fails here with a clear message.
    QCOMPARE(value->kind(), TextKind::Parameterised);
    QCOMPARE(value->format(args), text);
}

// Follows the typed path and the key path to the same text. In several lines the expected side is
// itself a lookup, so those check agreement and not wording; the fixed strings in the others tie
// both paths to real text.
void TextsTest::typedAccessorsMatchKeyedLookup()
{
    const auto en = english();
    const Translations& t = *en;
    QCOMPARE(t.general().appTitle(), QStringLiteral("Zindle"));
    // Where a key is a C++ reserved word the accessor ends in an underscore, as in delete_,
    // register_ and protected_, while the key path keeps the plain word.
    QCOMPARE(t.profile().delete_().buttonTxt(), (*en)["profile.delete.buttonTxt"]->text());
    QCOMPARE(t.login().register_(), QStringLiteral("Register"));
    QCOMPARE(t.register_().pageTitle(), QStringLiteral("Register"));
    QCOMPARE(t.connection().protected_(), (*en)["connection.protected"]->text());
    // Accessors keep the key's own letter case, so this one starts with a capital.
    QCOMPARE(t.config().useXrayCoreWhenPossible().Description(),
             (*en)["config.useXrayCoreWhenPossible.Description"]->text());
    // This text takes no arguments: {days} is literal and comes back unfilled.
    QCOMPARE(t.order().recovery().statusMessages().tooOld(),
             QStringLiteral("Purchase too old ({days} days ago), not recommended for restoration"));
    QCOMPARE(t.appUpdate().updateMsg(), (*en)["appUpdate.updateMsg"]->text());
    // The parameters are a struct filled by designated initialisers. C++ requires these in the
    // order of declaration, so renaming or reordering the fields breaks callers when they compile.
    QCOMPARE(t.profile().subscription().remainingDuration({.duration = 3}),
             QStringLiteral("3 Days Remaining"));
    // One parameter type takes both numbers and text: 1.5 and "4 GB" fill the same call.
    QCOMPARE(t.profile().subscription().remainingTrafficSemanticLabel({.consumed = 1.5, .total = "4 GB"}),
             QStringLiteral("1.5 of 4 GB Traffic Consumed"));
    QCOMPARE(t.payments().inAppPurchase().unknownPurchaseStatus({.status = QStringLiteral("pending")}),
             (*en)["payments.inAppPurchase.unknownPurchaseStatus"]->format({{"status", "pending"}}));
    QCOMPARE(t.config().unsupportedServiceMode().message({.mode = "tun"}),
             (*en)["config.unsupportedServiceMode.message"]->format({{"mode", "tun"}}));
}

// Rich texts are split into spans, and the caller decides through one LinkBuilder per parameter
// what each link becomes. The test checks the order of the calls, the spans and the HTML made from
// them.
void TextsTest::richTexts()
{
    const auto en = english();
    QStringList calls;
    // Makes a builder that notes its name when it is used, then returns the label in capitals with
    // the name as its link. The capitals prove that the span really came from the builder and not
    // from the raw text.
    auto builder = [&calls](QString name) {
        // The name is captured by copy, since the parameter it comes from is gone by the time the
        // link is built. The list is captured by reference, so that all builders write to the same
        // one.
        return LinkBuilder([&calls, name](const QString& label) {
            calls << name;
            return TextSpan{label.toUpper(), name};
        });
    };
    const RichText consent
        = en->config().warpConsent().description({.tos = builder("tos"), .privacy = builder("privacy")});
    // Each builder ran exactly once, in the order in which the links stand in the text.
    QCOMPARE(calls, (QStringList{"tos", "privacy"}));
    // Two links with text before, between and after them give 2 + 3 = 5 spans. The last is just
    // the full stop.
    QCOMPARE(consent.children.size(), 5);
    QCOMPARE(consent.children[0],
             (TextSpan{
                 "Cloudflare WARP is a Free WireGuard VPN Provider. By enabling this option you are agreeing "
                 "to the Cloudflare WARP's ",
                 {}}));
    QCOMPARE(consent.children[1], (TextSpan{"TERMS OF SERVICE", "tos"}));
    QCOMPARE(consent.children[2], (TextSpan{" and ", {}}));
    QCOMPARE(consent.children[3], (TextSpan{"PRIVACY POLICY", "privacy"}));
    QCOMPARE(consent.children[4], (TextSpan{".", {}}));

    const auto caution = (*en)["intro.termsAndPolicyCaution"];
    QVERIFY(caution);
    QCOMPARE(caution->kind(), TextKind::Rich);
    QCOMPARE(caution->names(), QStringList{"tap"});
    const RichText r = caution->rich({{"tap", LinkBuilder::link("terms")}});
    // The link ends this sentence, and no empty span is added after it, so there are two children
    // and not three.
    QCOMPARE(r.children.size(), 2);
    QCOMPARE(r.children[0].text, QStringLiteral("By Continuing You Agree With "));
    QCOMPARE(r.children[1], (TextSpan{"Terms and Conditions", "terms"}));
    // The name given to LinkBuilder::link becomes the href as it stands, which leaves it to the
    // receiver of the link to turn "terms" into a real target.
    QCOMPARE(r.toHtml(),
             QStringLiteral("By Continuing You Agree With <a href=\"terms\">Terms and Conditions</a>"));

    // Text that looks like markup stays text.
    QCOMPARE((RichText{{{"a < b & \"c\"\nd", {}}, {"x", "t"}}}).toHtml(),
             QStringLiteral("a &lt; b &amp; &quot;c&quot;<br>d<a href=\"t\">x</a>"));
}

// A value reached by key has no parameter struct for the compiler to check, so its arguments are
// checked when it is used. Missing names, surplus names and the wrong kind of call all throw and
// never yield a half-filled text.
void TextsTest::functionValuesCheckTheirArguments()
{
    const auto en = english();
    const auto loadFailed = (*en)["payments.loadFailed"];
    QVERIFY(loadFailed);
    QCOMPARE(loadFailed->names(), QStringList{"error"});
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loadFailed->format({}));
    // The needed name is there, but the unknown extra one is refused too, so a misspelled or
    // outdated argument is noticed.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loadFailed->format({{"error", "x"}, {"reason", "y"}}));
    // Asking for plain text counts as a misuse of the value, not as a bad argument. The check also
    // accepts std::invalid_argument, since that derives from std::logic_error.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, loadFailed->text());
    // The name matches, yet the call is refused because the value is parameterised and not rich.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, loadFailed->rich({{"error", LinkBuilder::link("x")}}));
    const auto plain = (*en)["general.ok"];
    // Plain values refuse format() even with no arguments, so callers have to look at kind()
    // before they choose between text(), format() and rich().
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, plain->format({}));
    const auto consent = (*en)["config.warpConsent.description"];
    // The text has two links and only one builder is given; the missing privacy builder is an
    // error and not a link shown as bare text.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, consent->rich({{"tos", LinkBuilder::link("x")}}));

    // A looked-up value keeps its tree.
    auto value = (*Translations::build())["payments.loadFailed"];
    // No other owner of the tree is left here, so this would read freed memory if the value held
    // just a pointer. The whole number 404 is turned into text on the way.
    QCOMPARE(value->format({{"error", 404}}), QStringLiteral("Failed to load: 404"));
}

void TextsTest::sectionsAreMadeOncePerTree()
{
    const auto a = english();
    const auto b = english();
    // Addresses are compared, not contents: repeated calls must return the same section object, so
    // a reference to it stays good as long as the tree lives. The next line asks the same of
    // sections nested inside others.
    QCOMPARE(&a->general(), &a->general());
    QCOMPARE(&a->settings().general().regions(), &a->settings().general().regions());
    // Separate trees must not share sections, since a section takes its texts from its own tree
    // and two trees may differ in locale.
    QVERIFY(&a->general() != &b->general());
}

// Uses a tree with only a few texts of its own. A key it carries gives the French text and another
// falls back to English, and both ways of access must make the same choice.
void TextsTest::localeTextsWinAndComposeThroughTheirRoot()
{
    const auto fr = test::FakeTextTree::build();
    QCOMPARE(fr->locale(), AppLocale::fr);
    // carries() tells whether the tree has a text of its own. It is false for a key that still
    // answers through the fallback, so it must not be used to ask whether a key exists.
    QVERIFY(fr->carries(TextKey::home_pageTitle));
    QVERIFY(!fr->carries(TextKey::home_brandSlogan));
    QCOMPARE(fr->home().pageTitle(), QStringLiteral("Accueil"));
    QCOMPARE((*fr)["home.pageTitle"]->text(), QStringLiteral("Accueil"));
    QCOMPARE(fr->home().brandSlogan(), QStringLiteral("Your world. Connected."));
    QCOMPARE((*fr)["home.brandSlogan"]->text(), QStringLiteral("Your world. Connected."));
    // The English composed text reached through the fallback embeds this tree's product name.
    QCOMPARE(fr->appUpdate().updateMsg(),
             QStringLiteral("A new version of Zindle* is available. Would you like to update now?"));
    // Parameters are filled in the same way in the locale's own text, here with French quotes, and
    // in the English fallback checked next.
    QCOMPARE(fr->profile().update().namedSuccessMsg({.name = "Travail"}),
             QString::fromUtf8("\u00AB Travail \u00BB mis \u00E0 jour"));
    QCOMPARE(fr->profile().update().namedFailureMsg({.name = "Travail"}),
             QStringLiteral("Failed to Update \"Travail\""));
    // The sentence is French but the link's label reads as in English, so one rich value can hold
    // words of both languages. The spans keep the same layout: the text, then the link.
    const RichText caution = (*fr)["intro.termsAndPolicyCaution"]->rich({{"tap", LinkBuilder::link("t")}});
    QCOMPARE(caution.children.size(), 2);
    QCOMPARE(caution.children[0].text, QStringLiteral("En continuant vous acceptez les "));
    QCOMPARE(caution.children[1], (TextSpan{"Terms and Conditions", "t"}));
}

// Runs with a core application only, since the text tree and the HTML made from it need no window
// system or fonts.
QTEST_GUILESS_MAIN(TextsTest)
#include "texts_test.moc"
