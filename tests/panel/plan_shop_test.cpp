/*
 * Runs plan descriptions, the purchase sheet, order preparation and the shop page against a fake
 * panel whose plans, orders, coupons and scripted answers are set by each case. The slots run on a
 * new PanelTestApp, which holds that panel, the container and the environment that drives
 * coroutines. Cases usually store a token first, fill the panel, call the view model or page
 * model, then compare both the result and the requests the panel recorded. The panel speaks in
 * cents while the view models answer in currency units, so 1990 going in is checked as 19.9 coming
 * out. The last case loads the real QML page in a window and ties the pieces together.
 */
#include "core/providers/provider_scope.h"
#include "core/theme/app_theme_mode.h"
#include "core/theme/theme_preferences.h"
#include "features/panel/data/coupon_service.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"
#include "features/panel/service/payment_flow.h"
#include "features/panel/views/plan_content_html.h"
#include "features/panel/views/purchase_details_view_model.h"
#include "features/panel/views/purchase_page_model.h"
#include "features/panel/views/purchase_view_model.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/recording_launcher.h"
#include "fixtures/shared_meta_types.h"
#include "fixtures/test_http_server.h"
#include "panel_test_app.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

namespace {

// The renderer puts this colour into link markup, so the expected text of the "a is only styled"
// row repeats it literally and has to change with it.
const QColor linkColor(QStringLiteral("#2f63f5"));
const QString shopEmail = QStringLiteral("shop@example.com");

// Flattens the rendered blocks into one string, one block per line, so a case can compare kinds,
// texts and gaps in a single step.
QString rendered(const QString& content)
{
    return describePlanContent(renderPlanContent(content, linkColor));
}

// Every tag in the blocks' texts is one the renderer writes itself.
bool onlyOurMarkup(const PlanContent& content)
{
    // Group 1 takes an optional slash and group 2 the name up to a space or ">", so "</font>" and
    // "<font color=...>" both give "font". Escaped text such as "&lt;b" has no "<" and never
    // matches, while a raw "<" that slipped through gives a name outside the list and fails.
    static const QRegularExpression tag(QStringLiteral("<(/?)([^ >]*)"));
    static const QStringList ours{QStringLiteral("b"), QStringLiteral("i"), QStringLiteral("u"),
                                  QStringLiteral("font"), QStringLiteral("br")};
    QStringList texts;
    for (const PlanContentBlock& b : content.blocks) {
        // Both places that carry markup are collected: the block's own text and the second half of
        // each list item. The first half of an item is not looked at.
        texts.append(b.text);
        for (const auto& item : b.items)
            texts.append(item.second);
    }
    for (const QString& text : texts) {
        auto it = tag.globalMatch(text);
        while (it.hasNext())
            if (!ours.contains(it.next().captured(2)))
                return false;
    }
    return true;
}

// The prices are merged in as top-level keys beside id and name, the shape Plan::fromJson reads.
// An empty object therefore gives a plan with no price at all.
Json planJson(qint64 id, Json prices, const char* name = "Plan")
{
    Json plan{{"id", id}, {"name", name}};
    for (const auto& [key, value] : prices.items())
        plan[key] = value;
    return plan;
}

// In the cases below status 0 is an unpaid order, 2 a cancelled one and 3 a paid one. The total is
// in cents, so the default of 1990 reads back as 19.9.
Json orderJson(const char* tradeNo, qint64 planId, const char* period, int status, double total = 1990)
{
    return Json{{"plan_id", planId}, {"trade_no", tradeNo},   {"period", period},
                {"status", status},  {"total_amount", total}, {"created_at", 1700000000}};
}

} // namespace

// The plan shop: the description renderer, the purchase sheet's rules and its order step, the shop's rows
// and banner, and the screens.
class PlanShopTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelTestApp> app;

    // Takes the token straight from the fake panel and stores it, without leaving a recorded
    // request. Cases that go on to check for zero requests depend on that.
    void signedIn()
    {
        app->panel.addUser(shopEmail, QStringLiteral("pw"));
        await(storeToken(app->panel.signIn(shopEmail)));
    }
    // Hands the coroutine to the environment, which runs it to its end and gives back its value,
    // so the slots can be written as plain sequential code.
    template <typename T> T finish(QCoro::Task<T> task) { return app->env.finish(std::move(task)); }
    // Turns a task without a result into one that yields true, which gives the void overload of
    // finish a value to pass to QVERIFY.
    static QCoro::Task<bool> completed(QCoro::Task<> task)
    {
        co_await std::move(task);
        co_return true;
    }
    void finish(QCoro::Task<> task) { QVERIFY(app->env.finish(completed(std::move(task)))); }
    // A sheet for a plan with these prices (in currency units), its period selected.
    std::unique_ptr<PurchaseDetailsViewModel> sheetFor(Json cents, const QString& period = {})
    {
        // The numbers are cents, as in the panel's JSON: 1000 comes back from amountToPay as 10.0.
        // This replaces the panel's whole plan list with plan 7, and the sheet is filled from that
        // same JSON, so the sheet and the panel agree on the prices.
        app->panel.plans = Json::array({planJson(7, cents)});
        auto sheet = std::make_unique<PurchaseDetailsViewModel>(*app->container);
        sheet->setPlan(Plan::fromJson(app->panel.plans[0]));
        // Without a period the sheet chooses for itself through selectDefault, which is what
        // defaultSelection examines. Naming a period pins the starting point for cases that switch
        // it later.
        if (period.isEmpty())
            sheet->selectDefault();
        else
            sheet->selectPeriod(period);
        return sheet;
    }

