/*
 * Checks how JSON from the core is turned into status, statistics, proxy type, outbound group and
 * WARP account values, and how some of them are written back. Most tests are tables that pair a
 * JSON text with the expected value, or with the text of the SingboxModelError it must raise.
 * Where good and bad rows share one body, the outcome is reduced to a single text, either the
 * value's text form or its error. Parsing uses ordered_json, which keeps keys in the order they
 * came, so error texts and dumps can be compared exactly.
 */
#include "singbox/model/singbox_model_error.h"
#include "singbox/model/singbox_outbound.h"
#include "singbox/model/singbox_proxy_type.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"
#include "singbox/model/warp_account.h"

#include <QTest>

using namespace zindle;
using Json = nlohmann::ordered_json;

// QTest needs these to carry the two types in data columns. The macro has to stand outside any
// namespace, hence the full names.
Q_DECLARE_METATYPE(zindle::SingboxStatus)
Q_DECLARE_METATYPE(zindle::ProxyType)

namespace {

Json parse(const char* text)
{
    // Text that is not JSON raises the JSON library's own exception, which errorOf() reports with
    // "other: " in front.
    return Json::parse(text);
}

// The error a parser raised, or "<none>".
template <typename F> QString errorOf(F parse)
{
    // The model error is caught first, so the wider handler sees only the rest. Its "other: "
    // prefix keeps a foreign exception from passing for a model error with the same words.
    try {
        parse();
    } catch (const SingboxModelError& e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return QStringLiteral("other: ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("<none>");
}

} // namespace

class SingboxModelsTest : public QObject
{
    Q_OBJECT

private slots:
    void statusEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<SingboxStatus>("status");
        // Names of alerts are matched without regard to letter case. The status word itself is
        // not, as the "lower-case stopped" row further down shows.
        QTest::newRow("alert in other letter case, message")
            << QByteArray(R"({"status":"Stopped","alert":"REQUESTvpnPERMISSION","message":"allow it"})")
            << SingboxStatus::stopped(SingboxAlert::requestVPNPermission, QStringLiteral("allow it"));
        QTest::newRow("empty configuration")
            << QByteArray(R"({"status":"Stopped","alert":"emptyconfiguration","message":"no outbounds"})")
            << SingboxStatus::stopped(SingboxAlert::emptyConfiguration, QStringLiteral("no outbounds"));
        QTest::newRow("alert and message null")
            << QByteArray(R"({"status":"Stopped","alert":null,"message":null})") << SingboxStatus::stopped();
        // The message key has to be there for the alert to count: without it, even a known alert
        // is dropped.
        QTest::newRow("alert without message key")
            << QByteArray(R"({"status":"Stopped","alert":"createService"})") << SingboxStatus::stopped();
        // An alert of the wrong type takes the message with it, while an unknown alert name, as in
        // the next row, loses only the alert.
        QTest::newRow("alert a number drops both")
            << QByteArray(R"({"status":"Stopped","alert":3,"message":"kept?"})") << SingboxStatus::stopped();
        QTest::newRow("unknown alert keeps the message")
            << QByteArray(R"({"status":"Stopped","alert":"meltdown","message":"why"})")
            << SingboxStatus::stopped(std::nullopt, QStringLiteral("why"));
        QTest::newRow("bare stopped") << QByteArray(R"({"status":"Stopped"})") << SingboxStatus::stopped();
        // Outside "Stopped" the alert is not looked at, so a meaningless one does no harm.
        QTest::newRow("starting") << QByteArray(R"({"status":"Starting","alert":"x"})")
                                  << SingboxStatus::starting();
        QTest::newRow("started") << QByteArray(R"({"status":"Started"})") << SingboxStatus::started();
        QTest::newRow("stopping") << QByteArray(R"({"status":"Stopping"})") << SingboxStatus::stopping();
    }
    void statusEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(SingboxStatus, status);
        QCOMPARE(SingboxStatus::fromEvent(Json::parse(event.toStdString())), status);
    }

