/*
 * Checks two pure text functions of the details notifier with tables of input and expected result.
 * filterContent() cuts a generated configuration down to its proxy outbounds, and contentChanged()
 * decides whether edited text differs from a baseline. No notifier, repository or server is
 * created, so the rows do not depend on one another.
 */
#include "features/profile/notifier/profile_details_notifier.h"

#include <QTest>

using namespace zindle;

class ProfileDetailsContentTest : public QObject
{
    Q_OBJECT

private slots:
    void filterKeepsTheProxiesOnly_data()
    {
        QTest::addColumn<QString>("generated");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty text stays empty") << ""
                                                << "";
        // Text that cannot be parsed comes back as it is, while valid JSON without a usable list
        // becomes an empty outbounds list.
        QTest::newRow("not JSON: unchanged") << "outbounds: ["
                                             << "outbounds: [";
        QTest::newRow("no outbounds") << R"({"route":{}})"
                                      << R"({"outbounds": []})";
        QTest::newRow("outbounds not a list") << R"({"outbounds":{"type":"socks"}})"
                                              << R"({"outbounds": []})";
        QTest::newRow("top level a list") << R"([{"type":"socks"}])"
                                          << R"({"outbounds": []})";
        // Of six items just the last is an object with a real type. The number, the string, the
        // list, the object without type and the one with a null type fall out.
        QTest::newRow("items not objects, without type or with a null one dropped")
            << R"({"outbounds":[1,"socks",[],{"tag":"a"},{"type":null,"tag":"b"},{"type":"socks","tag":"c"}]})"
            << R"({"outbounds": [{"type":"socks","tag":"c"}]})";
        QTest::newRow("excluded types")
            << R"({"outbounds":[{"type":"selector","tag":"s"},{"type":"urltest","tag":"u"},)"
               R"({"type":"dns","tag":"d"},{"type":"block","tag":"b"},{"type":"http","tag":"h"}]})"
            << R"({"outbounds": [{"type":"http","tag":"h"}]})";
        // The tag alone is enough to drop an item: the second one is a socks proxy, yet goes
        // because it is tagged bypass.
        QTest::newRow("excluded tags")
            << R"({"outbounds":[{"type":"direct","tag":"direct"},{"type":"socks","tag":"bypass"},)"
               R"({"type":"direct","tag":"direct-fragment"},{"type":"socks","tag":"kept"}]})"
            << R"({"outbounds": [{"type":"socks","tag":"kept"}]})";
        // The type direct is no reason for dropping, so an outbound of that type under a tag of
        // its own stays.
        QTest::newRow("direct with another tag kept")
            << R"({"outbounds":[{"type":"direct","tag":"my-direct"}]})"
            << R"({"outbounds": [{"type":"direct","tag":"my-direct"}]})";
        // The first item has its tag before its type and the second the reverse. Sorting the
        // members or escaping the letters would change the text and fail the row.
        QTest::newRow("order, member order and non-ASCII tags kept")
            << R"({"outbounds":[{"tag":"日本 §2","type":"socks","server_port":1},{"type":"http","tag":"Ä"}]})"
            << R"({"outbounds": [{"tag":"日本 §2","type":"socks","server_port":1},{"type":"http","tag":"Ä"}]})";
    }
    void filterKeepsTheProxiesOnly()
    {
        QFETCH(QString, generated);
        QFETCH(QString, expected);
        // Compared as text, so spacing counts too, such as the blank after "outbounds": in the
        // expected strings.
        QCOMPARE(ProfileDetailsNotifier::filterContent(generated), expected);
    }

    void contentChangeIsJudgedByValue_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("baseline");
        QTest::addColumn<bool>("changed");
        QTest::newRow("same text") << R"({"outbounds": []})"
                                   << R"({"outbounds": []})" << false;
        // Line breaks and indentation differ but the parsed values are equal, so this is no
        // change.
        QTest::newRow("only reformatted") << "{\n  \"outbounds\": []\n}"
                                          << R"({"outbounds": []})" << false;
        QTest::newRow("a value changed") << R"({"outbounds": [1]})"
                                         << R"({"outbounds": []})" << true;
        QTest::newRow("not JSON, same text") << "{broken"
                                             << "{broken" << false;
        // Without JSON there is no value to compare, and the trailing blank makes the texts
        // differ.
        QTest::newRow("not JSON, other text") << "{broken "
                                              << "{broken" << true;
        // An empty baseline does not parse, so valid content counts as changed even with an empty
        // list.
        QTest::newRow("baseline not JSON") << R"({"outbounds": []})"
                                           << "" << true;
    }
    void contentChangeIsJudgedByValue()
    {
        QFETCH(QString, content);
        QFETCH(QString, baseline);
        QFETCH(bool, changed);
        QCOMPARE(ProfileDetailsNotifier::contentChanged(content, baseline), changed);
    }
};

QTEST_GUILESS_MAIN(ProfileDetailsContentTest)
#include "profile_details_content_test.moc"