private Q_SLOTS:
    // Qt Test calls this before every data row as well, so orders, coupons, scripted answers and
    // recorded requests do not carry over from one row to the next.
    void init() { app = std::make_unique<PanelTestApp>(); }
    // Destroys the app before the next init. Without the reset, the assignment in init would build
    // the new app while the old one still existed.
    void cleanup() { app.reset(); }

    // ---- the description renderer

    void renderer_data()
    {
        // The expected column uses the notation of describePlanContent: one line per block with
        // its kind first, list items joined by " | ", and a run of spacings written as a sum such
        // as 10+6+10.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blanks") << " \n\t "
                                << "nothing";
        QTest::newRow("p of blanks") << "<p>  \n </p>"
                                     << "nothing";
        // Content without any tag becomes a "plain" block: the ends are trimmed but the line break
        // stays. In markup, line breaks fold into spaces instead.
        QTest::newRow("plain text keeps its lines") << "  Line one\nLine two  "
                                                    << "plain: Line one\nLine two";
        // An angle bracket is enough to leave the plain path, so this is a paragraph. "< b >" does
        // not open a tag because a space follows the "<", and both signs come out escaped.
        QTest::newRow("< and > without a tag") << "a < b > c"
                                               << "paragraph: a &lt; b &gt; c";
        // An inline element at the top level becomes a block of its own and loses its bold, while
        // the same element inside a p keeps it, as the next row shows.
        QTest::newRow("top-level b is a plain block") << "<b>Bold</b> tail"
                                                      << "paragraph: Bold\ngap 10\nparagraph: tail";
        QTest::newRow("b inside p") << "<p><b>Bold</b> tail</p>"
                                    << "paragraph: <b>Bold</b> tail";
        // At the top level a br is a spacing of 6 between the two paragraph gaps of 10. Inside a p
        // it stays in the text as a line break.
        QTest::newRow("top-level br") << "one<br>two"
                                      << "paragraph: one\ngap 10+6+10\nparagraph: two";
        QTest::newRow("br inside p") << "<p>one<br/>two</p>"
                                     << "paragraph: one<br>two";
        // The numbering counts li elements, so the dropped "x" between them leaves no hole and b
        // is still 2.
        QTest::newRow("ordered list drops stray text") << "<ol><li>a</li>x<li>b</li></ol>"
                                                       << "list: 1. a | 2. b";
        QTest::newRow("two p") << "<p>a</p><p>b</p>"
                               << "paragraph: a\ngap 10\nparagraph: b";
        QTest::newRow("two p in a div") << "<div><p>a</p><p>b</p></div>"
                                        << "paragraph: a\ngap 10+10+10\nparagraph: b";
        // The address is discarded and just the look of a link remains, so there is nothing in the
        // output to follow.
        QTest::newRow("a is only styled") << "<p>See <a href=\"http://127.0.0.1:9/x\">terms</a></p>"
                                          << "paragraph: See <font color=\"#2f63f5\"><u>terms</u></font>";
        QTest::newRow("span of text") << "<span>just text</span>"
                                      << "paragraph: just text";
        QTest::newRow("headings")
            << "<h1>Title</h1><h2>Sub</h2><h3><i>Small</i></h3>"
            << "heading 1: Title\ngap 10\nheading 2: Sub\ngap 10\nheading 3: <i>Small</i>";
        // A lone li still gets a bullet but is reported as "item", not as a one-entry "list".
        QTest::newRow("li outside a list") << "<li>lone</li>"
                                           << "item: \u2022 lone";
        // The inner list adds neither a marker nor a break, so its text joins the outer item
        // directly: "a" and "b" become "ab".
        QTest::newRow("list in an item runs inline") << "<ul><li>a<ul><li>b</li></ul></li></ul>"
                                                     << "list: \u2022 ab";
        // A ">" inside either kind of quotes must not end the tag. If it did, the rest of the
        // attributes would show up as text in front of "Hi".
        QTest::newRow("quoted > in attributes") << "<p title=\"a>b\" class='x>y' data-x = \"q\">Hi</p>"
                                                << "paragraph: Hi";
        QTest::newRow("comment dropped") << "<p>a<!-- <b>hidden</b> -->b</p>"
                                         << "paragraph: ab";
        QTest::newRow("doctype dropped") << "<!DOCTYPE html><p>x</p>"
                                         << "paragraph: x";
        // Entities are decoded and the result is escaped again, so "&amp;" looks unchanged.
        // Decimal 169 and hexadecimal 263A become their characters, an unknown name stays as text
        // with its "&" escaped, and code 0 becomes the replacement character.
        QTest::newRow("entities") << "<p>&amp; &lt;tag&gt; &#169; &#x263A; &nbsp;x &bogus; &#0;</p>"
                                  << QStringLiteral(
                                         "paragraph: &amp; &lt;tag&gt; \u00A9 \u263A x &amp;bogus; \uFFFD");
        QTest::newRow("void img") << "<p>a<img src=\"http://127.0.0.1:9/i.png\" onerror=\"fetch('/x')\">b</p>"
                                  << "paragraph: ab";
        // The second p ends the first, as in HTML, so missing end tags give the same blocks as
        // written ones. The next two rows cover a list ending a p and an li ending an li.
        QTest::newRow("p closed by p") << "<p>one<p>two"
                                       << "paragraph: one\ngap 10\nparagraph: two";
        QTest::newRow("p closed by a list") << "<p>one<ul><li>a</ul>"
                                            << "paragraph: one\ngap 10\nlist: \u2022 a";
        QTest::newRow("li closed by li") << "<ul><li>a<li>b</ul>"
                                         << "list: \u2022 a | \u2022 b";
        // End tags that match nothing open are skipped and neither cut the text nor add a block.
        QTest::newRow("stray end tags") << "</div>text</b></p>"
                                        << "paragraph: text";
        QTest::newRow("upper-case tags") << "<P><B>Up</B></P>"
                                         << "paragraph: <b>Up</b>";
        // The content of a script is not parsed for tags: the inner b arrives as escaped
        // characters, not as bold.
        QTest::newRow("script kept as text") << "<script>alert('<b>x</b>')</script>"
                                             << "paragraph: alert('&lt;b&gt;x&lt;/b&gt;')";
        QTest::newRow("style kept as text") << "<style>p{color:red}</style><p>x</p>"
                                            << "paragraph: p{color:red}\ngap 10\nparagraph: x";
        QTest::newRow("unclosed") << "<div><p>open"
                                  << "paragraph: open";
        // A tag that never reaches its ">" is dropped and not shown as text, so truncated
        // descriptions end at the last complete piece.
        QTest::newRow("tag cut off") << "<p>a</p><b"
                                     << "paragraph: a";
        // A br after the last block still counts, so the result ends in a gap with nothing below
        // it.
        QTest::newRow("trailing br") << "<p>x</p><br>"
                                     << "paragraph: x\ngap 10+6";
        // em and strong are rewritten as i and b, which keeps the output within the short tag list
        // that onlyOurMarkup accepts.
        QTest::newRow("inline styles") << "<p><em>e</em><i>i</i><strong>s</strong></p>"
                                       << "paragraph: <i>e</i><i>i</i><b>s</b>";
        // Runs of blanks shrink to one space but are not trimmed at the ends of an item, which
        // explains the two spaces after the bullet: one from the notation, one from the text.
        // Blanks between ul and li vanish.
        QTest::newRow("inline blanks kept") << "<ul> <li> a \n b </li></ul>"
                                            << "list: \u2022  a b ";
        // Escaping has to come after decoding. In the other order this text would turn into a live
        // img tag in the output.
        QTest::newRow("markup in text escaped") << "<p>&lt;img src=x&gt;</p>"
                                                << "paragraph: &lt;img src=x&gt;";
    }
    void renderer()
    {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        const PlanContent result = renderPlanContent(content, linkColor);
        QCOMPARE(describePlanContent(result), expected);
        // Checked on the blocks themselves for every row, so a foreign tag is caught even where
        // the expected string of a row was written to include it.
        QVERIFY(onlyOurMarkup(result));
    }

    // Depth costs no stack: nested elements, open or closed, render their text.
    void deepMarkup()
    {
        // A renderer that called itself once per level would need 100000 stack frames here. The
        // second input leaves all its spans open, so the unwinding at the end of input is covered
        // too.
        const int depth = 100000;
        QCOMPARE(rendered(QStringLiteral("<div>").repeated(depth) + QStringLiteral("deep")
                          + QStringLiteral("</div>").repeated(depth)),
                 QStringLiteral("paragraph: deep"));
        QCOMPARE(
            rendered(QStringLiteral("<p>") + QStringLiteral("<span>").repeated(depth) + QStringLiteral("x")),
            QStringLiteral("paragraph: x"));
        // Every level doubles the gaps between two blocks: the run is drawn at a bounded height.
        const PlanContent gaps = renderPlanContent(
            QStringLiteral("<div>").repeated(300) + QStringLiteral("<p>a</p><p>b</p>"), linkColor);
        // The whole run of spacings has to end up as one block between the paragraphs. Counted one
        // by one, 300 doublings would pass 2^300, far beyond any built-in integer, so the renderer
        // must stop at a cap, shown as "400*".
        QCOMPARE(gaps.blocks.size(), size_t(3));
        QCOMPARE(describePlanContent(gaps), QStringLiteral("paragraph: a\ngap 400*\nparagraph: b"));
    }

    // ---- the purchase sheet

    void defaultSelection_data()
    {
        QTest::addColumn<Json>("prices"); // cents, as the panel sends them
        QTest::addColumn<QString>("period");
        QTest::addColumn<int>("rows");
        // Month and year tie at 1000 and the earlier period is taken, so the default does not
        // depend on which of the equal prices is looked at last.
        QTest::newRow("equal prices: the earliest")
            << Json{{"month_price", 1000}, {"quarter_price", 2500}, {"year_price", 1000}} << "month_price"
            << 3;
        QTest::newRow("only one-time") << Json{{"onetime_price", 5000}} << "onetime_price" << 1;
        // Totals are compared as they stand, not per month: 900 for a year beats 1000 for a month.
        QTest::newRow("cheapest wins")
            << Json{{"month_price", 1000}, {"year_price", 900}} << "year_price" << 2;
        QTest::newRow("no price") << Json::object() << "" << 0;
    }
    void defaultSelection()
    {
        QFETCH(Json, prices);
        QFETCH(QString, period);
        QFETCH(int, rows);
        const auto sheet = sheetFor(prices);
        QCOMPARE(sheet->selectedPeriodText(), period);
        QCOMPARE(sheet->rows().size(), rows);
        // The selected flag must be set on the row whose key is the chosen period and clear on the
        // others.
        for (const QVariant& row : sheet->rows())
            QCOMPARE(row.toMap().value("selected").toBool(), row.toMap().value("key").toString() == period);
        if (rows == 0) {
            // With no price there is nothing selected, so the amount is an invalid QVariant, not
            // zero, and subscribing is blocked.
            QVERIFY(!sheet->amountToPay().isValid());
            QVERIFY(!sheet->canSubscribe());
        } else {
            QVERIFY(sheet->canSubscribe());
        }
    }

    void coupon_data()
    {
        // The first rows are worked in cents: 300 - 5 = 295 shows as 2.95, 300 - 500 stops at 0,
        // and 999 - 150 = 849 shows as 8.49. For 15 % of 999 the discount is 149.85, and the
        // amount comes out as 8.49 after rounding to cents.
        QTest::addColumn<int>("price"); // cents
        QTest::addColumn<Json>("coupon");
        QTest::addColumn<double>("toPay");
        QTest::addColumn<QString>("message");
        // A fixed amount is in cents like every panel amount.
        QTest::newRow("type 1, 5 on 3")
            << 300 << Json{{"type", 1}, {"value", 5}} << 2.95 << "Coupon verified successfully";
        QTest::newRow("type 1, 500 on 3: capped")
            << 300 << Json{{"type", 1}, {"value", 500}} << 0.0 << "Coupon verified successfully";
        QTest::newRow("type 1, 150 on 9.99")
            << 999 << Json{{"type", 1}, {"value", 150}} << 8.49 << "Coupon verified successfully";
        QTest::newRow("type 2, 15 % of 9.99")
            << 999 << Json{{"type", 2}, {"value", 15}} << 8.49 << "Coupon verified successfully";
        // A type that is a number but unknown gets its own message, while a wrong JSON kind is
        // "Invalid coupon". Numbers sent as text are not converted, and in all these rows the full
        // 9.99 remains to be paid.
        QTest::newRow("type 3") << 999 << Json{{"type", 3}, {"value", 15}} << 9.99
                                << "Unsupported coupon type";
        QTest::newRow("type as text")
            << 999 << Json{{"type", "1"}, {"value", 15}} << 9.99 << "Invalid coupon";
        QTest::newRow("value as text")
            << 999 << Json{{"type", 1}, {"value", "15"}} << 9.99 << "Invalid coupon";
        QTest::newRow("not an object") << 999 << Json("SAVE") << 9.99 << "Invalid coupon";
    }
    void coupon()
    {
        QFETCH(int, price);
        QFETCH(Json, coupon);
        QFETCH(double, toPay);
        QFETCH(QString, message);
        // Verification needs a stored token. Without one it stops at "Not logged in" and the panel
        // is never asked.
        signedIn();
        app->panel.coupons.insert(QStringLiteral("SAVE"), coupon);
        const auto sheet = sheetFor(Json{{"month_price", price}});
        sheet->setCouponText(QStringLiteral("  SAVE "));
        finish(sheet->verifyCouponNow());
        QCOMPARE(sheet->couponMessage(), message);
        // qFuzzyCompare is relative and useless against 0, which the capped row expects, so both
        // sides are shifted by 1.
        QVERIFY(qFuzzyCompare(sheet->amountToPay().toDouble() + 1, toPay + 1));
        // A code counts as applied exactly when the success message is shown, so a rejected coupon
        // must not travel on to the order.
        QCOMPARE(sheet->appliedCouponCode().has_value(),
                 message == QLatin1String("Coupon verified successfully"));
        // The code goes out trimmed.
        QVERIFY(app->panel.requests().back().json()["code"] == Json("SAVE"));
        QVERIFY(app->panel.requests().back().json()["plan_id"] == Json(7));
    }

    void couponFollowsThePeriod()
    {
        signedIn();
        app->panel.coupons.insert(QStringLiteral("SAVE"), Json{{"type", 2}, {"value", 10}});
        const auto sheet
            = sheetFor(Json{{"month_price", 1000}, {"year_price", 10000}}, QStringLiteral("month_price"));
        sheet->setCouponText(QStringLiteral("SAVE"));
        finish(sheet->verifyCouponNow());
        // 10 % off 1000 cents leaves 900, shown as 9.0. The same coupon on the yearly 10000 leaves
        // 90.0 below.
        QCOMPARE(sheet->amountToPay().toDouble(), 9.0);
        // Another period verifies again for its price.
        const int checks = app->panel.countOf("POST", CouponService::checkPath);
        // Selecting the period starts the new check by itself, without a call to verifyCouponNow.
        // It runs in the background, so the case waits for the request and then for the verifying
        // flag to clear before reading the amount.
        sheet->selectPeriod(QStringLiteral("year_price"));
        QTRY_COMPARE(app->panel.countOf("POST", CouponService::checkPath), checks + 1);
        QTRY_VERIFY(!sheet->isVerifyingCoupon());
        QCOMPARE(sheet->amountToPay().toDouble(), 90.0);
        // Verify on an empty field keeps the applied coupon.
        sheet->setCouponText(QString());
        finish(sheet->verifyCouponNow());
        QCOMPARE(sheet->couponMessage(), QStringLiteral("Please enter coupon code"));
        QCOMPARE(sheet->appliedCouponCode().value_or(QString()), QStringLiteral("SAVE"));
        QCOMPARE(sheet->amountToPay().toDouble(), 90.0);
        // With the field emptied, a period change drops it.
        sheet->selectPeriod(QStringLiteral("month_price"));
        // The count stays at the one extra check from before: with no text in the field there is
        // nothing to verify, so the coupon goes and the monthly price is back at its full 10.0.
        QCOMPARE(app->panel.countOf("POST", CouponService::checkPath), checks + 1);
        QVERIFY(!sheet->appliedCouponCode());
        QCOMPARE(sheet->amountToPay().toDouble(), 10.0);
    }

    void couponRefusedByThePanel()
    {
        signedIn();
        app->panel.script("POST", CouponService::checkPath,
                          PanelAnswer::refusal(500, QStringLiteral("This coupon has expired")));
        const auto sheet = sheetFor(Json{{"month_price", 1000}});
        sheet->setCouponText(QStringLiteral("OLD"));
        finish(sheet->verifyCouponNow());
        QCOMPARE(sheet->couponMessage(), QStringLiteral("This coupon has expired"));
        QVERIFY(!sheet->couponVerified());
        // Without a token: not logged in, and no request.
        await(deleteToken());
        // The code is still in the field and the count is taken after the token is gone, so the
        // missing token is the one thing that can stop this second attempt.
        const int requests = app->panel.requests().size();
        finish(sheet->verifyCouponNow());
        QCOMPARE(sheet->couponMessage(), QStringLiteral("Not logged in"));
        QCOMPARE(app->panel.requests().size(), requests);
    }

    void mapErrorToKey_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        // Text that already is a key passes through unchanged, so a result can be mapped again
        // without harm.
        QTest::newRow("a key") << "unsupportedType"
                               << "unsupportedType";
        QTest::newRow("exact zh-CN") << "优惠券已无可用次数"
                                     << "noAvailable";
        QTest::newRow("exact en") << "Coupon failed"
                                  << "failed";
        QTest::newRow("exact zh-TW") << "此優惠券尚未開始"
                                     << "notStarted";
        QTest::newRow("exact invalid") << "無效優惠券"
                                       << "invalid";
        // The panel's message is buried in the text of a failed request, so it has to be found
        // inside the longer string and not just by equality.
        QTest::newRow("in a refusal")
            << "POST request to http://x/api failed: 500, {\"message\":\"优惠券已过期\"}"
            << "expired";
        QTest::newRow("contains empty") << "code cannot be empty!"
                                        << "empty";
        QTest::newRow("contains period") << "this cannot be used for this period, sorry"
                                         << "cannotUseForPeriod";
        QTest::newRow("contains subscription") << "不能用於此訂閱"
                                               << "cannotUseForSubscription";
        // The text holds both phrases, so the order of the checks decides: "not started" is tried
        // before "expired".
        QTest::newRow("not started before expired") << "has not yet started and expired"
                                                    << "notStarted";
        // "Coupon failed" maps to "failed" only as the entire text. With anything added it falls
        // to "invalid", the answer for everything unrecognised.
        QTest::newRow("failed only exact") << "Coupon failed badly"
                                           << "invalid";
        QTest::newRow("anything else") << "Server busy"
                                       << "invalid";
    }
    void mapErrorToKey()
    {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QCOMPARE(PurchaseDetailsViewModel::_mapErrorToKey(text), key);
    }

    // ---- Subscribe against the panel

    void subscribe_data()
    {
        QTest::addColumn<Json>("orders");
        QTest::addColumn<QString>("coupon");
        QTest::addColumn<QStringList>("cancelled");
        QTest::addColumn<bool>("created");
        QTest::addColumn<QString>("tradeNo"); // empty: the new order's
        // An unpaid order for the same plan and period is handed back as it is: nothing is
        // cancelled and nothing saved.
        QTest::newRow("same plan and period reused") << Json::array({orderJson("OLD-1", 7, "month_price", 0)})
                                                     << "" << QStringList() << false << "OLD-1";
        // The same order cannot be reused once a coupon is given, so OLD-1 is cancelled and a new
        // order carries the code.
        QTest::newRow("with a coupon: cancelled, created")
            << Json::array({orderJson("OLD-1", 7, "month_price", 0)}) << "SAVE" << QStringList{"OLD-1"}
            << true << "";
        // Both unpaid orders go, in list order, although neither is for plan 7. C is paid and
        // stays untouched.
        QTest::newRow("two other unpaid orders")
            << Json::array({orderJson("A", 1, "month_price", 0), orderJson("B", 2, "year_price", 0),
                            orderJson("C", 1, "month_price", 3)})
            << "" << QStringList{"A", "B"} << true << "";
        // Both orders match plan 7 and its period, yet neither is unpaid, so they are neither
        // reused nor cancelled.
        QTest::newRow("paid and cancelled only")
            << Json::array({orderJson("P", 7, "month_price", 3), orderJson("X", 7, "month_price", 2)}) << ""
            << QStringList() << true << "";
    }
    void subscribe()
    {
        QFETCH(Json, orders);
        QFETCH(QString, coupon);
        QFETCH(QStringList, cancelled);
        QFETCH(bool, created);
        QFETCH(QString, tradeNo);
        signedIn();
        app->panel.plans = Json::array({planJson(7, Json{{"month_price", 1000}})});
        app->panel.orders = orders;
        app->panel.coupons.insert(QStringLiteral("SAVE"), Json{{"type", 1}, {"value", 100}});
        app->panel.paymentMethods = Json::array({Json{{"id", 1}, {"name", "Card"}}});
        // Time is read from the environment's clock, the one the pause inside prepareOrder is
        // measured on below.
        const auto before = app->env.time->now();
        const PreparedOrder prepared = finish(PurchaseDetailsViewModel::prepareOrder(
            7, QStringLiteral("month_price"), coupon.isEmpty() ? std::nullopt : std::optional(coupon)));
        // Cancellations are collected in the order the panel received them, and the comparison is
        // sensitive to that order.
        QStringList seen;
        for (const PanelRequest& r : app->panel.requests())
            if (r.path == OrderService::cancelPath)
                seen.append(QString::fromStdString(r.json()["trade_no"].get<std::string>()));
        QCOMPARE(seen, cancelled);
        QCOMPARE(app->panel.countOf("POST", OrderService::savePath), created ? 1 : 0);
        QCOMPARE(prepared.paymentMethods.size(), size_t(1));
        QVERIFY(prepared.tradeNo);
        if (created) {
            // The panel appends a saved order to its list, so the last entry is the new one and
            // its number must be the one returned.
            QCOMPARE(*prepared.tradeNo,
                     QString::fromStdString(app->panel.orders.back()["trade_no"].get<std::string>()));
            // The save is the last request but one, because the payment methods are fetched after
            // it. Another request added at the end of prepareOrder would shift this index.
            const Json save = app->panel.requests()[app->panel.requests().size() - 2].json();
            // Without a coupon the key is missing from the request altogether; it is not sent as
            // null or empty.
            QCOMPARE(save.contains("coupon_code"), !coupon.isEmpty());
        } else {
            QCOMPARE(*prepared.tradeNo, tradeNo);
        }
        // The panel gets 2 s after cancellations before the new order.
        QCOMPARE(app->env.time->now() - before >= 2s, !cancelled.isEmpty());
    }

    // An unpaid order whose payment runs now (the user may be paying it in the browser) is not cancelled to
    // make room for the new one; the other unpaid order is.
    void subscribeLeavesAnOrderBeingPaidAlone()
    {
        // Dialogs open and are left alone: the flow keeps running.
        struct QuietSurface final : PaymentSurface
        {
            PanelTestApp& app;
            explicit QuietSurface(PanelTestApp& a)
                : app(a)
            { }
            ScreenHandle screen() override { return app.screen(); }
            void showLoading(const QString&) override { }
            void hideLoading() override { }
            bool openDialog(Dialog, std::function<void(bool)>) override { return true; }
            void closeDialog(Dialog) override { }
        };
        RecordingLauncher launcher;
        // The instance is global and points at a local object, so it is set back to null at the
        // end of this slot, before the recorder goes out of scope.
        UrlLauncher::setInstance(&launcher);
        signedIn();
        app->panel.plans = Json::array({planJson(7, Json{{"month_price", 1000}})});
        // Both orders are unpaid and belong to plans other than 7, so neither can be reused. The
        // running payment is what sets them apart.
        app->panel.orders
            = Json::array({orderJson("PAYING", 1, "month_price", 0), orderJson("IDLE", 2, "year_price", 0)});
        app->panel.paymentMethods = Json::array({Json{{"id", 1}, {"name", "Card"}}});
        QVERIFY(PaymentFlow::start(*app->container, PaymentFlowOrder{QStringLiteral("PAYING"), 10, {}, {}},
                                   std::make_shared<QuietSurface>(*app), Json{{"id", 1}, {"name", "Card"}},
                                   std::nullopt));
        // Confirms the flow is still active before the order step; otherwise a surviving PAYING
        // order would prove nothing.
        QVERIFY(PaymentFlow::isRunning(QStringLiteral("PAYING")));

        const PreparedOrder prepared
            = finish(PurchaseDetailsViewModel::prepareOrder(7, QStringLiteral("month_price"), std::nullopt));
        QStringList cancelled;
        for (const PanelRequest& r : app->panel.requests())
            if (r.path == OrderService::cancelPath)
                cancelled.append(QString::fromStdString(r.json()["trade_no"].get<std::string>()));
        QCOMPARE(cancelled, QStringList{QStringLiteral("IDLE")});
        QVERIFY(prepared.tradeNo);
        QVERIFY(PaymentFlow::isRunning(QStringLiteral("PAYING")));
        // The flow is stopped first, while the launcher it was started with is still installed.
        PaymentFlow::resetAll();
        UrlLauncher::setInstance(nullptr);
    }

    void subscribeFails()
    {
        signedIn();
        app->panel.plans = Json::array({planJson(7, Json{{"month_price", 1000}})});
        // A failure to load the methods does not surface as an exception: prepareOrder still
        // returns, with an empty list that the caller has to check.
        app->panel.script("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"),
                          PanelAnswer::refusal(500, QStringLiteral("down")));
        const PreparedOrder prepared
            = finish(PurchaseDetailsViewModel::prepareOrder(7, QStringLiteral("month_price"), std::nullopt));
        QVERIFY(prepared.paymentMethods.empty());
        // Through the sheet: the error bar, and the selection stays.
        const auto sheet = sheetFor(Json{{"month_price", 1000}});
        app->panel.script("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"),
                          PanelAnswer::data(Json::array()));
        sheet->subscribe(nullptr);
        // subscribe returns before its work is done, so the end of submitting is awaited. The flag
        // must clear on failure too, or the sheet would stay locked.
        QTRY_VERIFY(!sheet->submitting());
        QCOMPARE(sheet->selectedPeriodText(), QStringLiteral("month_price"));
    }

    // ---- the shop

    void headline_data()
    {
        // Apart from the first row, each plan has a single price so that each period shows its own
        // suffix. The first one has two prices and takes the month.
        QTest::addColumn<Json>("prices");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("month") << Json{{"month_price", 100}, {"year_price", 900}} << "/ month";
        QTest::newRow("quarter") << Json{{"quarter_price", 100}} << "/ quarter";
        QTest::newRow("half year") << Json{{"half_year_price", 100}} << "/ half-year";
        QTest::newRow("year") << Json{{"year_price", 100}} << "/ year";
        QTest::newRow("two years") << Json{{"two_year_price", 100}} << "/ 2 years";
        QTest::newRow("three years") << Json{{"three_year_price", 100}} << "/ 3 years";
        QTest::newRow("one-time") << Json{{"onetime_price", 100}} << "/ one-time";
        QTest::newRow("none") << Json::object() << "";
    }
    void headline()
    {
        QFETCH(Json, prices);
        QFETCH(QString, suffix);
        const Plan plan = Plan::fromJson(planJson(1, prices));
        QCOMPARE(headlinePeriodSuffix(plan), suffix);
        // The pointer is null exactly when the suffix is empty, so callers may test either one for
        // a plan without a price.
        QCOMPARE(headlinePeriod(plan) != nullptr, !suffix.isEmpty());
    }

    void banner()
    {
        // No token: none, and nothing asked.
        QVERIFY(!finish(findUnpaidOrder()));
        QCOMPARE(app->panel.requests().size(), 0);
        signedIn();
        // PAID comes first but is skipped for its status. Of the two unpaid orders the earlier in
        // the list is taken, so the banner shows FIRST.
        app->panel.orders
            = Json::array({orderJson("PAID", 1, "month_price", 3), orderJson("FIRST", 1, "month_price", 0),
                           orderJson("SECOND", 2, "year_price", 0)});
        const std::optional<UnpaidOrder> found = finish(findUnpaidOrder());
        QVERIFY(found);
        QCOMPARE(found->order.tradeNo.value_or(QString()), QStringLiteral("FIRST"));
        QVERIFY(payableFromBanner(found->order));
        // The sheet gets the amount in currency units.
        const PaymentMethodsRequest request
            = PurchasePageModel::bannerPaymentRequest(found->order, Json::array());
        // The order holds 1990 cents and the request 19.9. The division happens once, in
        // bannerPaymentRequest.
        QCOMPARE(request.totalAmount, 19.9);
        QCOMPARE(request.period.value_or(QString()), QStringLiteral("month_price"));
        QVERIFY(request.closeParentSheet);
        // A failed request hides it.
        app->panel.script("GET", OrderService::fetchPath, PanelAnswer::refusal(500, QStringLiteral("down")));
        QVERIFY(!finish(findUnpaidOrder()));
        // Without a trade number or total amount it cannot be paid from there.
        Order noTradeNo = found->order;
        // Each copy starts from an order that is payable and loses one field, so the refusal can
        // be put down to that field.
        noTradeNo.tradeNo.reset();
        QVERIFY(!payableFromBanner(noTradeNo));
        Order noTotal = found->order;
        noTotal.totalAmount.reset();
        QVERIFY(!payableFromBanner(noTotal));
    }

    // Without a store the recovery answers at once and the methods request follows.
    void bannerPayment()
    {
        signedIn();
        app->panel.paymentMethods = Json::array({Json{{"id", 1}, {"name", "Card"}}});
        const ScreenHandle screen = app->screen();
        QVERIFY(!finish(PurchasePageModel::recoverStorePurchase(screen, app->container.get())));
        // The recovery must not touch the panel. signedIn recorded nothing either, so the count is
        // still zero.
        QCOMPARE(app->panel.requests().size(), 0);
        const Order order = Order::fromJson(orderJson("T-1", 1, "month_price", 0));
        const auto request = finish(PurchasePageModel::unpaidOrderPayment(
            screen, nullptr, order, app->panel.validAuthorizations().constFirst()));
        QVERIFY(request);
        QCOMPARE(request->paymentMethods.size(), size_t(1));
        app->panel.script("GET", QStringLiteral("/api/v1/user/order/getPaymentMethod"),
                          PanelAnswer::refusal(500, QStringLiteral("down")));
        // On failure the caller gets an empty result and the reason is shown as a message, so
        // nothing has to be caught here.
        QVERIFY(!finish(PurchasePageModel::unpaidOrderPayment(
            screen, nullptr, order, app->panel.validAuthorizations().constFirst())));
        QVERIFY(app->messages.last().startsWith(QStringLiteral("Payment error: ")));
    }

    void pageModel()
    {
        signedIn();
        app->panel.plans = Json::array(
            {planJson(1, Json{{"onetime_price", 1990}}, "Solo"), planJson(2, Json::object(), "Free")});
        // A description of blanks alone must count as none, which is checked below through the
        // empty content.
        app->panel.plans[0]["content_en"] = "  ";
        app->panel.orders = Json::array({orderJson("UNPAID", 1, "onetime_price", 0)});
        PurchasePageModel page(*app->container);
        page.fetchPlans();
        // Plans and banner are awaited separately, since the end of loading is not taken as a sign
        // that the banner is ready.
        QTRY_VERIFY(!page.loading() && page.plans().size() == 2);
        QTRY_VERIFY(page.bannerShown());
        QCOMPARE(page.bannerOrderNumber(), QStringLiteral("Order Number: UNPAID"));
        const QVariantMap solo = page.plans()[0].toMap();
        QCOMPARE(solo.value("price").toDouble(), 19.9);
        QCOMPARE(solo.value("period").toString(), QStringLiteral("/ one-time"));
        QCOMPARE(solo.value("content").toString(), QString()); // blank: no description
        // A plan without prices stays in the list with an invalid price, so the view can tell "no
        // price" from a price of 0.
        QVERIFY(!page.plans()[1].toMap().value("price").isValid());
        // A failed load keeps the plans and shows the error view.
        app->panel.script("GET", QStringLiteral("/api/v1/user/plan/fetch"),
                          PanelAnswer::refusal(500, "down"));
        page.fetchPlans();
        QTRY_VERIFY(!page.loading() && page.failed());
        // Both plans are still there although the refresh failed, so the error does not empty what
        // was already loaded.
        QCOMPARE(page.plans().size(), 2);
    }

    // ---- the screens

    void screens_data()
    {
        QTest::addColumn<AppThemeMode>("mode");
        QTest::addColumn<QSize>("size");
        // Two themes by three sizes give six rows: a narrow window, a large one and a wide but low
        // one, where the sheet has least height.
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark})
            for (const QSize size : {QSize(368, 568), QSize(868, 668), QSize(868, 480)})
                QTest::addRow("%s %dx%d", qPrintable(themeModeName(mode)), size.width(), size.height())
                    << mode << size;
    }
    void screens()
    {
        QFETCH(AppThemeMode, mode);
        QFETCH(QSize, size);
        // A second server that ought to hear nothing. Its port goes into the link, image, handler
        // and script of the description, and the last line of the slot checks that none of them
        // was fetched.
        TestHttpServer watched;
        const QString port = QString::number(watched.port());
        signedIn();
        await(app->container->notifier(themePreferencesProvider).changeThemeMode(mode));
        // The month is the cheapest price of the first plan, so the sheet opens on month_price,
        // which is awaited further down.
        app->panel.plans = Json::array(
            {planJson(1, Json{{"month_price", 990}, {"quarter_price", 2500}, {"year_price", 8800}},
                      "Premium"),
             planJson(2, Json{{"onetime_price", 1990}}, "Lifetime Starter")});
        // arg replaces every occurrence of %1, so a single call fills in the port in all the
        // addresses.
        app->panel.plans[0]["content"]
            = QStringLiteral(
                  "<h2>Fast everywhere</h2><p>Unlimited <b>traffic</b> on <i>all</i> nodes. "
                  "<a href=\"http://127.0.0.1:%1/a\">Terms</a></p><ul><li>10 devices</li>"
                  "<li>Priority support</li></ul><img src=\"http://127.0.0.1:%1/i.png\" "
                  "onerror=\"fetch('http://127.0.0.1:%1/e')\"><script src=\"http://127.0.0.1:%1/s.js\">"
                  "x</script>")
                  .arg(port)
                  .toStdString();
        app->panel.plans[1]["content"] = "Pay once.\nKeep it for good.";
        app->panel.orders = Json::array({orderJson("2024000042", 1, "month_price", 0)});
        app->panel.coupons.insert(QStringLiteral("SAVE15"), Json{{"type", 2}, {"value", 15}});
        // The container has to be in place before the QML is loaded, because the page's objects
        // look it up while they are being created.
        ProviderScope::setContainer(app->container.get());
        // Screenshots are written only when this variable names a folder. The checks run the same
        // without it.
        const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        const QString tag
            = QStringLiteral("%1-%2x%3").arg(themeModeName(mode)).arg(size.width()).arg(size.height());
        {
            // The helper lives in its own block so that the window and the page are destroyed
            // before the container is taken away below.
            QmlTestHelper qml;
            QObject* root = qml.loadData("import QtQuick\nimport QtQuick.Controls.Material\nimport Zindle\n"
                                         "Rectangle { id: host; color: Theme.background\n"
                                         "    Material.theme: Theme.dark ? Material.Dark : Material.Light\n"
                                         "    Component.onCompleted: Theme.mode = \""
                                         + themeModeName(mode).toUtf8()
                                         + "\"\n    PurchasePage { anchors.fill: parent }\n"
                                           "    MessageAreaHost { anchors.fill: parent }\n}");
            QVERIFY2(root, qPrintable(qml.warnings().join('\n')));
            auto* item = qobject_cast<QQuickItem*>(root);
            item->setSize(size);
            qml.window()->resize(size);
            QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
            QTRY_VERIFY(findShownItem(item, QStringLiteral("planCard1")));
            QTRY_VERIFY(findShownItem(item, QStringLiteral("unpaidOrderBanner")));
            QTRY_VERIFY(findShownItem(item, QStringLiteral("planContentHtml")));
            QQuickItem* card = findShownItem(item, QStringLiteral("planCard0"));
            QVERIFY(card->width() <= size.width());
            // The header grew after the list was placed: its top, the banner, is still in view.
            QQuickItem* banner = findShownItem(item, QStringLiteral("unpaidOrderBanner"));
            auto* list = item->findChild<QQuickItem*>(QStringLiteral("planList"));
            QVERIFY(list);
            // The banner's top is mapped into the list's coordinates, where a negative y would
            // mean it is scrolled out above the edge. It is retried because the header's height
            // settles after loading.
            QTRY_VERIFY2(banner->mapToItem(list, QPointF(0, 0)).y() >= 0, qPrintable(tag));
            if (!folder.isEmpty()) {
                QDir().mkpath(folder);
                QTest::qWait(300);
                qml.window()->grabWindow().save(QStringLiteral("%1/shop-%2.png").arg(folder, tag));
            }
            // The sheet over the page, with a verified coupon.
            QVERIFY(QMetaObject::invokeMethod(card, "clicked"));
            QQuickItem* sheet = nullptr;
            // The assignment inside the condition is repeated on each try, so the pointer is set
            // once the button is visible. Despite its name it holds the subscribe button, not the
            // sheet.
            QTRY_VERIFY(
                (sheet = findShownItem(qml.window()->contentItem(), QStringLiteral("subscribeButton"))));
            // The view model is looked up below the window first and below its content item
            // second, as it may hang under either.
            auto* vm = qml.window()->findChild<PurchaseDetailsViewModel*>();
            if (!vm)
                vm = qml.window()->contentItem()->findChild<PurchaseDetailsViewModel*>();
            QVERIFY(vm);
            QTRY_COMPARE(vm->selectedPeriodText(), QStringLiteral("month_price"));
            vm->setCouponText(QStringLiteral("SAVE15"));
            vm->verifyCoupon();
            QTRY_VERIFY(vm->couponVerified());
            // Subscribe shows in the window.
            QTest::qWait(300);
            // The button's rectangle is taken in window coordinates, and both edges are checked
            // because a sheet that is too tall may overflow at the top as well. Half a pixel is
            // allowed for rounding.
            const QRectF r = sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height()));
            QVERIFY2(r.bottom() <= size.height() + 0.5 && r.top() >= 0, qPrintable(tag));
            if (!folder.isEmpty())
                qml.window()->grabWindow().save(QStringLiteral("%1/sheet-%2.png").arg(folder, tag));
            // Has to stay inside the block: the collected QML warnings go away with the helper.
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // The pointer is global and the container dies with the app in cleanup, so it is cleared
        // here.
        ProviderScope::setContainer(nullptr);
        // Gives a late request time to arrive; counting at once could miss one still on its way.
        QTest::qWait(200);
        QCOMPARE(watched.requestCount(), 0);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the generated moc source is included after
// it. Without that the meta-object is undefined at link time.
QTEST_MAIN(PlanShopTest)
#include "plan_shop_test.moc"