    void unexpectedStatusEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("error");
        QTest::newRow("lower-case stopped") << QByteArray(R"({"status":"stopped"})")
                                            << QStringLiteral("unexpected status [{status: stopped}]");
        // The error repeats the event without quotes around keys or texts, so the text a and the
        // value null look alike in style.
        QTest::newRow("no status")
            << QByteArray(R"({"alert":"x","n":1.5,"ok":true,"list":[1,"a",null]})")
            << QStringLiteral("unexpected status [{alert: x, n: 1.5, ok: true, list: [1, a, null]}]");
        QTest::newRow("null status") << QByteArray(R"({"status":null})")
                                     << QStringLiteral("unexpected status [{status: null}]");
        // The doubled brackets are the message's own pair around those of the array.
        QTest::newRow("array") << QByteArray(R"(["Started"])")
                               << QStringLiteral("unexpected status [[Started]]");
        QTest::newRow("bare text") << QByteArray(R"("Started")")
                                   << QStringLiteral("unexpected status [Started]");
        // 2.0 keeps its fraction in the error text instead of turning into 2.
        QTest::newRow("other word") << QByteArray(R"({"status":"Crashed","n":2.0})")
                                    << QStringLiteral("unexpected status [{status: Crashed, n: 2.0}]");
        // Deep enough to exhaust the stack if it were followed level by level.
        QTest::newRow("nested 100,000 levels")
            << QByteArray(100'000, '[') + QByteArray(100'000, ']')
            << QStringLiteral("unreadable message: nested deeper than 64 levels");
        // 65 open brackets are one more than the limit of 64. The error then leaves the event out
        // and names only the limit.
        QTest::newRow("nested just too deep") << QByteArray(65, '[')
                + QByteArray(65, ']') << QStringLiteral("unreadable message: nested deeper than 64 levels");
        // 63 arrays and the number inside them make 64 levels, the deepest event that is still
        // written out. The expected text has one more bracket on each side, from the message
        // itself.
        QTest::newRow("nested 64 levels")
            << QByteArray(63, '[') + "7" + QByteArray(63, ']')
            << QStringLiteral("unexpected status [") + QString(63, u'[') + u'7' + QString(63, u']') + u']';
    }
    void unexpectedStatusEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, error);
        // Parsing happens inside the lambda too, so a failure there would show up in the compared
        // text.
        QCOMPARE(errorOf([&] { SingboxStatus::fromEvent(Json::parse(event.toStdString())); }), error);
    }

    void statusTextForms()
    {
        // Parts that are absent are printed as null.
        QCOMPARE(SingboxStatus::stopped().toString(),
                 QStringLiteral("SingboxStatus.stopped(alert: null, message: null)"));
        QCOMPARE(SingboxStatus::stopped(SingboxAlert::startService, QStringLiteral("m")).toString(),
                 QStringLiteral("SingboxStatus.stopped(alert: SingboxAlert.startService, message: m)"));
        QCOMPARE(SingboxStatus::starting().toString(), QStringLiteral("SingboxStatus.starting()"));
        // A default-made status is the stopped one, with neither alert nor message.
        QVERIFY(SingboxStatus() == SingboxStatus::stopped());
        QVERIFY(SingboxStatus::stopped(SingboxAlert::startService) != SingboxStatus::stopped());
        // Equal values must have equal hashes. Unequal ones are not compared, since they may
        // collide.
        QCOMPARE(SingboxStatus::stopped(std::nullopt, QStringLiteral("a")).hash(),
                 SingboxStatus::stopped(std::nullopt, QStringLiteral("a")).hash());
    }

    void stats_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("result");
        // Six different numbers, so that two counters swapped by the parser would show in the
        // text.
        const char* valid
            = R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})";
        QTest::newRow("integers")
            << QByteArray(valid)
            << "SingboxStats(connectionsIn: 1, connectionsOut: 2, uplink: 3, downlink: 4, "
               "uplinkTotal: 5, downlinkTotal: 6)";
        // -2.7 becomes -2, where rounding down would give -3. 1e3 is read as a floating-point
        // number and still gives 1000.
        QTest::newRow("fractions cut toward zero") << QByteArray(
            R"({"connections-in":1.9,"connections-out":-2.7,"uplink":0.5,"downlink":4,"uplink-total":1e3,"downlink-total":6})")
                                                   << "SingboxStats(connectionsIn: 1, connectionsOut: -2, "
                                                      "uplink: 0, downlink: 4, uplinkTotal: 1000, "
                                                      "downlinkTotal: 6)";
        // 18446744073709551615 is 2^64 - 1: it fits an unsigned 64-bit number but not a signed
        // one, and must stop at 9223372036854775807 instead of wrapping round to -1.
        QTest::newRow("beyond 64 bits is clamped") << QByteArray(
            R"({"connections-in":1e300,"connections-out":-1e300,"uplink":18446744073709551615,"downlink":0,"uplink-total":0,"downlink-total":0})")
                                                   << "SingboxStats(connectionsIn: 9223372036854775807, "
                                                      "connectionsOut: -9223372036854775808, uplink: "
                                                      "9223372036854775807, downlink: 0, uplinkTotal: 0, "
                                                      "downlinkTotal: 0)";
        // A number written as text is refused, not converted.
        QTest::newRow("counter as text") << QByteArray(
            R"({"connections-in":"1","connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})")
                                         << "error: [connections-in] is not a number";
        // A missing key and a key with the value null, as in the next row, give different errors:
        // null is present but is not a number.
        QTest::newRow("missing key") << QByteArray(
            R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5})")
                                     << "error: missing [downlink-total]";
        QTest::newRow("null") << QByteArray(
            R"({"connections-in":1,"connections-out":null,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})")
                              << "error: [connections-out] is not a number";
        QTest::newRow("not an object") << QByteArray("[]") << "error: stats are not an object";
    }
    void stats()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, result);
        QString actual;
        // Only the model's own error is turned into text. Any other exception leaves the test and
        // fails it.
        try {
            actual = SingboxStats::fromJson(Json::parse(json.toStdString())).toString();
        } catch (const SingboxModelError& e) {
            actual = QStringLiteral("error: ") + QString::fromUtf8(e.what());
        }
        QCOMPARE(actual, result);
    }

    void statsRoundTrip()
    {
        const SingboxStats stats{1, 2, 3, 4, 5, 6};
        // dump() without arguments writes no blanks, and the keys must come out in exactly this
        // order.
        QCOMPARE(
            QString::fromStdString(stats.toJson().dump()),
            QStringLiteral(
                R"({"connections-in":1,"connections-out":2,"uplink":3,"downlink":4,"uplink-total":5,"downlink-total":6})"));
        // Reading back what was written must give an equal value, which ties the key names of both
        // directions together.
        QCOMPARE(SingboxStats::fromJson(stats.toJson()), stats);
    }

    void proxyTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<ProxyType>("type");
        // Type names are matched in any letter case.
        QTest::newRow("urltest any case") << QByteArray(R"("URLTest")") << ProxyType::urltest;
        QTest::newRow("selector") << QByteArray(R"("selector")") << ProxyType::selector;
        QTest::newRow("hysteria2") << QByteArray(R"("Hysteria2")") << ProxyType::hysteria2;
        // A name that is not in the table, like null in the next row, gives the unknown type and
        // not an error, so a core with newer types can still be read.
        QTest::newRow("unknown name") << QByteArray(R"("quantum")") << ProxyType::unknown;
        QTest::newRow("null") << QByteArray("null") << ProxyType::unknown;
    }
    void proxyTypes()
    {
        QFETCH(QByteArray, json);
        QFETCH(ProxyType, type);
        QCOMPARE(proxy_type::fromJson(Json::parse(json.toStdString())), type);
    }

    void proxyTypeTable()
    {
        // The size and the first entry are fixed here, so adding or removing a type means changing
        // this number too.
        QCOMPARE(proxy_type::values().size(), 29);
        QCOMPARE(proxy_type::name(proxy_type::values().first()), QStringLiteral("direct"));
        QCOMPARE(proxy_type::toText(ProxyType::xshadowsocks), QStringLiteral("ProxyType.xshadowsocks"));
        for (ProxyType type : proxy_type::values()) {
            // Every listed type must come back from its own JSON name, which fails if two types
            // share one.
            QCOMPARE(proxy_type::fromJson(proxy_type::toJson(type)), type);
            QCOMPARE(proxy_type::isGroup(type), type == ProxyType::selector || type == ProxyType::urltest);
        }
        // A number is refused, although null is accepted as unknown.
        QCOMPARE(errorOf([] { proxy_type::fromJson(Json(5)); }), QStringLiteral("proxy type is not text"));
    }

    void groups_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("result");
        // A group may lack all its keys: texts become empty, the type unknown and the list empty.
        // The next row shows that null is treated the same way.
        QTest::newRow("no keys") << QByteArray(
            "{}") << "SingboxOutboundGroup(tag: , type: ProxyType.unknown, selected: , items: [])";
        QTest::newRow("nulls")
            << QByteArray(R"({"tag":null,"type":null,"selected":null,"items":null})")
            << "SingboxOutboundGroup(tag: , type: ProxyType.unknown, selected: , items: [])";
        // The delay 120.9 is cut to 120, the item without a type becomes unknown, and the items
        // stay in the order given.
        QTest::newRow("full, order kept")
            << QByteArray(R"({"tag":"节点选择","type":"UrlTest","selected":"b","items":[
                   {"tag":"b","type":"vless","url-test-delay":120.9},{"tag":"a","url-test-delay":0}]})")
            << "SingboxOutboundGroup(tag: 节点选择, type: ProxyType.urltest, selected: b, items: "
               "[SingboxOutboundGroupItem(tag: b, type: ProxyType.vless, urlTestDelay: 120), "
               "SingboxOutboundGroupItem(tag: a, type: ProxyType.unknown, urlTestDelay: 0)])";
        // Items are stricter than groups: the delay must be there, and so must the tag in the next
        // row, while a group may leave its tag out.
        QTest::newRow("item without delay") << QByteArray(R"({"items":[{"tag":"a","type":"direct"}]})")
                                            << "error: [url-test-delay] is not a number";
        QTest::newRow("item without tag") << QByteArray(R"({"items":[{"type":"direct","url-test-delay":1}]})")
                                          << "error: [tag] is not text";
        QTest::newRow("item not an object")
            << QByteArray(R"({"items":["a"]})") << "error: an item is not an object";
        QTest::newRow("items not a list") << QByteArray(R"({"items":{}})") << "error: [items] is not a list";
        QTest::newRow("tag a number") << QByteArray(R"({"tag":1})") << "error: [tag] is not text";
        // This error comes from the proxy type's own parser, so it names no key.
        QTest::newRow("type a number") << QByteArray(R"({"type":1})") << "error: proxy type is not text";
    }
    void groups()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, result);
        QString actual;
        try {
            actual = SingboxOutboundGroup::fromJson(Json::parse(json.toStdString())).toString();
        } catch (const SingboxModelError& e) {
            actual = QStringLiteral("error: ") + QString::fromUtf8(e.what());
        }
        QCOMPARE(actual, result);
    }

    void groupsMessageFailsOnOneBadItem()
    {
        // The first group is fine, but the missing delay in the second one raises an error for the
        // whole list, so the caller never gets part of a message.
        QCOMPARE(errorOf([] {
                     SingboxOutboundGroup::listFromJson(parse(
                         R"([{"tag":"ok","items":[]},{"tag":"bad","items":[{"tag":"x","type":"direct"}]}])"));
                 }),
                 QStringLiteral("[url-test-delay] is not a number"));
        QCOMPARE(errorOf([] { SingboxOutboundGroup::listFromJson(parse("[1]")); }),
                 QStringLiteral("a group is not an object"));
    }

    void groupsWriteTheirKeysInOrder()
    {
        // The inner pair of braces is one item with tag, type and delay, and the outer pair is the
        // list that holds it.
        const SingboxOutboundGroup group(QStringLiteral("g"), ProxyType::selector, QStringLiteral("a"),
                                         {{QStringLiteral("a"), ProxyType::socks, 12}});
        QCOMPARE(
            QString::fromStdString(group.toJson().dump()),
            QStringLiteral(
                R"({"tag":"g","type":"selector","selected":"a","items":[{"tag":"a","type":"socks","url-test-delay":12}]})"));
        // Goes through JSON and back, so equality and hash must both cope with a group that was
        // read and not built by hand.
        QCOMPARE(SingboxOutboundGroup::fromJson(group.toJson()), group);
        QCOMPARE(SingboxOutboundGroup::fromJson(group.toJson()).hash(), group.hash());
    }

    void warpReplies_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("result");
        // The config object is written out again as compact text: the blanks around "peers" and
        // inside its list are gone, but the key order stays. The result lists the token before the
        // id, unlike the JSON.
        QTest::newRow("account") << QByteArray(
            R"({"account-id":"id","access-token":"tok","log":"done","config":{"private-key":"k", "peers" : [1, 2]}})")
                                 << R"(tok|id|done|{"private-key":"k","peers":[1,2]})";
        // Even the log is required. All faults give the same error text, so each bad object in
        // this table spoils just one field.
        QTest::newRow("no log") << QByteArray(R"({"account-id":"id","access-token":"tok","config":{}})")
                                << "invalid response";
        // The config has to be an object. JSON packed into a text is not unpacked.
        QTest::newRow("config as text")
            << QByteArray(R"({"account-id":"id","access-token":"tok","log":"","config":"{}"})")
            << "invalid response";
        QTest::newRow("no access token")
            << QByteArray(R"({"account-id":"id","log":"","config":{}})") << "invalid response";
        QTest::newRow("null account id")
            << QByteArray(R"({"account-id":null,"access-token":"t","log":"","config":{}})")
            << "invalid response";
        QTest::newRow("array") << QByteArray("[]") << "invalid response";
    }
    void warpReplies()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, result);
        QString actual;
        try {
            const WarpAccount account = warpFromJson(Json::parse(json.toStdString()));
            // The fields are joined in a fixed order, so one comparison covers all four and shows
            // any that were swapped.
            actual = QStringList{account.accessToken, account.accountId, account.log, account.wireguardConfig}
                         .join(u'|');
        } catch (const SingboxModelError& e) {
            actual = QString::fromUtf8(e.what());
        }
        QCOMPARE(actual, result);
    }
};

// The generated code included below needs the full class definition, so that include has to stay
// after the class.
QTEST_GUILESS_MAIN(SingboxModelsTest)
#include "singbox_models_test.moc"
