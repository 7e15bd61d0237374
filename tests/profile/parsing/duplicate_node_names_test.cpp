/*
 * Checks DuplicateNodeNames on fixed texts: finding the name in a single YAML line, renaming in
 * whole YAML and JSON documents, telling the formats apart and rewriting a file in place. The
 * first entry of a name keeps it, and later ones get a section sign and the lowest free number
 * from 2 up. YAML is expected back with all other characters as they were, JSON re-encoded in
 * compact form. Where a test has a _data slot, QTest runs it first and then the test once for each
 * row.
 */
#include "features/profile/data/duplicate_node_names.h"
#include "fixtures/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// The sign between a name and its number, given by code so that it doesn't depend on the encoding
// of the source. In the file tests below it appears as its UTF-8 bytes, C2 A7.
const QString S = QString(QChar(0x00A7));

// JSON written with single quotes, for readable tables.
QString j(const char* text)
{
    // Replaces each apostrophe, so {'tag':'a'} becomes {"tag":"a"}. A text that has to keep an
    // apostrophe can't go through here.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// A file that can't be opened reads as empty, which no expected content below is, so the
// comparison fails. Without the Text flag the line ends come through as they are.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Replaces what the file held. The bytes are sure to be written once f closes at the end, so the
// file is complete when the caller has it processed. A failed QVERIFY leaves only this helper.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

class DuplicateNodeNamesTest : public QObject
{
    Q_OBJECT

    DuplicateNodeNames dedup;

private slots:
    // Each row is one line judged by itself, without the lines around it.
    void yamlLineName_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("name"); // empty: the line names no node
        QTest::newRow("block, list item") << "  - name: HK 01"
                                          << "HK 01";
        QTest::newRow("block, key of its own") << "    name: HK 01  "
                                               << "HK 01";
        QTest::newRow("flow, name first") << "- {name: HK 01, type: ss, server: a.example.com}"
                                          << "HK 01";
        QTest::newRow("flow, name last") << "- {type: ss, server: a.example.com, name: HK 01}"
                                         << "HK 01";
        // "servername:" ends in "name:", so the whole key has to match and not just its end.
        QTest::newRow("flow after servername") << "- {type: trojan, servername: sni.example.com, name: JP}"
                                               << "JP";
        QTest::newRow("single quotes") << "  - name: 'HK, 01'"
                                       << "HK, 01";
        QTest::newRow("double quotes in flow") << j("- {name: 'JP #1', type: vmess}") << "JP #1";
        // A blank and # start a comment after a plain value, while the quoted 'JP #1' above keeps
        // its #.
        QTest::newRow("comment after name") << "  - name: US # fast"
                                            << "US";
        QTest::newRow("carriage return") << "  - name: US\r"
                                         << "US";
        // The string could go on in the next line, so this line alone gives no name.
        QTest::newRow("unclosed quote") << "  - name: 'HK 01"
                                        << "";
        QTest::newRow("servername key") << "    servername: sni.example.com"
                                        << "";
        QTest::newRow("username key") << "    username: alice"
                                      << "";
        QTest::newRow("user-name key") << "    user-name: alice"
                                       << "";
        QTest::newRow("commented out") << "#  - name: old"
                                       << "";
        QTest::newRow("no value") << "  - name:   "
                                  << "";
        QTest::newRow("group member") << "      - HK 01"
                                      << "";
        QTest::newRow("quoted key in flow") << j("- {'name': 'a', 'type': 'ss'}") << "a";
        QTest::newRow("quoted key in block") << j("  - 'name': a") << "a";
        // After j() the line reads "a\"b" in double quotes: the escaped quote belongs to the name
        // and doesn't end it.
        QTest::newRow("escaped double quote") << j("  - name: 'a\\'b'") << "a\"b";
        QTest::newRow("escapes by code")
            << j("  - name: '\\u00e9t\\xe9 \\U0001F600'") << QString::fromUtf8("été 😀");
        // YAML knows no \q, so the line gives no name rather than a guessed one.
        QTest::newRow("unknown escape") << j("  - name: 'a\\qb'") << "";
        QTest::newRow("doubled single quote") << "  - name: 'it''s'"
                                              << "it's";
        // A comma ends a plain value only inside a flow mapping, as in "flow, name first".
        QTest::newRow("plain with comma in block") << "  - name: a, b"
                                                   << "a, b";
        QTest::newRow("apostrophe in plain") << "  - name: it's"
                                             << "it's";
        QTest::newRow("value like a flow mapping") << "    username: '{name: x'"
                                                   << "";
        QTest::newRow("member like a flow mapping") << "      - '{name: x'"
                                                    << "";
        // This name belongs to the mapping under "opts", not to the list entry.
        QTest::newRow("name of a nested mapping") << "  - opts: {name: x}"
                                                  << "";
        // The search has to step over the quoted password as a whole; stopping at its comma would
        // find x.
        QTest::newRow("quoted value holding a name") << "  - {type: ss, password: 'a, name: x', name: y}"
                                                     << "y";
        // *n stands for a value defined elsewhere, so its text is not the name.
        QTest::newRow("alias") << "  - name: *n"
                               << "";
        // A plain value can't hold a colon followed by a blank, so the line is not valid YAML.
        QTest::newRow("colon and blank in plain") << "  - name: a: b"
                                                  << "";
    }
    void yamlLineName()
    {
        QFETCH(QString, line);
        QFETCH(QString, name);
        // For "  - name: 'HK, 01'" the place is position 11, just after the quote, with length 6.
        // Rows with a backslash or a doubled quote skip the check of the place, as their text is
        // longer as written than decoded: a\"b takes four characters for a name of three.
        const auto found = DuplicateNodeNames::extractNameFromYamlLine(line);
        // A line without a name compares as an empty string, which is what such rows expect.
        QCOMPARE(found ? found->name : QString(), name);
        // The place is that of the text between the quotes, as written.
        if (found && !line.contains(u'\\') && !line.contains(u"''"))
            QCOMPARE(line.mid(found->position, found->length), name);
    }

    void yaml_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        // Three entries are called A, while the servername, the username and the group member A
        // are not entry names and stay. As the first entry keeps its name, the member still refers
        // to something.
        const QString block = QStringLiteral("proxies:\n"
                                             "  - name: A\n    type: ss\n    servername: A\n"
                                             "  - name: 'A'\n    type: ss\n"
                                             "  - name: \"A\"\n    username: A\n"
                                             "proxy-groups:\n  - name: G\n    proxies:\n      - A\n");
        QTest::newRow("block style, quoted and unquoted")
            << block
            << QString(block)
                   .replace(QStringLiteral("name: 'A'"), "name: 'A" + S + "2'")
                   .replace(QStringLiteral("name: \"A\""), "name: \"A" + S + "3\"");
        // In a flow mapping the suffix goes directly after the name, before the brace that closes
        // it.
        QTest::newRow("flow style")
            << "proxies:\n- {name: B, type: ss}\n- {type: ss, name: B}\n- {name: C, type: ss}"
            << "proxies:\n- {name: B, type: ss}\n- {type: ss, name: B" + S + "2}\n- {name: C, type: ss}";
        QTest::newRow("CRLF kept") << "proxies:\r\n  - name: A\r\n  - name: A\r\n"
                                   << "proxies:\r\n  - name: A\r\n  - name: A" + S + "2\r\n";
        // The number 2 is taken by an entry of the subscription itself, so the next two get 3 and
        // 4.
        QTest::newRow("suffix already taken")
            << "proxies:\n  - name: A\n  - name: A" + S + "2\n  - name: A\n  - name: A\n"
            << "proxies:\n  - name: A\n  - name: A" + S + "2\n  - name: A" + S + "3\n  - name: A" + S + "4\n";
        // Both lines read the same, but neither gives a name, so there is nothing to rename.
        QTest::newRow("unclosed quote never renamed") << "proxies:\n  - name: 'A\n  - name: 'A\n"
                                                      << "proxies:\n  - name: 'A\n  - name: 'A\n";
        QTest::newRow("quoted keys in flow mappings")
            << j("proxies:\n- {'name': 'a', 'type': 'ss'}\n- {'type': 'ss', 'name': 'a'}\n")
            << j("proxies:\n- {'name': 'a', 'type': 'ss'}\n- {'type': 'ss', 'name': 'a") + S + j("2'}\n");
        // The suffix is put in before the closing quote and the escape stays as written; the name
        // is not decoded and encoded anew.
        QTest::newRow("escaped quote stays escaped")
            << j("proxies:\n- name: 'a\\'b'\n- name: 'a\\'b'\n")
            << j("proxies:\n- name: 'a\\'b'\n- name: 'a\\'b") + S + j("2'\n");
        // The entry "it" is there to show a reader that stops at the first inner quote: it would
        // see the same name three times.
        QTest::newRow("doubled single quote is one name")
            << "proxies:\n- name: 'it''s'\n- name: it\n- name: 'it''s'\n"
            << "proxies:\n- name: 'it''s'\n- name: it\n- name: 'it''s" + S + "2'\n";
        QTest::newRow("same name in three styles")
            << j("proxies:\n- name: a\n- name: 'a'\n- name: \"a\"\n").replace(u'\'', u'"')
            << "proxies:\n- name: a\n- name: \"a" + S + "2\"\n- name: \"a" + S + "3\"\n";
        // The names a, b and G are unique, so a change could only come from taking a username or a
        // member for a name.
        const QString lookalikes = QStringLiteral("proxies:\n- name: a\n  username: '{name: x'\n"
                                                  "- name: b\n  username: '{name: x'\n"
                                                  "proxy-groups:\n- name: G\n  proxies:\n  - '{name: x'\n"
                                                  "  - '{name: x'\n");
        QTest::newRow("values and members that look like names") << lookalikes << lookalikes;
        // Only one entry is called a. The same name under "dns", "opts" and "plugin" must neither
        // count as a duplicate nor be changed.
        const QString elsewhere = QStringLiteral("dns:\n  name: a\nproxies:\n- name: a\n  opts:\n"
                                                 "    name: a\n  plugin: {name: a}\n");
        QTest::newRow("names outside the entries") << elsewhere << elsewhere;
        QTest::newRow("keys on the line after the dash")
            << "proxy-groups:\n-\n  name: a\n  type: select\n-\n  name: a\n"
            << "proxy-groups:\n-\n  name: a\n  type: select\n-\n  name: a" + S + "2\n";
        // Both entries are called a, but the first has its name on the second line of a flow
        // mapping. The text is expected back unchanged.
        const QString multiLineFlow = QStringLiteral("proxies:\n- {type: ss,\n  name: a}\n- name: a\n");
        QTest::newRow("flow mapping over two lines left alone") << multiLineFlow << multiLineFlow;
        // There is no line end after the last name, so the suffix becomes the end of the text.
        QTest::newRow("non-ASCII name")
            << QString::fromUtf8("proxies:\n  - name: 香港\n  - name: 香港")
            << QString::fromUtf8("proxies:\n  - name: 香港\n  - name: 香港") + S + "2";
    }
    void yaml()
    {
        QFETCH(QString, input);
        QTEST(dedup.processYaml(input), "expected");
    }

    void yamlWithoutDuplicatesIsUntouched()
    {
        // The mixed blanks and the empty last line would show if the text were written anew and
        // not just handed back.
        const QString text = QStringLiteral("proxies:\r\n  - name: A\r\n  - name:   B  \r\n\r\n");
        test::LogCapture logs;
        const QString out = dedup.processYaml(text);
        QCOMPARE(out, text);
        QVERIFY(logs.lines().isEmpty());
    }

    void yamlLogs()
    {
        test::LogCapture logs;
        (void)dedup.processYaml(
            QStringLiteral("proxies:\n- name: B\n- name: A\n- name: A\n- name: B\n- name: A\n"));
        // The first line lists the names in the order they first appear, B before A, although A is
        // the first to repeat. The renames then follow the order of the text, with one count for
        // each name.
        QCOMPARE(logs.lines(),
                 QStringList({"ProfileRepositoryImpl Debug: found duplicate node names: B, A",
                              "ProfileRepositoryImpl Debug: renamed duplicate node: 'A' -> 'A" + S + "2'",
                              "ProfileRepositoryImpl Debug: renamed duplicate node: 'B' -> 'B" + S + "2'",
                              "ProfileRepositoryImpl Debug: renamed duplicate node: 'A' -> 'A" + S + "3'"}));
    }

    void json_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The selector's list and "final" refer to outbounds by tag. They stay as they are and
        // still find the first "direct", which keeps its tag.
        QTest::newRow("two direct outbounds, selector untouched")
            << QStringLiteral(
                   "{\"outbounds\": [\n"
                   "  {\"type\": \"selector\", \"tag\": \"proxy\", \"outbounds\": [\"direct\", \"hk\"]},\n"
                   "  {\"type\": \"direct\", \"tag\": \"direct\"},\n"
                   "  {\"type\": \"direct\", \"tag\": \"direct\"},\n"
                   "  {\"type\": \"ss\", \"tag\": \"hk\"}\n"
                   "], \"route\": {\"final\": \"direct\"}}")
            << j("{'outbounds':[{'type':'selector','tag':'proxy','outbounds':['direct','hk']},"
                 "{'type':'direct','tag':'direct'},{'type':'direct','tag':'direct")
                + S + j("2'},{'type':'ss','tag':'hk'}],'route':{'final':'direct'}}");
        // JSON is re-encoded even with nothing to rename. "z" stands before "a" to show that the
        // keys aren't sorted.
        QTest::newRow("no duplicates: re-encoded compact, order kept")
            << "{ \"z\": 1,\n  \"a\": [1.5, true, null],\n  \"outbounds\": [{\"tag\": \"x\"}] }\n"
            << j("{'z':1,'a':[1.5,true,null],'outbounds':[{'tag':'x'}]}");
        QTest::newRow("non-ASCII tags stay unescaped")
            << j("{'outbounds':[{'tag':'香港 🇭🇰'},{'tag':'香港 🇭🇰'}]}")
            << j("{'outbounds':[{'tag':'香港 🇭🇰'},{'tag':'香港 🇭🇰") + S + "2\"}]}";
        // Each array starts its numbers at 2 again, whatever tags the other one holds. The 7 is
        // not an object and is passed over.
        QTest::newRow("each outbounds array on its own")
            << j("{'outbounds':[{'tag':'a'},{'tag':'a'}],'extra':{'outbounds':[{'tag':'a'},{'tag':'a'},7]}}")
            << j("{'outbounds':[{'tag':'a'},{'tag':'a") + S
                + j("2'}],'extra':{'outbounds':[{'tag':'a'},{'tag':'a") + S + j("2'},7]}}");
        // An outbound may hold an "outbounds" array of its own, which is searched as well.
        QTest::newRow("nested in an outbound")
            << j("{'outbounds':[{'tag':'g','outbounds':[{'tag':'x'},{'tag':'x'}]}]}")
            << j("{'outbounds':[{'tag':'g','outbounds':[{'tag':'x'},{'tag':'x") + S + j("2'}]}]}");
        // The tag 7 is a number, not a string, so it is kept and uses up no suffix: the entries
        // after the taken 2 get 3 and 4.
        QTest::newRow("suffix already taken")
            << j("{'outbounds':[{'tag':'d'},{'tag':'d") + S + j("2'},{'tag':'d'},{'tag':7},{'tag':'d'}]}")
            << j("{'outbounds':[{'tag':'d'},{'tag':'d") + S + j("2'},{'tag':'d") + S
                + j("3'},{'tag':7},{'tag':'d") + S + j("4'}]}");
        // The search starts from an object; with an array at the top the duplicates inside it
        // stay.
        QTest::newRow("top-level array unchanged") << j("[{'outbounds':[{'tag':'a'},{'tag':'a'}]}]")
                                                   << j("[{'outbounds':[{'tag':'a'},{'tag':'a'}]}]");
        // The comma before the last brace makes this invalid JSON, so the text comes back whole,
        // duplicates included.
        QTest::newRow("broken JSON unchanged")
            << j("{'outbounds':[{'tag':'a'},{'tag':'a'}],}") << j("{'outbounds':[{'tag':'a'},{'tag':'a'}],}");
    }
    void json()
    {
        QFETCH(QString, input);
        test::LogCapture logs;
        QTEST(dedup.processJson(input), "expected");
    }

    void jsonLogs()
    {
        test::LogCapture logs;
        (void)dedup.processJson(j("{'outbounds':[{'tag':'b'},{'tag':'a'},{'tag':'a'},{'tag':'b'}]}"));
        // As with YAML, the tags are listed as they first appear, b before a, while the renames
        // follow the array, where a repeats first.
        QCOMPARE(logs.lines(),
                 QStringList(
                     {"ProfileRepositoryImpl Debug: found duplicate outbound tags: b, a",
                      "ProfileRepositoryImpl Debug: renamed duplicate outbound tag: 'a' -> 'a" + S + "2'",
                      "ProfileRepositoryImpl Debug: renamed duplicate outbound tag: 'b' -> 'b" + S + "2'"}));
        // Leaves only the lines of the next call for the comparison below.
        logs.clear();
        (void)dedup.processJson(QStringLiteral("{oops}"));
        QCOMPARE(logs.lines(),
                 QStringList({"ProfileRepositoryImpl Warning: failed to parse JSON config, skipping "
                              "duplicate name processing"}));
    }

    void deeplyNestedJsonIsLeftAlone()
    {
        // A parser that calls itself for each bracket, without a limit, could run out of stack at
        // this depth. The call has to return, and with the text as given.
        const int depth = 200000;
        const QString text = "{\"a\":" + QString(u'[').repeated(depth) + QString(u']').repeated(depth) + u'}';
        test::LogCapture logs;
        QCOMPARE(dedup.processJson(text), text);
    }

    // The two tests are independent of each other: a text can pass both, like the JSON with
    // "proxies:" inside a string, or neither.
    void formatTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("yaml");
        QTest::addColumn<bool>("json");
        QTest::newRow("clash") << "port: 7890\nproxies:\n" << true << false;
        QTest::newRow("groups only") << "proxy-groups: []" << true << false;
        // Blanks and line ends around the braces don't keep a text from being taken for JSON.
        QTest::newRow("sing-box") << "\n {\"outbounds\": []} \n" << false << true;
        QTest::newRow("JSON mentioning proxies:") << j("{'note': 'proxies: none'}") << true << true;
        QTest::newRow("share links") << "dm1lc3M6Ly9hYmM=" << false << false;
    }
    void formatTests()
    {
        QFETCH(QString, text);
        QTEST(DuplicateNodeNames::isYamlConfig(text), "yaml");
        QTEST(DuplicateNodeNames::isJsonConfig(text), "json");
    }

    void processFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // The literal is split before the 2, which would otherwise be read as a further digit of
        // \xa7.
        QTest::newRow("yaml") << QByteArray("proxies:\r\n  - name: A\r\n  - name: A\r\n")
                              << QByteArray("proxies:\r\n  - name: A\r\n  - name: A\xc2\xa7"
                                            "2\r\n");
        // The line end after the last brace is gone, as the JSON is encoded anew, while the YAML
        // row keeps its own line ends.
        QTest::newRow("json") << QByteArray("{\"outbounds\": [{\"tag\": \"A\"}, {\"tag\": \"A\"}]}\n")
                              << QByteArray("{\"outbounds\":[{\"tag\":\"A\"},{\"tag\":\"A\xc2\xa7"
                                            "2\"}]}");
        QTest::newRow("share links pass")
            << QByteArray("dm1lc3M6Ly9hYmM=\n") << QByteArray("dm1lc3M6Ly9hYmM=\n");
    }
    void processFile()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        // Every row uses this name, the YAML one too, so the format has to be told from the
        // content and not from the ending. The directory is removed along with the file when "dir"
        // goes out of scope.
        const QString path = dir.filePath(QStringLiteral("p.tmp.json"));
        writeFile(path, content);
        test::LogCapture logs;
        dedup.processFile(path);
        QTEST(readFile(path), "expected");
        // Expected for all three rows, so also when the content is in neither format and passes
        // through.
        QVERIFY(logs.contains("ProfileRepositoryImpl Debug: processed duplicate node names in config file"));
    }

    // Neither a missing file nor one that can't be decoded may stop the caller or cost it data.
    void processFileNeverFails()
    {
        QTemporaryDir dir;
        test::LogCapture logs;
        // A missing file is passed over in silence: no file is made and nothing is logged.
        dedup.processFile(dir.filePath(QStringLiteral("absent.json")));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("absent.json"))));
        QVERIFY(logs.lines().isEmpty());

        const QString path = dir.filePath(QStringLiteral("latin1.yaml"));
        // The byte FC never occurs in UTF-8. The two names are equal, so there would be something
        // to rename, but writing back a text decoded with replacement characters would lose the
        // original bytes. The file must stay as it is, with a warning in the log.
        const QByteArray notUtf8("proxies:\n  - name: Z\xfcrich\n  - name: Z\xfcrich\n");
        writeFile(path, notUtf8);
        dedup.processFile(path);
        QCOMPARE(readFile(path), notUtf8);
        QVERIFY(logs.contains("ProfileRepositoryImpl Warning: error processing duplicate node names"));
    }
};

QTEST_GUILESS_MAIN(DuplicateNodeNamesTest)
#include "duplicate_node_names_test.moc"
