/*
 * Checks how profile headers are found when they are written as comment lines at the top of the
 * subscription body, and how they complete the headers of the server's answer. The body is first
 * decoded if it is one block of base64, then its first ten lines are searched, and populate()
 * merges what was found when the answer itself held too few known headers. flatten() turns a
 * header map into a list of plain strings, so that whole maps can be compared with the rows of a
 * table.
 */
#include "features/profile/data/subscription_headers.h"
#include "fixtures/log_capture.h"
#include "utils/link_parsers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// Gives the standard alphabet with padding and no line breaks, the form the decoder accepts. The
// result is pure ASCII, so Latin-1 loses nothing.
QString b64(const QByteArray& utf8)
{
    return QString::fromLatin1(utf8.toBase64());
}

// "key=value" per entry, each value on its own.
QStringList flatten(const HeaderMap& map)
{
    // The entries follow the map's iteration order. The expected lists are therefore sorted by key
    // with capitals first, as in "Support-URL" before "etag".
    QStringList out;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        for (const QString& v : it.value())
            out << it.key() + u'=' + v;
    }
    return out;
}

} // namespace

class SubscriptionHeadersTest : public QObject
{
    Q_OBJECT

private slots:
    // Text that can't be decoded must come back unchanged instead of failing, since a body may
    // just as well be plain text.
    void safeDecodeBase64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("standard") << b64("#profile-title: A\nss://x") << "#profile-title: A\nss://x";
        QTest::newRow("url-safe text") << "PDw_Pz4-"
                                       << "<<?\?>>";
        // Lenient decoders would read this without its padding; here it has to stay as it is.
        QTest::newRow("missing padding") << "YWI"
                                         << "YWI";
        QTest::newRow("line break inside") << "YWJj\nZGVm"
                                           << "YWJj\nZGVm";
        QTest::newRow("trailing line break") << "YWJj\n"
                                             << "YWJj\n";
        // The base64 is valid, but byte C3 opens a two-byte UTF-8 sequence that 28 can't continue.
        // The encoded text is returned instead of damaged characters.
        QTest::newRow("not UTF-8") << b64("\xc3\x28") << b64("\xc3\x28");
        QTest::newRow("plain YAML") << "proxies:\n  - name: A"
                                    << "proxies:\n  - name: A";
        QTest::newRow("empty") << ""
                               << "";
    }
    void safeDecodeBase64()
    {
        QFETCH(QString, text);
        // The slot has the same name as the function under test and hides it, so the namespace
        // must be written out.
        QTEST(zindle::safeDecodeBase64(text), "expected");
    }

    void parseFromContent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first line with a value wins") << "#profile-title: A\n#profile-title: B\n"
                                                      << QStringList{"profile-title=A"};
        // A line without a value doesn't use up its key, so a later line can still supply it.
        QTest::newRow("empty value does not count")
            << "#profile-title:\n#profile-title: B" << QStringList{"profile-title=B"};
        // Keys are put in lower case, and the value loses its blanks along with the carriage
        // return of a Windows line end.
        QTest::newRow("key case and blanks, value trimmed") << "# Profile-Update-Interval :  24 \r\n"
                                                            << QStringList{"profile-update-interval=24"};
        // Only the first colon separates key from value; those in "https:" and before the port
        // belong to the value.
        QTest::newRow("slash comments, value with colons")
            << "//support-url: https://t.me/x\n//profile-web-page-url:https://p.example.com:8443/a"
            << QStringList{"profile-web-page-url=https://p.example.com:8443/a", "support-url=https://t.me/x"};
        QTest::newRow("every header")
            << "#profile-title: T\n#content-disposition: attachment; filename=\"f\"\n"
               "#subscription-userinfo: upload=1; download=2\n#profile-update-interval: 1\n"
               "#support-url: s\n#profile-web-page-url: w\n#test-url: t"
            << QStringList{"content-disposition=attachment; filename=\"f\"",
                           "profile-title=T",
                           "profile-update-interval=1",
                           "profile-web-page-url=w",
                           "subscription-userinfo=upload=1; download=2",
                           "support-url=s",
                           "test-url=t"};
        QTest::newRow("other keys ignored")
            << "#author: me\n#profile-title: T" << QStringList{"profile-title=T"};
        // The comment sign must be the very first character of the line.
        QTest::newRow("leading blank") << " #profile-title: A" << QStringList{};
        QTest::newRow("no colon") << "#profile-title A" << QStringList{};
        // Nine line breaks put the title on line ten, the last one searched. Ten breaks push it to
        // line eleven.
        QTest::newRow("tenth line counts")
            << QString(u'\n').repeated(9) + "#profile-title: A" << QStringList{"profile-title=A"};
        QTest::newRow("eleventh line does not")
            << QString(u'\n').repeated(10) + "#profile-title: A" << QStringList{};
        QTest::newRow("one base64 block")
            << b64("#profile-title: Coded\nvmess://abc") << QStringList{"profile-title=Coded"};
        // A single line break at the end keeps the block from being decoded, so the text is
        // searched as it stands and no header is found.
        QTest::newRow("base64 block with a line break") << b64("#profile-title: Coded\nvmess://abc") + "\n"
                                                        << QStringList{};
        // insert() returns a reference to s, but the lambda returns by value, so the row gets a
        // copy that outlives s.
        QTest::newRow("base64 broken over lines") << [] {
            QString s = b64("#profile-title: Coded\nvmess://abcdefghijklmnop");
            return s.insert(16, u'\n');
        }() << QStringList{};
    }
    void parseFromContent()
    {
        QFETCH(QString, text);
        QTEST(flatten(SubscriptionHeaders::parseFromContent(text)), "expected");
    }

    void lookupIgnoresCase()
    {
        const HeaderMap headers{{"Profile-Title", {"A"}}, {"profile-title", {"B"}}, {"test-url", {"t"}}};
        // The two spellings are separate keys in the map, yet a lookup has to gather the values of
        // both.
        QCOMPARE(SubscriptionHeaders::values(headers, u"PROFILE-TITLE"), QStringList({"A", "B"}));
        // The two spellings together hold two values, and single() gives a result only when there
        // is exactly one.
        QVERIFY(!SubscriptionHeaders::single(headers, u"profile-title"));
        QCOMPARE(SubscriptionHeaders::single(headers, u"Test-URL"), QStringLiteral("t"));
        QVERIFY(!SubscriptionHeaders::values(headers, u"support-url"));
    }

    void populate_data()
    {
        QTest::addColumn<HeaderMap>("answer");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("four headers: left alone")
            << HeaderMap{{"content-disposition", {"x"}},
                         {"subscription-userinfo", {"u"}},
                         {"profile-update-interval", {"1"}},
                         {"support-url", {"https://t.me/a"}}}
            << QStringList{"content-disposition=x", "profile-update-interval=1", "subscription-userinfo=u",
                           "support-url=https://t.me/a"};
        // "etag" isn't a profile header, so two count and the body is searched. The empty
        // "Support-URL" still counts as sent: it keeps the body's support link out, despite the
        // different spelling.
        QTest::newRow("two headers: completed, answer wins")
            << HeaderMap{{"Support-URL", {""}}, {"subscription-userinfo", {"u"}}, {"etag", {"e"}}}
            << QStringList{"Support-URL=", "etag=e", "profile-title=FromBody", "subscription-userinfo=u",
                           "test-url=https://t.example.com"};
        QTest::newRow("nothing sent") << HeaderMap{}
                                      << QStringList{"profile-title=FromBody", "support-url=https://t.me/b",
                                                     "test-url=https://t.example.com"};
    }
    void populate()
    {
        QFETCH(HeaderMap, answer);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("id.tmp.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "#profile-title: FromBody\n#support-url: https://t.me/b\n#test-url: https://t.example.com\n"
            "proxies:\n");
        // Closing writes the buffered text to disk. populate() opens the file by its path and
        // might otherwise find it empty.
        file.close();
        test::LogCapture logs;
        QTEST(flatten(SubscriptionHeaders::populate(answer, path)), "expected");
        // Works out the number expected in the log line from the row itself. The lookup ignores
        // case, so "Support-URL" is counted.
        int sent = 0;
        for (auto name : SubscriptionHeaders::subInfoHeaders)
            sent += SubscriptionHeaders::values(answer, name) ? 1 : 0;
        const QString line
            = QStringLiteral("ProfileRepositoryImpl Debug: only [%1] headers found, checking file "
                             "content for possible information")
                  .arg(sent);
        // The message is due once when fewer than four headers were sent, and not at all from four
        // on.
        QCOMPARE(logs.count(line), sent < 4 ? 1 : 0);
    }

    void populateFailsOnAnUnreadableBody()
    {
        QTemporaryDir dir;
        // An empty answer forces a look at the body, and a missing file must then raise an error
        // instead of passing as a body without headers.
        QVERIFY_THROWS_EXCEPTION(
            std::runtime_error,
            (void)SubscriptionHeaders::populate({}, dir.filePath(QStringLiteral("missing"))));
        // With enough headers the body is never read.
        const HeaderMap four{{"profile-title", {"a"}},
                             {"content-disposition", {"b"}},
                             {"test-url", {"c"}},
                             {"support-url", {"d"}}};
        // The path is the same missing one, so getting the headers back unchanged instead of an
        // exception proves that the file wasn't needed.
        QCOMPARE(SubscriptionHeaders::populate(four, dir.filePath(QStringLiteral("missing"))), four);
    }
};

QTEST_GUILESS_MAIN(SubscriptionHeadersTest)
#include "subscription_headers_test.moc"
