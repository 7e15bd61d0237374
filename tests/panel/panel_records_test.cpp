/*
 * Checks how the panel's JSON objects become records, field by field: which wrong or absent values
 * fall back to a default, which become none, and which make the whole conversion fail. Most rules
 * are rows of one table, where a small function converts the JSON and joins the interesting fields
 * into one text. A shared helper turns a format failure into the word "failed", so good and bad
 * input are compared in the same way. Separate tests cover avatar addresses, the choice of names
 * by language, and writing a ticket back to JSON.
 */
#include "features/panel/model/invite_code.h"
#include "features/panel/model/notice.h"
#include "features/panel/model/order.h"
#include "features/panel/model/panel_exception.h"
#include "features/panel/model/plan.h"
#include "features/panel/model/ticket.h"
#include "features/panel/model/user_info.h"
#include "fixtures/shared_meta_types.h"

#include <QTest>
#include <functional>

using namespace zindle;
using Json = nlohmann::ordered_json;
using Check = std::function<QString(const Json&)>;

// Needed because each row of conversion_data carries its converter as a column value.
Q_DECLARE_METATYPE(Check)

namespace {

// The opt overloads turn an optional field into text, with "none" for an absent one, so that rows
// can compare several fields as a single string.
QString opt(const std::optional<qint64>& v)
{
    return v ? QString::number(*v) : QStringLiteral("none");
}
QString opt(const std::optional<double>& v)
{
    // Twelve significant digits keep large amounts out of exponent form: 1.5e10 prints as
    // 15000000000, where the default of six would give 1.5e+10. Prices such as 19.99 still print
    // without rounding noise.
    return v ? QString::number(*v, 'g', 12) : QStringLiteral("none");
}
QString opt(const std::optional<QString>& v)
{
    return v ? *v : QStringLiteral("none");
}

// Runs convert on json; "failed" when it throws the panel's format failure.
QString outcome(const Check& convert, const Json& json)
{
    // Only PanelException is caught, so an exception of the JSON library that escaped a conversion
    // would fail the row. A PanelException of another kind gives a text starting with "wrong
    // kind", which cannot equal "failed".
    try {
        return convert(json);
    } catch (const PanelException& e) {
        return e.kind() == PanelException::Kind::format ? QStringLiteral("failed")
                                                        : QStringLiteral("wrong kind: ") + e.text();
    }
}

} // namespace

class PanelRecordsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // One row per rule: the field read back, or "failed".
    void conversion_data()
    {
        QTest::addColumn<Check>("convert");
        QTest::addColumn<Json>("json");
        QTest::addColumn<QString>("expected");

        // The converters below are shared by many rows. Each parses the whole object and shows a
        // few fields, so a failure in a field that is not shown would also turn up as "failed".
        const Check planId = [](const Json& j) { return QString::number(Plan::fromJson(j).id); };
        const Check planName = [](const Json& j) { return Plan::fromJson(j).name; };
        const Check planShow = [](const Json& j) {
            const Plan p = Plan::fromJson(j);
            // A bool passed to arg is printed as a number, so the rows expect 0 and 1.
            return QStringLiteral("%1 %2").arg(p.show).arg(p.renew);
        };
        // Shows, in this order, the month price, year price, reset price, capacity limit and
        // transfer amount.
        const Check prices = [](const Json& j) {
            const Plan p = Plan::fromJson(j);
            return QStringList{opt(p.monthPrice), opt(p.yearPrice), opt(p.resetPrice), opt(p.capacityLimit),
                               opt(p.transferEnable)}
                .join(u' ');
        };
        // These fields become none when their type is wrong, unlike those of planStrict, where a
        // wrong type fails the plan.
        const Check planLenient = [](const Json& j) {
            const Plan p = Plan::fromJson(j);
            return QStringList{opt(p.groupId), opt(p.nameEn), opt(p.createdAt), opt(p.updatedAt)}.join(u' ');
        };
        const Check planStrict = [](const Json& j) {
            const Plan p = Plan::fromJson(j);
            return QStringList{opt(p.deviceLimit), opt(p.sort), opt(p.content)}.join(u' ');
        };
        // A wrong id does not fail a plan but reads as 0. The type decides and not the value: 5.0
        // is a real number in JSON, so it is refused just like the text "5".
        QTest::newRow("plan id as text is 0") << planId << Json{{"id", "5"}} << "0";
        QTest::newRow("plan id as real is 0") << planId << Json{{"id", 5.0}} << "0";
        QTest::newRow("plan id") << planId << Json{{"id", 5}} << "5";
        QTest::newRow("plan without name") << planName << Json::object() << "未知";
        QTest::newRow("plan name of wrong type") << planName << Json{{"name", 3}} << "未知";
        // Just the number 1 counts as true for show and renew; a JSON true and the text "1" both
        // read as false.
        QTest::newRow("show true (boolean) is false, renew 1 is true")
            << planShow << Json{{"show", true}, {"renew", 1}} << "0 1";
        QTest::newRow("show 1, renew \"1\"") << planShow << Json{{"show", 1}, {"renew", "1"}} << "1 0";
        // The month price arrives in hundredths, so 1999 becomes 19.99. The reset price is not
        // divided and stays 500, and the absent year price stays none instead of turning into 0.
        QTest::newRow("period prices in units, others as sent") << prices
                                                                << Json{{"month_price", 1999},
                                                                        {"reset_price", 500},
                                                                        {"capacity_limit", 2.5},
                                                                        {"transfer_enable", 10}}
                                                                << "19.99 none 500 2.5 10";
        QTest::newRow("year_price null stays none")
            << prices << Json{{"year_price", nullptr}} << "none none none none none";
        QTest::newRow("lenient rows of the wrong type are none")
            << planLenient
            << Json{{"group_id", "g"}, {"name_en", 1}, {"created_at", 1.5}, {"updated_at", "x"}}
            << "none none none none";
        // A text is forgiven here but not in month_price below, although the same converter shows
        // both: leniency belongs to the field and not to the record.
        QTest::newRow("transfer_enable text is none")
            << prices << Json{{"transfer_enable", "1"}} << "none none none none none";
        QTest::newRow("strict plan fields")
            << planStrict << Json{{"device_limit", 3}, {"content", "c"}} << "3 none c";
        QTest::newRow("plan device_limit as text fails")
            << planStrict << Json{{"device_limit", "3"}} << "failed";
        QTest::newRow("plan month_price as text fails") << prices << Json{{"month_price", "19"}} << "failed";
        QTest::newRow("plan content as number fails") << planStrict << Json{{"content", 1}} << "failed";
        QTest::newRow("plan not an object fails") << planId << Json::array() << "failed";

        // The separator keeps empty fields visible: an empty object gives "|none|0|0||none|no
        // plan", where the empty places are the email and the uuid.
        const Check user = [](const Json& j) {
            const UserInfo u = UserInfo::fromJson(j);
            return QStringList{u.email,
                               opt(u.expiredAt),
                               QString::number(u.balance),
                               QString::number(u.commissionBalance),
                               u.uuid,
                               opt(u.transferEnable),
                               u.plan ? u.plan->name : QStringLiteral("no plan")}
                .join(u'|');
        };
        QTest::newRow("user with absent values") << user << Json::object() << "|none|0|0||none|no plan";
        // Balances are kept as sent, so 150 stays 150. The transfer amount may be a real number,
        // while expired_at may not, as the next row shows.
        QTest::newRow("user") << user
                              << Json{{"email", "a@b.c"},
                                      {"expired_at", 1700000000},
                                      {"balance", 150},
                                      {"commission_balance", 2.5},
                                      {"uuid", "u-1"},
                                      {"transfer_enable", 1.5e10},
                                      {"plan", Json{{"name", "Pro"}}}}
                              << "a@b.c|1700000000|150|2.5|u-1|15000000000|Pro";
        // 1.7e9 has a whole value, but its notation makes it a real number in JSON, and this field
        // takes integers.
        QTest::newRow("user expired_at real fails") << user << Json{{"expired_at", 1.7e9}} << "failed";
        QTest::newRow("user balance text fails") << user << Json{{"balance", "1"}} << "failed";
        QTest::newRow("user email number fails") << user << Json{{"email", 1}} << "failed";
        QTest::newRow("user plan not an object fails") << user << Json{{"plan", "Pro"}} << "failed";
        // A null plan means no plan; the text in the row above is an error instead.
        QTest::newRow("user plan null is none")
            << user << Json{{"plan", nullptr}} << "|none|0|0||none|no plan";
        // The failure starts inside the nested plan and must come out of the user conversion
        // instead of leaving the user without a plan.
        QTest::newRow("user with a failing plan fails")
            << user << Json{{"plan", Json{{"month_price", "x"}}}} << "failed";

        const Check order = [](const Json& j) {
            const Order o = Order::fromJson(j);
            return QStringList{opt(o.planId),      opt(o.tradeNo),
                               opt(o.totalAmount), opt(o.period),
                               opt(o.status),      o.plan ? o.plan->name : QStringLiteral("no plan")}
                .join(u'|');
        };
        // The total stays at 1999 as sent, in contrast to a plan's month price, which is divided
        // by 100.
        QTest::newRow("order, total not divided")
            << order << Json{{"plan_id", 1},         {"trade_no", "T1"},
                             {"total_amount", 1999}, {"period", "month_price"},
                             {"status", 0},          {"plan", Json{{"id", 1}, {"name", "Basic"}}}}
            << "1|T1|1999|month_price|0|Basic";
        QTest::newRow("order with absent values")
            << order << Json::object() << "none|none|none|none|none|no plan";
        // The plan inside an order is stricter than a plan of its own: here a missing name or a
        // text as id fails, where Plan gives 未知 and 0.
        QTest::newRow("order plan without name fails")
            << order << Json{{"plan", Json{{"id", 1}}}} << "failed";
        QTest::newRow("order plan id as text fails")
            << order << Json{{"plan", Json{{"id", "1"}, {"name", "B"}}}} << "failed";
        QTest::newRow("order status text fails") << order << Json{{"status", "0"}} << "failed";

        const Check notice = [](const Json& j) {
            const Notice n = Notice::fromJson(j);
            return QStringList{QString::number(n.id), n.title, n.content, opt(n.imgUrl)}.join(u'|');
        };
        // Holds the fields that a notice must have, plus a null image address, which is allowed
        // and reads as none.
        const Json fullNotice{{"id", 1},
                              {"title", "T"},
                              {"content", "C"},
                              {"img_url", nullptr},
                              {"created_at", 1700000000},
                              {"updated_at", 1700000001}};
        QTest::newRow("notice") << notice << fullNotice << "1|T|C|none";
        // Removes one key at a time from an otherwise good notice, so that the missing key is the
        // sole cause of the failure. The two times are not shown by the converter, but they are
        // required all the same.
        for (const char* key : {"id", "title", "content", "created_at", "updated_at"}) {
            Json missing = fullNotice;
            missing.erase(key);
            QTest::addRow("notice without %s fails", key) << notice << missing << "failed";
        }

        // Tells an absent message list ("no list") from a list by its size, so an empty list would
        // show as 0.
        const Check ticket = [](const Json& j) {
            const Ticket t = Ticket::fromJson(j);
            return QStringLiteral("%1|%2|%3|%4")
                .arg(t.id)
                .arg(t.subject)
                .arg(t.status)
                .arg(t.message ? QString::number(t.message->size()) : QStringLiteral("no list"));
        };
        QTest::newRow("ticket with absent values") << ticket << Json::object() << "0||0|no list";
        // The message is an empty object and still counts, so the fields of a message may be
        // absent; a wrong type in them, such as a number for is_me, fails the ticket.
        QTest::newRow("ticket with messages")
            << ticket
            << Json{{"id", 7}, {"subject", "S"}, {"status", 1}, {"message", Json::array({Json::object()})}}
            << "7|S|1|1";
        QTest::newRow("ticket message item not an object fails")
            << ticket << Json{{"message", Json::array({"hi"})}} << "failed";
        QTest::newRow("ticket message not a list fails") << ticket << Json{{"message", "hi"}} << "failed";
        QTest::newRow("ticket message is_me number fails")
            << ticket << Json{{"message", Json::array({Json{{"is_me", 1}}})}} << "failed";

        const Check invite = [](const Json& j) { return InviteCode::fromJson(j).code; };
        QTest::newRow("invite code") << invite << Json{{"code", "abc"}} << "abc";
        // A null code reads as an empty text, while a code of a wrong type fails.
        QTest::newRow("invite code absent") << invite << Json{{"code", nullptr}} << "";
        QTest::newRow("invite code number fails") << invite << Json{{"code", 1}} << "failed";
    }
    void conversion()
    {
        QFETCH(Check, convert);
        QFETCH(Json, json);
        QFETCH(QString, expected);
        QCOMPARE(outcome(convert, json), expected);
    }

    // The addresses are raw string literals, so the backslashes are real characters of the value.
    // Both a backslash before a slash and a pair of backslashes become one slash: four backslashes
    // after "https:" give "//" and two before "a.png" give "/".
    void avatarCleaning_data()
    {
        QTest::addColumn<QString>("sent");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escaped slashes") << R"(https:\/\/cdn.example\/a.png)"
                                         << "https://cdn.example/a.png";
        QTest::newRow("double backslashes") << R"(https:\\\\cdn.example\\a.png)"
                                            << "https://cdn.example/a.png";
        QTest::newRow("both forms") << R"(https:\\\\x\/a.png)"
                                    << "https://x/a.png";
        QTest::newRow("plain") << "https://x/a.png"
                               << "https://x/a.png";
    }
    void avatarCleaning()
    {
        QFETCH(QString, sent);
        QFETCH(QString, expected);
        // The JSON is built in memory and not parsed from text, so no parser removes backslashes
        // before the conversion sees them.
        const Json json{{"avatar_url", sent.toStdString()}};
        QCOMPARE(UserInfo::fromJson(json).avatarUrl, expected);
    }

    // The fields without a suffix are the base: zhCn reads them directly, a language without its
    // own fields such as ru takes them, and so do en and zhTw when their variant is absent.
    void localizedNames_data()
    {
        QTest::addColumn<Json>("plan");
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content");
        const Json all{{"name", "基础"},    {"name_en", "Basic"},      {"name_tw", "基礎"},
                       {"content", "内容"}, {"content_en", "Content"}, {"content_tw", "內容"}};
        const Json base{{"name", "基础"}, {"content", "内容"}};
        QTest::newRow("en") << all << AppLocale::en << "Basic"
                            << "Content";
        QTest::newRow("zhCn") << all << AppLocale::zhCn << "基础"
                              << "内容";
        QTest::newRow("zhTw") << all << AppLocale::zhTw << "基礎"
                              << "內容";
        QTest::newRow("ru takes the base") << all << AppLocale::ru << "基础"
                                           << "内容";
        QTest::newRow("en without variants") << base << AppLocale::en << "基础"
                                             << "内容";
        QTest::newRow("zhTw without variants") << base << AppLocale::zhTw << "基础"
                                               << "内容";
    }
    void localizedNames()
    {
        QFETCH(Json, plan);
        QFETCH(AppLocale, locale);
        QFETCH(QString, name);
        QFETCH(QString, content);
        const Plan p = Plan::fromJson(plan);
        QCOMPARE(p.getLocalizedName(locale), name);
        QCOMPARE(p.getLocalizedContent(locale), std::optional(content));
        // The plan inside an order follows the same rule for names. The rows carry no id, so one
        // is added before they are read as an OrderPlan.
        Json orderPlan = plan;
        orderPlan["id"] = 1;
        QCOMPARE(OrderPlan::fromJson(orderPlan).getLocalizedName(locale), name);
    }

    void ticketToJson()
    {
        // The keys are deliberately out of order: the output must have the ticket's own order,
        // which can be compared as text because ordered_json keeps the order of insertion. Absent
        // message fields such as user_id come out as 0.
        const Json withMessages{
            {"status", 0},
            {"updated_at", 2},
            {"id", 3},
            {"level", 1},
            {"subject", "S"},
            {"created_at", 1},
            {"message", Json::array({Json{{"is_me", true}, {"message", "m"}, {"id", 9}}})}};
        QCOMPARE(Ticket::fromJson(withMessages).toJson().dump(),
                 R"({"id":3,"subject":"S","level":1,"status":0,"created_at":1,"updated_at":2,)"
                 R"("message":[{"id":9,"user_id":0,"message":"m","created_at":0,"is_me":true}]})");
        // Without a message list the key is left out of the output, while the other fields are
        // written with their defaults.
        const Json plain{{"id", 3}};
        QCOMPARE(Ticket::fromJson(plain).toJson().dump(),
                 R"({"id":3,"subject":"","level":0,"status":0,"created_at":0,"updated_at":0})");
        // An empty list is still written, so "no list" and "no messages" stay distinct through a
        // round trip.
        const Json empty{{"message", Json::array()}};
        QVERIFY(Ticket::fromJson(empty).toJson().contains("message"));
    }
};

QTEST_GUILESS_MAIN(PanelRecordsTest)
#include "panel_records_test.moc"
