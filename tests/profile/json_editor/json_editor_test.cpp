/*
 * Drives the JSON editor model without a user interface: text goes in, rows are edited, renamed,
 * searched or deleted by path, and the tests check the resulting rows, document, rendered text and
 * change reports. Most tests build an Editor, which starts the model and records the reports it
 * sends. Rows are looked up by their path text, such as "[config, outbounds, 0]", because row
 * numbers shift as branches open and members move. Tests about pauses put a ScopedVirtualTime
 * before the editor and advance it by hand, since reports, search and parsing of typed text wait
 * 500 ms.
 */
#include "core/async/timer_source.h"
#include "core/utils/text_clipboard.h"
#include "features/profile/widget/json_editor/json_editor_document.h"
#include "features/profile/widget/json_editor/json_editor_model.h"
#include "features/profile/widget/json_editor/json_editor_templates.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using json_editor::Json;
using namespace std::chrono_literals;

// Compares the dumped texts rather than the values, so member order counts and 1 differs from 1.0,
// which a plain comparison of numbers would treat as equal. It is a macro because QCOMPARE returns
// from the function it stands in: inside a helper function a failure would leave the helper and
// let the test run on.
#define COMPARE_JSON(actual, expected)                                                                       \
    QCOMPARE(QString::fromStdString(Json(actual).dump()), QString::fromStdString(Json(expected).dump()))

namespace {

// Several tests count on the details here: the list item "tag" must not turn up in a search for
// keys, "zero" sits at index 3 of the security choices, and the fully expanded tree has 29 rows. A
// change to the fixture has to be carried over to those numbers.
const char* const outboundsFixture = R"({
  "log": {"level": "warn"},
  "outbounds": [
    {"type": "vless", "tag": "vless-out", "server": "1.2.3.4", "server_port": 443,
     "tls": {"enabled": true, "utls": {"enabled": true, "fingerprint": "chrome"}},
     "transport": {"type": "ws", "path": "/"}},
    {"type": "direct", "tag": "direct", "security": "zero"},
    {"type": "selector", "outbounds": ["vless-out", "tag", "direct"]}
  ],
  "route": {"final": "direct"}
})";

// The editor on text, as the details page opens it, with its row signals checked for consistency.
struct Editor
{
    // An entry of expanded is either one top-level key or a list of keys and indices leading
    // deeper, such as {"outbounds", 1}. The root is open in any case, so small documents without
    // "outbounds" still show their members. Clipboard and callback are set before start() so they
    // are in place from the first change on. The callback holds this, so an Editor has to stay
    // where it was built.
    explicit Editor(const QString& text, const QVariantList& expanded = {QStringLiteral("outbounds")})
    {
        model.setClipboard(clipboard);
        model.setChangeCallback([this](const Json& report) { reports.push_back(report); });
        model.start(text, expanded);
    }
    // Scans the visible rows from the top and gives -1 for a path that is absent or hidden under a
    // collapsed parent. The number holds until rows above it are inserted or removed, so look it
    // up again after such a change.
    int row(const QString& pathText) const
    {
        for (int r = 0; r < model.rowCount(); ++r) {
            if (model.rows()->index(r).data(JsonEditorModel::PathTextRole).toString() == pathText)
                return r;
        }
        return -1;
    }
    QVariant role(const QString& pathText, int role) const { return model.rowData(row(pathText), role); }
    QStringList visiblePaths() const
    {
        QStringList paths;
        for (int r = 0; r < model.rowCount(); ++r)
            paths << model.rows()->index(r).data(JsonEditorModel::PathTextRole).toString();
        return paths;
    }
    std::string doc() const { return model.document() ? model.document()->dump() : std::string("<none>"); }

    // Keeps the text in memory, so the tests neither read nor overwrite the desktop's clipboard.
    // The optional tells "nothing copied yet" from "an empty text was copied".
    struct Clipboard : TextClipboard
    {
        std::optional<QString> text() const override { return value; }
        void setText(const QString& t) override { value = t; }
        std::optional<QString> value;
    };
    // The order of these members matters. Clipboard and reports come before the model and so
    // outlive it, which keeps the callback's target valid while the model is destroyed.
    std::shared_ptr<Clipboard> clipboard = std::make_shared<Clipboard>();
    std::vector<Json> reports;
    JsonEditorModel model;
    // Built after the model and before the constructor's body runs, so it already watches the rows
    // that start() creates, and it goes away before the model does. In QtTest mode an inconsistent
    // row signal is reported as a failure of the running test.
    QAbstractItemModelTester tester{model.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest};
};

// The menu as one line: labels, "-" for dividers, entries by label.
QString menuLine(const QVariantList& entries)
{
    // Turns the nested entries into one string so that a failed comparison shows the whole menu at
    // once. Dividers next to each other stay visible: two in a row read "-|-".
    QStringList parts;
    for (const QVariant& e : entries) {
        const QVariantMap m = e.toMap();
        parts << (m[u"kind"_qs].toString() == u"divider" ? u"-"_qs : m[u"label"_qs].toString());
    }
    return parts.join(u'|');
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills a table first, and the
// slot of the same name then runs once per table row. The names and types given to QFETCH have to
// match the columns added there.
class JsonEditorTest : public QObject
{
    Q_OBJECT

private slots:
    // When a member's value is an object or a list, its opening bracket is preceded by one blank
    // plus the indentation of its line: three blanks at depth one ("a":   {) and five at depth two
    // ("b":     {). Scalars get a single blank, and brackets that are list items get the
    // indentation alone.
    void rendering_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("rendered");
        QTest::newRow("example") << R"({"outbounds": [{"type": "vless", "server_port": 1080}]})"
                                 << "{\n  \"outbounds\":   [\n    {\n      \"type\": \"vless\",\n"
                                    "      \"server_port\": 1080\n    }\n  ]\n}";
        QTest::newRow("list of scalars") << R"({"a":[1,"x",null]})"
                                         << "{\n  \"a\":   [\n    1,\n    \"x\",\n    null\n  ]\n}";
        QTest::newRow("nested object")
            << R"({"a":{"b":{"c":true}},"d":false})"
            << "{\n  \"a\":   {\n    \"b\":     {\n      \"c\": true\n    }\n  },\n"
               "  \"d\": false\n}";
        // An empty object or list still takes two lines, the closing bracket on its own.
        QTest::newRow("empty object") << "{}"
                                      << "{\n}";
        QTest::newRow("empty list") << "[]"
                                    << "[\n]";
        QTest::newRow("empty list member") << R"({"a":[]})"
                                           << "{\n  \"a\":   [\n  ]\n}";
        // Numbers keep their kind: 1.0 does not shrink to 1, and 1e300 comes out as 1e+300, the
        // form the dump uses.
        QTest::newRow("floating point") << R"({"a":1.0,"b":1e300})"
                                        << "{\n  \"a\": 1.0,\n  \"b\": 1e+300\n}";
        QTest::newRow("list of lists") << "[[1],{}]"
                                       << "[\n  [\n    1\n  ],\n  {\n  }\n]";
    }
    void rendering()
    {
        QFETCH(QString, json);
        QFETCH(QString, rendered);
        Editor e(json);
        e.model.setEditorView(u"text"_qs);
        QCOMPARE(e.model.text(), rendered);
        // The unusual spacing must not change the content, so the rendered text is parsed back and
        // compared with the source, order of members included.
        COMPARE_JSON(Json::parse(e.model.text().toStdString()), Json::parse(json.toStdString()));
    }

    void renderedTextsParseBack()
    {
        // Keys and values hold quotes, backslashes, a line break, a tab and letters beyond ASCII,
        // so a missing escape in either place makes the parse fail or changes the result. "plain"
        // holds a list of two strings, because neither element is itself a pair.
        const Json doc = {{"quote\"d \\ ключ", "va\"l\\ue — ñandú\n\ttab"}, {"plain", {"é", "\""}}};
        const std::string text = json_editor::stringifyData(doc);
        COMPARE_JSON(Json::parse(text), doc);
    }

    // The clipboard gets another layout than the text view: one blank per level, no padding before
    // brackets, and an empty object as {} on one line.
    void copyIndentsByOneBlank()
    {
        Editor e(R"({"a":[1,{"b":null}],"c":{}})");
        e.model.copy();
        QCOMPARE(e.clipboard->value.value_or(QString()),
                 u"{\n \"a\": [\n  1,\n  {\n   \"b\": null\n  }\n ],\n \"c\": {}\n}"_qs);
    }

    // An object's summary is its type followed by its tag in brackets. Without a tag, the first 20
    // characters of a quoteless rendering stand in: "{type: direct, serve" is exactly 20 long. A
    // shorter rendering, such as "{a: [1, 2]}", appears whole and still gets the dots, and a
    // missing type leaves just the blank after the brace.
    void summaries_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("summary");
        QTest::newRow("type and tag") << R"({"type":"vless","tag":"vless-out","uuid":"x"})"
                                      << "{vless [vless-out]}";
        QTest::newRow("no tag: the first 20 characters") << R"({"type":"direct","server":"example.org"})"
                                                         << "{direct [{type: direct, serve...]}";
        QTest::newRow("neither") << R"({"a":[1,2]})"
                                 << "{ [{a: [1, 2]}...]}";
    }
    void summaries()
    {
        QFETCH(QString, json);
        QFETCH(QString, summary);
        Editor e(u"{\"o\":"_qs + json + u"}"_qs);
        QCOMPARE(e.role(u"[config, o]"_qs, JsonEditorModel::SummaryRole).toString(), summary);
        // Opening the object empties its summary, since its members now show in rows of their own.
        e.model.toggle(e.row(u"[config, o]"_qs));
        QCOMPARE(e.role(u"[config, o]"_qs, JsonEditorModel::SummaryRole).toString(), QString());
    }

    // Typed text is trimmed and stored as a number if all of it reads as one, otherwise as a text.
    // 0x10 becomes 16, 1e3 becomes the floating point 1000.0, and an integer too large for 64 bits
    // becomes 1e+20. NaN and Infinity stay texts because JSON has no such numbers.
    void valueFieldStoresNumbersOrTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("integer") << "443"
                                 << "443";
        QTest::newRow("blanks and sign") << " -7 "
                                         << "-7";
        QTest::newRow("hexadecimal") << "0x10"
                                     << "16";
        QTest::newRow("fraction") << "1.5"
                                  << "1.5";
        QTest::newRow("exponent") << "1e3"
                                  << "1000.0";
        QTest::newRow("huge integer") << "99999999999999999999"
                                      << "1e+20";
        QTest::newRow("NaN") << "NaN"
                             << "\"NaN\"";
        QTest::newRow("Infinity") << "Infinity"
                                  << "\"Infinity\"";
        QTest::newRow("digits then letters") << "12abc"
                                             << "\"12abc\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
        QTest::newRow("trimmed text") << "  hi "
                                      << "\"hi\"";
    }
    void valueFieldStoresNumbersOrTexts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Editor e(R"({"v":"before"})");
        e.model.commitValue(e.row(u"[config, v]"_qs), typed);
        QCOMPARE(QString::fromStdString(e.model.document()->at("v").dump()), stored);
    }

    // These are values whose displayed text, read again by the rule for typed input, could come
    // back as another type: "8080" would turn into the number 8080, and null into a text.
    void untouchedValueKeepsItsType_data()
    {
        QTest::addColumn<QString>("json");
        QTest::newRow("text of digits") << R"({"v":"8080"})";
        QTest::newRow("null") << R"({"v":null})";
        QTest::newRow("floating one") << R"({"v":1.0})";
        QTest::newRow("empty text") << R"({"v":""})";
    }
    void untouchedValueKeepsItsType()
    {
        QFETCH(QString, json);
        ScopedVirtualTime time;
        Editor e(json);
        const int row = e.row(u"[config, v]"_qs);
        // Commits the very text the field shows, as happens when a field is entered and left
        // without typing. The model has to notice that nothing changed instead of parsing the text
        // anew.
        e.model.commitValue(row, e.model.rowData(row, JsonEditorModel::ValueTextRole).toString());
        // One second is well past the 500 ms pause, so a report wrongly scheduled by the commit
        // would have arrived by now.
        time.timers.advance(1s);
        QCOMPARE(e.doc(), Json::parse(json.toStdString()).dump());
        QVERIFY(e.reports.empty());
    }

    void choices()
    {
        // Giving the path {"outbounds", 1} alone is enough to make the members of that item
        // visible. The explicit QVariant makes the whole path one entry of the list.
        Editor e(outboundsFixture, {QVariant(QVariantList{u"outbounds"_qs, 1})});
        const QString security = u"[config, outbounds, 1, security]"_qs;
        QCOMPARE(e.role(security, JsonEditorModel::ChoicesRole).toStringList().at(3), u"zero"_qs);
        QCOMPARE(e.role(security, JsonEditorModel::ChoiceIndexRole).toInt(), 3);
        QCOMPARE(e.role(security, JsonEditorModel::ChoiceHintRole).toString(), u"Select .security"_qs);
        e.model.choose(e.row(security), u"chacha20"_qs);
        // A value that is not among the choices gives index -1 rather than keeping the former 3.
        QCOMPARE(e.role(security, JsonEditorModel::ChoiceIndexRole).toInt(), -1);

        // A choice replaces a number by the chosen text.
        e.model.commitValue(e.row(security), u"5"_qs);
        COMPARE_JSON(e.model.document()->at("outbounds")[1]["security"], Json(5));
        e.model.choose(e.row(security), u"auto"_qs);
        COMPARE_JSON(e.model.document()->at("outbounds")[1]["security"], Json("auto"));
        QCOMPARE(e.role(u"[config, outbounds, 1, type]"_qs, JsonEditorModel::ChoiceHintRole).toString(),
                 u"Select .type"_qs);
        QVERIFY(e.role(u"[config, log, level]"_qs, JsonEditorModel::ChoicesRole).toStringList().isEmpty());
    }

    void booleanCheckbox()
    {
        Editor e(R"({"b":false})");
        // The checkbox stores a real boolean: the dump shows true without quotes, and the row
        // reports the new state straight away.
        e.model.setBool(e.row(u"[config, b]"_qs), true);
        QCOMPARE(e.doc(), std::string(R"({"b":true})"));
        QCOMPARE(e.role(u"[config, b]"_qs, JsonEditorModel::BoolValueRole).toBool(), true);
    }

    void renamingKeys()
    {
        ScopedVirtualTime time;
        Editor e(outboundsFixture, {QVariant(QVariantList{u"outbounds"_qs, 0})});
        const int type = e.row(u"[config, outbounds, 0, type]"_qs);
        // The blanks around the typed key are trimmed. A renamed member moves to the end of its
        // object, so "tag" becomes the first key and "kind" the last.
        e.model.commitKey(type, u" kind "_qs);
        const Json& first = e.model.document()->at("outbounds")[0];
        QCOMPARE(first.items().begin().key(), std::string("tag"));
        QCOMPARE(std::prev(first.end()).key(), std::string("kind"));
        COMPARE_JSON(first["kind"], Json("vless"));
        // The row moved with the member: the rows still follow the document's order.
        const int kind = e.row(u"[config, outbounds, 0, kind]"_qs);
        // The row directly after transport is right only because transport is collapsed here; an
        // expanded one would have its own members in between.
        QCOMPARE(kind, e.row(u"[config, outbounds, 0, transport]"_qs) + 1);
        // The pause is exactly 500 ms, so this step delivers the report of the rename. From here
        // on the count of 1 is the baseline for the attempts below that must not report.
        time.timers.advance(500ms);
        QCOMPARE(e.reports.size(), std::size_t(1));

        // Onto an existing key: refused, nothing moves or is reported.
        const std::string before = e.doc();
        e.model.commitKey(e.row(u"[config, outbounds, 0, tag]"_qs), u"server"_qs);
        QCOMPARE(e.model.message(), u"Key \"server\" already exists"_qs);
        QCOMPARE(e.doc(), before);
        // Unchanged: stays in place.
        e.model.commitKey(e.row(u"[config, outbounds, 0, tag]"_qs), u"tag"_qs);
        QCOMPARE(e.doc(), before);
        // The root's key is not part of the document; list indices are not keys.
        e.model.commitKey(0, u"other"_qs);
        e.model.commitKey(e.row(u"[config, outbounds, 0]"_qs), u"x"_qs);
        QCOMPARE(e.doc(), before);
        // Covers the refused, the unchanged and the ignored renames together: had one of them
        // scheduled a report, the count would now be 2.
        time.timers.advance(1s);
        QCOMPARE(e.reports.size(), std::size_t(1));

        // Digits typed as a key stay a text key.
        e.model.commitKey(e.row(u"[config, outbounds, 0, tag]"_qs), u"443"_qs);
        QVERIFY(e.model.document()->at("outbounds")[0].contains("443"));
        // The message about the existing key must not linger once a rename has gone through.
        QCOMPARE(e.model.message(), QString());
    }

    void renameKeepsExpansions()
    {
        // Opens "a", "b" and the nested "a", "x". Expansion has to follow the members when they
        // move, instead of staying with a row number or an old path.
        Editor e(R"({"a":{"x":{"y":1}},"b":{"z":2},"c":3})",
                 {u"a"_qs, u"b"_qs, QVariantList{u"a"_qs, u"x"_qs}});
        e.model.commitKey(e.row(u"[config, c]"_qs), u"d"_qs);
        QVERIFY(e.role(u"[config, a]"_qs, JsonEditorModel::ExpandedRole).toBool());
        QVERIFY(e.role(u"[config, b]"_qs, JsonEditorModel::ExpandedRole).toBool());
        // The renamed object keeps its own expansion and its children's.
        e.model.commitKey(e.row(u"[config, a]"_qs), u"e"_qs);
        // After the two renames the order is b, d, e. "e" is the former "a" and brings its open
        // child "x" along, so "y" is visible as well.
        QCOMPARE(e.visiblePaths(),
                 QStringList({u"[config]"_qs, u"[config, b]"_qs, u"[config, b, z]"_qs, u"[config, d]"_qs,
                              u"[config, e]"_qs, u"[config, e, x]"_qs, u"[config, e, x, y]"_qs}));
    }

    // A menu is built of sections separated by dividers, and the dividers remain when a section is
    // empty, hence runs such as "-|-". Which snippets appear depends on the path: the outbounds
    // list offers whole outbounds, an outbound offers its parts, and objects or lists without
    // snippets of their own offer just the primitives. The root and the outbounds list have no
    // Delete entry.
    void menus_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("menu");
        const QString primitives = u"String|Number|Boolean|object|List"_qs;
        QTest::newRow("root") << "[config]"
                              << "-";
        QTest::newRow("outbound")
            << "[config, outbounds, 0]"
            << u"Insert|-|-|multiplex|reality|tls|websocket|grpc|quic|http|httpupgrade|-|"_qs + primitives
                + u"|-|Delete"_qs;
        QTest::newRow("tls") << "[config, outbounds, 0, tls]"
                             << u"Insert|-|fragment|utls|-|-|"_qs + primitives + u"|-|Delete"_qs;
        QTest::newRow("transport") << "[config, outbounds, 0, transport]"
                                   << u"Insert|browser user-agent|-|-|-|"_qs + primitives + u"|-|Delete"_qs;
        QTest::newRow("outbounds list")
            << "[config, outbounds]"
            << "Append|xray|warp|vless|vmess|trojan|hysteria|hysteria2|shadowsocks|socks|http|wireguard|tuic|"
               "ssh|-|-";
        QTest::newRow("other list") << "[config, outbounds, 2, outbounds]"
                                    << u"Append|"_qs + primitives + u"|-|Delete"_qs;
        QTest::newRow("other object")
            << "[config, log]" << u"Insert|-|-|-|"_qs + primitives + u"|-|Delete"_qs;
        QTest::newRow("scalar") << "[config, outbounds, 0, server]"
                                << "-|Delete";
    }
    void menus()
    {
        QFETCH(QString, path);
        QFETCH(QString, menu);
        Editor e(outboundsFixture);
        // The paths in the table lie at various depths, and a menu is asked for by row, so the
        // whole tree has to be open first.
        e.model.expandAll();
        const QVariantList entries = e.model.menuEntries(e.row(path));
        QCOMPARE(menuLine(entries), menu);
        // The label is what the user sees, the value is what select() takes, and the two differ. A
        // snippet's value is the path without list indices, three underscores and the snippet's
        // name: an outbound at index 0 gives "config.outbounds___reality".
        for (const QVariant& entry : entries) {
            const QVariantMap m = entry.toMap();
            if (m[u"label"_qs].toString() == u"reality")
                QCOMPARE(m[u"value"_qs].toString(), u"config.outbounds___reality"_qs);
            if (m[u"label"_qs].toString() == u"Number")
                QCOMPARE(m[u"value"_qs].toString(), u"num"_qs);
        }
    }

    void primitivesInsert_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("inserted");
        QTest::newRow("string") << "string"
                                << "\"\"";
        QTest::newRow("num") << "num"
                             << "0";
        QTest::newRow("bool") << "bool"
                              << "false";
        QTest::newRow("map") << "map"
                             << "{}";
        QTest::newRow("list") << "list"
                              << "[]";
    }
    void primitivesInsert()
    {
        QFETCH(QString, value);
        QFETCH(QString, inserted);
        Editor e(R"({"o":{"k":1},"l":[true]})");
        // Inserting into an object needs a key, so the member is created as "new_key_added". "o"
        // was collapsed, and select() opens it, otherwise the row looked up below would not exist.
        e.model.select(e.row(u"[config, o]"_qs), value);
        QCOMPARE(QString::fromStdString(e.model.document()->at("o").at("new_key_added").dump()), inserted);
        // The new member shows, its key field ready for typing.
        QVERIFY(e.role(u"[config, o, new_key_added]"_qs, JsonEditorModel::StartsEditingRole).toBool());
        // The row of "l" is looked up only now, since opening "o" has pushed it down. In a list
        // the value goes to the end and needs no key: after the one existing item it gets index 1.
        e.model.select(e.row(u"[config, l]"_qs), value);
        QCOMPARE(QString::fromStdString(e.model.document()->at("l").back().dump()), inserted);
        QVERIFY(e.row(u"[config, l, 1]"_qs) > 0);
        // Leaving the new key's empty field keeps it; a typed key replaces it.
        const int row = e.row(u"[config, o, new_key_added]"_qs);
        e.model.commitKey(row, QString());
        QVERIFY(e.model.document()->at("o").contains("new_key_added"));
        // The same row number can be used again because the empty commit moved nothing.
        e.model.commitKey(row, u"name"_qs);
        QVERIFY(e.model.document()->at("o").contains("name"));
    }

    void deleting()
    {
        // Opens the list and its third item. The spy starts after the initial load, so it counts
        // resets caused by the deletions and not the one a start may need.
        Editor e(R"({"l":[{"a":1},{"b":2},{"c":3}],"k":1})", {u"l"_qs, QVariantList{u"l"_qs, 2}});
        QSignalSpy resets(e.model.rows(), &QAbstractItemModel::modelReset);
        e.model.select(e.row(u"[config, l, 0]"_qs), u"delete"_qs);
        QCOMPARE(e.doc(), std::string(R"({"l":[{"b":2},{"c":3}],"k":1})"));
        // The later items move up and keep their own expansion.
        QCOMPARE(e.visiblePaths(),
                 QStringList({u"[config]"_qs, u"[config, l]"_qs, u"[config, l, 0]"_qs, u"[config, l, 1]"_qs,
                              u"[config, l, 1, c]"_qs, u"[config, k]"_qs}));
        // Unlike an object, an open list keeps its summary, the number of its items, which must be
        // updated by the deletion.
        QCOMPARE(e.role(u"[config, l]"_qs, JsonEditorModel::SummaryRole).toString(), u"[2]"_qs);
        e.model.select(e.row(u"[config, k]"_qs), u"delete"_qs);
        QCOMPARE(e.doc(), std::string(R"({"l":[{"b":2},{"c":3}]})"));
        // Row 0 is the root, which cannot be deleted: the document stays as it was.
        e.model.select(0, u"delete"_qs);
        QCOMPARE(e.doc(), std::string(R"({"l":[{"b":2},{"c":3}]})"));
        // The rows were removed one range at a time. A full reset would make a view lose its
        // scroll position and the field being edited.
        QCOMPARE(resets.count(), 0);
    }

    void templatesAppendFreshCopies()
    {
        Editor e(R"({"outbounds":[]})");
        // The row can be kept for all four calls, because the new items are inserted below the
        // list's own row.
        const int list = e.row(u"[config, outbounds]"_qs);
        e.model.select(list, u"ssh"_qs);
        e.model.select(list, u"wireguard"_qs);
        e.model.select(list, u"vless"_qs);
        e.model.select(list, u"vless"_qs);
        // Fetched after the last select(), since the reference points into the document that those
        // calls change.
        const Json& outbounds = e.model.document()->at("outbounds");
        QCOMPARE(outbounds.size(), std::size_t(4));
        COMPARE_JSON(outbounds[0]["server_port"], Json(22));
        COMPARE_JSON(outbounds[1]["local_address"], Json::parse(R"(["10.0.0.2/32"])"));
        COMPARE_JSON(outbounds[1]["reserved"], Json::parse("[0,0,0]"));
        // Two copies of one template share the fixed parts such as the tag, while the uuid is
        // generated anew for each copy, as the last check of the three shows.
        COMPARE_JSON(outbounds[2]["tag"], outbounds[3]["tag"]);
        const QRegularExpression uuid(u"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"_qs);
        const QString first = QString::fromStdString(outbounds[2]["uuid"].get<std::string>());
        QVERIFY2(uuid.match(first).hasMatch(), qPrintable(first));
        QVERIFY(outbounds[2]["uuid"] != outbounds[3]["uuid"]);

        // Editing one copy changes neither the other nor the table.
        e.model.commitValue(e.row(u"[config, outbounds, 2, tag]"_qs), u"mine"_qs);
        COMPARE_JSON(e.model.document()->at("outbounds")[3]["tag"], Json("vless-out"));
        COMPARE_JSON(json_editor::JsonEditorTemplates::instance().outboundTemplate(u"vless"_qs)->at("tag"),
                     Json("vless-out"));
        // The list was collapsed: appending showed it.
        QVERIFY(e.role(u"[config, outbounds]"_qs, JsonEditorModel::ExpandedRole).toBool());
    }

    // Each row names a template, a JSON pointer to the generated member and the pattern it must
    // match. In base64, 22 characters with two padding signs encode 16 bytes, and 43 with one
    // encode 32 bytes. The uuid for tuic is in upper case, the one for vmess in lower case.
    void credentialsAreGeneratedInShape_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("pointer");
        QTest::addColumn<QString>("shape");
        QTest::newRow("vmess uuid") << "vmess"
                                    << "/uuid"
                                    << "^[0-9a-f-]{36}$";
        QTest::newRow("trojan") << "trojan"
                                << "/password"
                                << "^[A-Za-z0-9+/]{22}==$";
        QTest::newRow("shadowsocks") << "shadowsocks"
                                     << "/password"
                                     << "^[A-Za-z0-9+/]{22}==$";
        QTest::newRow("hysteria obfs") << "hysteria"
                                       << "/obfs"
                                       << "^[a-z]{8}$";
        QTest::newRow("hysteria auth") << "hysteria"
                                       << "/auth_str"
                                       << "^[A-Za-z]{8}$";
        QTest::newRow("hysteria2 obfs") << "hysteria2"
                                        << "/obfs/password"
                                        << "^[A-Za-z]{14}$";
        QTest::newRow("hysteria2") << "hysteria2"
                                   << "/password"
                                   << "^[A-Za-z]{18}$";
        QTest::newRow("wireguard private") << "wireguard"
                                           << "/private_key"
                                           << "^[A-Za-z0-9+/]{43}=$";
        QTest::newRow("wireguard peer") << "wireguard"
                                        << "/peer_public_key"
                                        << "^[A-Za-z0-9+/]{43}=$";
        QTest::newRow("wireguard psk") << "wireguard"
                                       << "/pre_shared_key"
                                       << "^[A-Za-z0-9+/]{43}=$";
        QTest::newRow("tuic uuid") << "tuic"
                                   << "/uuid"
                                   << "^[0-9A-F-]{36}$";
        QTest::newRow("tuic") << "tuic"
                              << "/password"
                              << "^[a-z]{5}$";
        QTest::newRow("ssh") << "ssh"
                             << "/password"
                             << "^[a-z]{5}$";
    }
    void credentialsAreGeneratedInShape()
    {
        QFETCH(QString, name);
        QFETCH(QString, pointer);
        QFETCH(QString, shape);
        const auto& t = json_editor::JsonEditorTemplates::instance();
        const Json::json_pointer at(pointer.toStdString());
        // The text is copied out within the statement, so nothing here holds on to what
        // outboundTemplate() returned.
        const auto a = QString::fromStdString(t.outboundTemplate(name)->at(at).get<std::string>());
        const auto b = QString::fromStdString(t.outboundTemplate(name)->at(at).get<std::string>());
        QVERIFY2(QRegularExpression(shape).match(a).hasMatch(), qPrintable(a));
        // Two calls have to give different values. The shortest shape has five lower-case letters,
        // 26^5 or about 11.9 million possibilities, so with evenly drawn letters a chance match is
        // very rare.
        QVERIFY(a != b);
    }

    void resourceShipsNoSampleCredentials()
    {
        QFile file(u":/Zindle/features/profile/widget/json_editor/json_editor_templates.json"_qs);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Searches the raw bytes of the resource instead of the parsed table, so a listed sample
        // is found in whichever member it stands. On a failure the message names the sample.
        const QByteArray text = file.readAll();
        for (const char* sample :
             {"3c9e71a4-5d28-4f06-9b1e-c4a87d2e50f3", "Qm3vTz9KpLw2XrYc7HnD4g==", "fernwick", "tulipbox",
              "tin_can_0rbit7", "brisk_owl_lanterns", "kR2wQ8vNx4LmT7pZc1YhB6sJd9FgE3uAo5XiW0eKqVw=",
              "Ub4Xe9Wq1NzK7cLp3RvT8mHs2GjY6fDa0iOw5BnQxEl=", "Hn7Pq2Lx9VcT4mRb8KsW1yZg6JdF3aUe0oNi5QtYrMk=",
              "7B4E2A90-1C3F-4E85-9B6A-F0B2C7D41F58", "tarns", "ouzel"})
            QVERIFY2(!text.contains(sample), sample);
        const auto names = json_editor::JsonEditorTemplates::instance().templateNames();
        // Thirteen is also the number of entries the outbounds list offers in its menu; a new
        // template changes both places.
        QCOMPARE(names.size(), 13);
    }

    void snippetsReplaceWholeMembers()
    {
        Editor e(outboundsFixture,
                 {QVariantList{u"outbounds"_qs, 0}, QVariantList{u"outbounds"_qs, 0, u"tls"_qs}});
        const int outbound = e.row(u"[config, outbounds, 0]"_qs);
        e.model.select(outbound, u"config.outbounds___reality"_qs);
        const Json& tls = e.model.document()->at("outbounds")[0]["tls"];
        // tls is a const reference, and reading a missing key through a const Json is not allowed.
        // If the snippet had not been inserted, this lookup would be invalid rather than yield
        // null.
        COMPARE_JSON(tls["reality"]["enabled"], Json(true));
        QVERIFY(!tls["utls"].contains("x"));
        // The old object had two members, enabled and utls; the count of six belongs to the
        // snippet that took its place.
        QCOMPARE(tls.size(), std::size_t(6));
        // Kept its place among the members, and its rows are those of the new object.
        QCOMPARE(e.model.document()->at("outbounds")[0].items().begin().key(), std::string("type"));
        QVERIFY(e.row(u"[config, outbounds, 0, tls, reality]"_qs) > 0);
        // The rows under tls were open before the replacement and must now list the new members in
        // their order, with server_name right behind enabled.
        QCOMPARE(e.row(u"[config, outbounds, 0, tls, server_name]"_qs),
                 e.row(u"[config, outbounds, 0, tls, enabled]"_qs) + 1);
        e.model.select(e.row(u"[config, outbounds, 0, transport]"_qs),
                       u"config.outbounds.transport___browser user-agent"_qs);
        QVERIFY(e.model.document()->at("outbounds")[0]["transport"].contains("header"));
    }

    void search()
    {
        ScopedVirtualTime time;
        Editor e(outboundsFixture, {});
        QSignalSpy scrolls(&e.model, &JsonEditorModel::scrollRequested);
        // The upper-case text checks that case is ignored. Until the pause is over the count stays
        // at -1, which means no search has been made and differs from 0, a search without a match.
        e.model.setSearchText(u"TAG"_qs);
        QCOMPARE(e.model.resultCount(), -1);
        time.timers.advance(500ms);
        // The two "tag" members; the list item "tag" is not searched.
        QCOMPARE(e.model.resultPaths(),
                 QStringList({u"[config, outbounds, 0, tag]"_qs, u"[config, outbounds, 1, tag]"_qs}));
        QCOMPARE(e.model.resultCountText(), u"2 results"_qs);
        QCOMPARE(e.model.currentResult(), 0);
        // The ancestors of the first result were expanded, and the tree scrolled to it.
        QCOMPARE(scrolls.count(), 1);
        const int first = e.row(u"[config, outbounds, 0, tag]"_qs);
        QCOMPARE(scrolls.last().at(0).toInt(), first);
        // Counted from 0: the root, log, outbounds, item 0, its type, then its tag. log stays
        // collapsed because no result lies in it.
        QCOMPARE(first, 5);
        // Rows are 30 high. The offset is the lower edge of the row, 6 * 30 = 180, less 90, which
        // leaves some context above it.
        QCOMPARE(e.model.offsetForRow(first, 0), qreal(6 * 30 - 90));
        QVERIFY(e.role(u"[config, outbounds, 0, tag]"_qs, JsonEditorModel::HighlightRole).toBool());
        QVERIFY(!e.role(u"[config, outbounds, 0, type]"_qs, JsonEditorModel::HighlightRole).toBool());

        e.model.next();
        QCOMPARE(e.model.currentResult(), 1);
        const int second = e.row(u"[config, outbounds, 1, tag]"_qs);
        QCOMPARE(scrolls.last().at(0).toInt(), second);
        QVERIFY(e.role(u"[config, outbounds, 1, tag]"_qs, JsonEditorModel::HighlightRole).toBool());
        // Moving past the last result wraps to the first, and stepping back from the first wraps
        // to the last. With two results, two steps back from 1 go over 0 and end at 1 again.
        e.model.next();
        QCOMPARE(e.model.currentResult(), 0);
        e.model.previous();
        QCOMPARE(e.model.currentResult(), 1);
        e.model.previous();
        e.model.previous();
        QCOMPARE(e.model.currentResult(), 1);

        // A text value matches too; the count reads the same for one match.
        e.model.setSearchText(u"warn"_qs);
        time.timers.advance(500ms);
        QCOMPARE(e.model.resultCountText(), u"1 results"_qs);
        QCOMPARE(e.model.matchedKeys(), QStringList{u"level"_qs});

        // Only a list scalar holds this text: nothing found; Next and Previous do nothing.
        e.model.setSearchText(u"nothing-here"_qs);
        time.timers.advance(500ms);
        QCOMPARE(e.model.resultCountText(), u"0 results"_qs);
        // Remembers the count so that the check below shows that stepping through an empty result
        // list requests no scrolling.
        const int scrolled = int(scrolls.count());
        e.model.next();
        e.model.previous();
        QCOMPARE(e.model.currentResult(), -1);
        QCOMPARE(scrolls.count(), scrolled);

        e.model.setSearchText(QString());
        time.timers.advance(500ms);
        // Clearing the field ends the search altogether: no text and a count of -1, instead of "0
        // results", and the highlights go.
        QCOMPARE(e.model.resultCountText(), QString());
        QCOMPARE(e.model.resultCount(), -1);
        QVERIFY(!e.role(u"[config, outbounds, 1, tag]"_qs, JsonEditorModel::HighlightRole).toBool());
    }

    void searchSkipsListScalars()
    {
        ScopedVirtualTime time;
        Editor e(R"({"l":["needle",{"k":"needle"}],"needle":[1]})");
        e.model.setSearchText(u"needle"_qs);
        time.timers.advance(500ms);
        // The plain "needle" in the list is skipped. The object after it matches by the value of
        // "k", and the last member by its key although its value is a list. Results come in
        // document order.
        QCOMPARE(e.model.resultPaths(), QStringList({u"[config, l, 1, k]"_qs, u"[config, needle]"_qs}));
    }

    void highlightsFollowKeyTexts()
    {
        ScopedVirtualTime time;
        // The key "0" stands at the root, in the list's object and in "m", which makes three
        // results. The list's first item is not a result, but its index reads "0" like the matched
        // keys, so its row is highlighted too.
        Editor e(R"({"0":"a","l":[{"0":1}],"m":{"0":2}})", {u"l"_qs, u"m"_qs});
        e.model.setSearchText(u"0"_qs);
        time.timers.advance(500ms);
        QCOMPARE(e.model.resultCount(), 3);
        // Every key "0", wherever it stands, and the list index 0; values never.
        for (const QString& path : {u"[config, 0]"_qs, u"[config, l, 0]"_qs, u"[config, m, 0]"_qs})
            QVERIFY2(e.role(path, JsonEditorModel::HighlightRole).toBool(), qPrintable(path));
        QVERIFY(!e.role(u"[config, l]"_qs, JsonEditorModel::HighlightRole).toBool());
    }

    // The offset is (row + 1) * 30 - 90, kept between 0 and the total height less the viewport.
    // Row 1 gives -30 and becomes 0, and row 10 gives 240. Row 19 gives 510, but 20 rows of 30
    // less a viewport of 300 allow at most 300.
    void offsets_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<qreal>("viewport");
        QTest::addColumn<qreal>("offset");
        QTest::newRow("near the top clamps to 0") << 1 << 100.0 << 0.0;
        QTest::newRow("middle") << 10 << 100.0 << 240.0;
        QTest::newRow("near the end clamps to the bottom") << 19 << 300.0 << 300.0;
    }
    void offsets()
    {
        QFETCH(int, row);
        QFETCH(qreal, viewport);
        QFETCH(qreal, offset);
        Editor e(R"({"l":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18]})", {u"l"_qs});
        // The root, the list and its 18 items, the total of 600 in height that the table's numbers
        // rest on.
        QCOMPARE(e.model.rowCount(), 20);
        QCOMPARE(e.model.offsetForRow(row, viewport), offset);
    }

    void expandAndCollapseAll()
    {
        Editor e(outboundsFixture);
        // The nested path is listed before the root that contains it.
        QCOMPARE(e.model.expandedPaths(), QStringList({u"[config, outbounds]"_qs, u"[config]"_qs}));
        e.model.expandAll();
        QCOMPARE(e.model.rowCount(), 29);
        QVERIFY(e.model.expandedPaths().contains(u"[config, outbounds, 0, tls, utls]"_qs));
        e.model.collapseAll();
        QCOMPARE(e.visiblePaths(), QStringList{u"[config]"_qs});
        QVERIFY(e.model.expandedPaths().isEmpty());
        // Opening the root again shows it with log, outbounds and route. The list under it stays
        // closed, so collapsing all had cleared the nested expansions too.
        e.model.toggle(0);
        QCOMPARE(e.model.rowCount(), 4);
    }

    void largeListChangesOnlyTouchedRows()
    {
        Json doc = {{"outbounds", Json::array()}};
        for (int i = 0; i < 10000; ++i)
            doc["outbounds"].push_back({{"type", "direct"}, {"tag", "n" + std::to_string(i)}});
        Editor e(QString::fromStdString(doc.dump()));
        QSignalSpy resets(e.model.rows(), &QAbstractItemModel::modelReset);
        QSignalSpy inserted(e.model.rows(), &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(e.model.rows(), &QAbstractItemModel::rowsRemoved);
        // The root, the list and 10000 collapsed items.
        QCOMPARE(e.model.rowCount(), 10002);
        e.model.toggle(e.row(u"[config, outbounds, 5000]"_qs));
        // The signal carries the parent, the first and the last row, so last - first + 1 is the
        // number inserted: the item's type and tag.
        QCOMPARE(inserted.last().at(2).toInt() - inserted.last().at(1).toInt() + 1, 2);
        e.model.select(e.row(u"[config, outbounds, 10]"_qs), u"delete"_qs);
        QCOMPARE(removed.last().at(2).toInt() - removed.last().at(1).toInt() + 1, 1);
        // The open item 5000 became 4999 when item 10 was deleted. Its expansion went with it, and
        // its displayed key is the new index.
        QCOMPARE(e.role(u"[config, outbounds, 4999]"_qs, JsonEditorModel::ExpandedRole).toBool(), true);
        QCOMPARE(e.role(u"[config, outbounds, 4999]"_qs, JsonEditorModel::KeyRole).toString(), u"4999"_qs);
        e.model.select(e.row(u"[config, outbounds]"_qs), u"socks"_qs);
        // 10002 at the start, plus 2 for the opened item, minus 1 deleted, plus 1 for the appended
        // item, which arrives collapsed.
        QCOMPARE(e.model.rowCount(), 10002 + 2);
        QCOMPARE(resets.count(), 0);
    }

    void reportsAreDebouncedDeepCopies()
    {
        ScopedVirtualTime time;
        Editor e(R"({"a":1,"b":"x"})");
        QSignalSpy texts(&e.model, &JsonEditorModel::changeReported);
        // The edits fall at 0, 200 and 400 ms, and each restarts the pause, so the report is due
        // at 900 ms. At 899 ms there is nothing yet, and one millisecond later a single report
        // holds the last state of both members.
        e.model.commitValue(e.row(u"[config, a]"_qs), u"2"_qs);
        time.timers.advance(200ms);
        e.model.commitValue(e.row(u"[config, a]"_qs), u"3"_qs);
        time.timers.advance(200ms);
        e.model.commitValue(e.row(u"[config, b]"_qs), u"y"_qs);
        time.timers.advance(499ms);
        QVERIFY(e.reports.empty());
        time.timers.advance(1ms);
        QCOMPARE(e.reports.size(), std::size_t(1));
        QCOMPARE(e.reports[0].dump(), std::string(R"({"a":3,"b":"y"})"));
        QCOMPARE(texts.count(), 1);
        // The signal carries the document as text in the layout of the text view, while the
        // callback gets it as Json.
        QCOMPARE(texts[0][0].toString(), u"{\n  \"a\": 3,\n  \"b\": \"y\"\n}"_qs);
        // Later edits do not reach the delivered document.
        e.model.commitValue(e.row(u"[config, a]"_qs), u"4"_qs);
        COMPARE_JSON(e.reports[0]["a"], Json(3));
    }

    void flushDeliversAtOnce()
    {
        ScopedVirtualTime time;
        Editor e(R"({"a":1})");
        // With no change waiting, flush() sends nothing.
        e.model.flush();
        QVERIFY(e.reports.empty());
        e.model.commitValue(e.row(u"[config, a]"_qs), u"2"_qs);
        e.model.flush();
        QCOMPARE(e.reports.size(), std::size_t(1));
        // The flushed report must not come a second time when its original pause runs out.
        time.timers.advance(1s);
        QCOMPARE(e.reports.size(), std::size_t(1));
        // Typed text waiting for its pause is parsed by flush too.
        e.model.setEditorView(u"text"_qs);
        e.model.editText(u"{\"a\": 5}"_qs);
        e.model.flush();
        COMPARE_JSON(e.reports.back(), Json::parse(R"({"a":5})"));
    }

    void destroyedEditorSendsNoPendingReport()
    {
        ScopedVirtualTime time;
        std::vector<Json> reports;
        {
            // A bare model in an inner block, so it is destroyed while the reports it could still
            // write to remain alive. Row 1 is "a", right below the root. The edit and the search
            // text each start a wait, and both have to be cancelled on destruction, or a late
            // timer would call into a model that is gone.
            JsonEditorModel model;
            model.setChangeCallback([&](const Json& r) { reports.push_back(r); });
            model.start(u"{\"a\":1}"_qs);
            model.commitValue(1, u"2"_qs);
            model.setSearchText(u"a"_qs);
        }
        QCOMPARE(time.timers.pending(), std::size_t(0));
        time.timers.advance(1s);
        QVERIFY(reports.empty());
    }

    void textView()
    {
        ScopedVirtualTime time;
        Editor e(R"({"a":1})");
        e.model.setEditorView(u"text"_qs);
        // Unfinished input is normal while typing. It marks the text invalid after the pause,
        // while the document, its rows and the reports stay as they were.
        e.model.editText(u"{\"a\": "_qs);
        time.timers.advance(500ms);
        QVERIFY(e.model.textInvalid());
        QVERIFY(e.reports.empty());
        QCOMPARE(e.doc(), std::string(R"({"a":1})"));
        QCOMPARE(e.model.rowCount(), 2);
        // The red stays in the tree view, and the typed text stays when coming back.
        e.model.setEditorView(u"tree"_qs);
        QVERIFY(e.model.textInvalid());
        e.model.setEditorView(u"text"_qs);
        QCOMPARE(e.model.text(), u"{\"a\": "_qs);
        e.model.editText(u"{\"a\": [2]}"_qs);
        time.timers.advance(500ms);
        QVERIFY(!e.model.textInvalid());
        QCOMPARE(e.reports.size(), std::size_t(1));
        COMPARE_JSON(e.reports[0], Json::parse(R"({"a":[2]})"));
        // Still two rows, because the new list in "a" arrives collapsed.
        QCOMPARE(e.model.rowCount(), 2);
        // Format drops what was typed since and shows the document again.
        e.model.editText(u"{ oops"_qs);
        e.model.format();
        QCOMPARE(e.model.text(), u"{\n  \"a\":   [\n    2\n  ]\n}"_qs);
        // format() also has to cancel the waiting parse of the dropped text; otherwise it would
        // run now and mark the text invalid again.
        time.timers.advance(1s);
        QVERIFY(!e.model.textInvalid());
        QCOMPARE(e.reports.size(), std::size_t(1));
    }

    void textThatDoesNotParseOpensInTheTextView_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not json") << "not json";
        QTest::newRow("empty") << "";
        // 300 nested lists are well-formed JSON, but deeper than the editor accepts. Refusing them
        // protects code that walks the document recursively from running out of stack.
        QTest::newRow("too deep") << QString(300, u'[') + QString(300, u']');
    }
    void textThatDoesNotParseOpensInTheTextView()
    {
        QFETCH(QString, text);
        ScopedVirtualTime time;
        Editor e(text);
        QCOMPARE(e.model.editorView(), u"text"_qs);
        QVERIFY(e.model.textInvalid());
        QCOMPARE(e.model.text(), text);
        QCOMPARE(e.model.rowCount(), 0);
        // With no document, switching views, formatting and expanding must neither replace the
        // text nor fail, since that text is the one thing the user has to work from.
        e.model.setEditorView(u"tree"_qs);
        e.model.setEditorView(u"text"_qs);
        e.model.format();
        e.model.expandAll();
        QCOMPARE(e.model.text(), text);
        time.timers.advance(1s);
        e.model.flush();
        QVERIFY(e.reports.empty());
        // The first text that parses creates the document: the invalid mark goes, one report is
        // sent, and the tree shows the open root with its member.
        e.model.editText(u"{\"ok\": true}"_qs);
        time.timers.advance(500ms);
        QVERIFY(!e.model.textInvalid());
        QCOMPARE(e.reports.size(), std::size_t(1));
        QCOMPARE(e.model.rowCount(), 2);
    }
};

// Supplies main() and runs the slots. The class is declared in a source file rather than a header,
// so the generated .moc has to be included after it for its Q_OBJECT parts to be defined.
QTEST_MAIN(JsonEditorTest)
#include "json_editor_test.moc"
