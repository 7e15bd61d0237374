/*
 * Checks how a subscription address and its response headers become a remote profile: the usage
 * figures, name, update interval, test address and links. Most tests are tables whose rows go
 * through ProfileParser::parse, or through parseSubscriptionInfo for the figures alone. The rows
 * tell apart input that gives a value, input whose field is left out while the profile is still
 * built, and input that ends in a ProfileParseError. Where a warning is expected, a LogCapture
 * created before the call counts it. The interval is also passed through ProfileEntityMapper,
 * because it must survive the units of the stored form.
 */
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_parser.h"
#include "fixtures/log_capture.h"

#include <QTest>
#include <QUuid>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

using Headers = QList<QPair<QString, QString>>;

// Values sent under the same name are collected in one list, in order, so a repeated header
// reaches the parser with two values. Names keep their letter case, which leaves it to the parser
// to ignore it.
HeaderMap toMap(const Headers& headers)
{
    HeaderMap map;
    for (const auto& [name, value] : headers)
        map[name].append(value);
    return map;
}

constexpr qint64 maxInt64 = std::numeric_limits<qint64>::max();
const QString userInfo = QStringLiteral("upload=1; download=2; total=3; expire=1700000000");

} // namespace

class ProfileParserTest : public QObject
{
    Q_OBJECT

private slots:
    // "present" says whether a result is expected at all. The zeros in rows with false are
    // fillers, because figures() returns before comparing them.
    void figures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("present");
        QTest::addColumn<qint64>("upload");
        QTest::addColumn<qint64>("download");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("expire");
        const qint64 never = SubscriptionInfo::noExpirySeconds;

        QTest::newRow("integers") << "upload=10; download=20; total=1000; expire=1700000000" << true << 10LL
                                  << 20LL << 1000LL << 1700000000LL;
        QTest::newRow("blanks everywhere") << " upload = 10 ;download=20;  total=1000 ; expire= 1700000000 "
                                           << true << 10LL << 20LL << 1000LL << 1700000000LL;
        // 10.9 becomes 10 and -20.9 becomes -20, not -21. Exponents are read too, so 1e3 is 1000.
        QTest::newRow("fractions cut towards zero") << "upload=10.9; download=-20.9; total=1e3; expire=1.7e9"
                                                    << true << 10LL << -20LL << 1000LL << 1700000000LL;
        QTest::newRow("negative stays negative")
            << "upload=-5; download=0; total=1; expire=1" << true << -5LL << 0LL << 1LL << 1LL;
        // A zero total or expiry means no limit and is replaced by the sentinel, while a zero
        // upload or download stays zero.
        QTest::newRow("zero total and expiry are sentinels")
            << "upload=0; download=0; total=0; expire=0" << true << 0LL << 0LL << maxInt64 << never;
        // Text that isn't a number, or no text at all, also means no limit for total and expire.
        // In upload the same kind of text voids the whole result, as a row below shows.
        QTest::newRow("non-numeric total and expiry are sentinels")
            << "upload=1; download=2; total=unlimited; expire=" << true << 1LL << 2LL << maxInt64 << never;
        QTest::newRow("later item replaces earlier")
            << "upload=1; download=2; total=3; expire=4; upload=9" << true << 9LL << 2LL << 3LL << 4LL;
        // "upload=1=7" has three pieces, and the second one is the value. The unknown key "plan"
        // is passed over.
        QTest::newRow("unknown keys and extra pieces")
            << "upload=1=7; download=2; plan=gold; total=3; expire=4" << true << 1LL << 2LL << 3LL << 4LL;
        // Twenty digits don't fit in 64 bits; the figure must stop at the maximum instead of
        // wrapping round to a wrong or negative value.
        QTest::newRow("beyond 64 bits is held at the limit")
            << "upload=99999999999999999999; download=2; total=3; expire=4" << true << maxInt64 << 2LL << 3LL
            << 4LL;
        // The last accepted second. One more is an error, as malformedFigures_data() shows.
        QTest::newRow("largest expiry") << "upload=1; download=2; total=3; expire=8640000000000" << true
                                        << 1LL << 2LL << 3LL << 8640000000000LL;
        QTest::newRow("trailing semicolon")
            << "upload=1; download=2; total=3; expire=4;" << true << 1LL << 2LL << 3LL << 4LL;
        // Empty or blank items are skipped, whereas an item with text but no "=" is an error.
        QTest::newRow("empty item") << "upload=1;; download=2; ;total=3; expire=4" << true << 1LL << 2LL
                                    << 3LL << 4LL;
        // A missing key gives an empty result: neither an exception nor the sentinel that an empty
        // "expire=" gets.
        QTest::newRow("no expire") << "upload=1; download=2; total=3" << false << 0LL << 0LL << 0LL << 0LL;
        QTest::newRow("no total") << "upload=1; download=2; expire=3" << false << 0LL << 0LL << 0LL << 0LL;
        QTest::newRow("non-numeric upload")
            << "upload=a lot; download=2; total=3; expire=4" << false << 0LL << 0LL << 0LL << 0LL;
        // "Upload" is an unknown key here, so the required "upload" is missing.
        QTest::newRow("keys are case-sensitive")
            << "Upload=1; download=2; total=3; expire=4" << false << 0LL << 0LL << 0LL << 0LL;
        QTest::newRow("empty text") << "" << false << 0LL << 0LL << 0LL << 0LL;
    }
    void figures()
    {
        QFETCH(QString, text);
        QFETCH(bool, present);
        const auto info = ProfileParser::parseSubscriptionInfo(text);
        QCOMPARE(info.has_value(), present);
        // Without a result there is nothing to dereference, so the slot has to end here.
        if (!present)
            return;
        QTEST(info->upload, "upload");
        QTEST(info->download, "download");
        QTEST(info->total, "total");
        QFETCH(qint64, expire);
        // The header and the table count seconds, QDateTime milliseconds.
        QCOMPARE(info->expire.toMSecsSinceEpoch(), expire * 1000);
        // Entity equality tells UTC from local time even at the same instant, so the kind of time
        // is part of the result.
        QCOMPARE(info->expire.timeSpec(), Qt::LocalTime);
        // The links come from headers of their own, so this text alone must leave both unset.
        QVERIFY(!info->webPageUrl && !info->supportUrl);
    }

    // Input that must throw, in contrast to the rows above that give an empty result. NaN and
    // Infinity belong here, although "a lot" as upload merely gives no figures.
    void malformedFigures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("item without =") << "upload=1; download; total=3; expire=4";
        QTest::newRow("not a number") << "upload=NaN; download=2; total=3; expire=4";
        QTest::newRow("infinite") << "upload=1; download=2; total=Infinity; expire=4";
        // 1e400 is beyond the range of a double. It is refused, not held at the limit like the
        // twenty-digit integer in figures_data().
        QTest::newRow("overflowing real") << "upload=1; download=2; total=1e400; expire=4";
        QTest::newRow("expiry past the date range") << "upload=1; download=2; total=3; expire=8640000000001";
        QTest::newRow("expiry before the date range")
            << "upload=1; download=2; total=3; expire=-8640000000001";
    }
    void malformedFigures()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(ProfileParseError, (void)ProfileParser::parseSubscriptionInfo(text));
    }

    // The sources are tried in this order: title header, quoted file name, fragment, last word of
    // the path, then the fixed "Remote Profile". Several rows add "#frag" to the address, so a
    // rejected header shows up as "frag".
    void name_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<Headers>("headers");
        QTest::addColumn<QString>("name");
        const QString base = QStringLiteral("https://sub.example.com/api/sub");

        QTest::newRow("title, trimmed") << base << Headers{{"profile-title", "  My Sub  "}} << "My Sub";
        QTest::newRow("title header name in any case")
            << base << Headers{{"Profile-Title", "Mine"}} << "Mine";
        // A plain title is trimmed but a decoded one isn't, so the blanks around the word must
        // survive.
        QTest::newRow("base64 title, not trimmed")
            << base
            << Headers{{"profile-title", "base64:" + QString::fromLatin1(QByteArray(" 订阅 ").toBase64())}}
            << QString::fromUtf8(" 订阅 ");
        QTest::newRow("title beats file name")
            << base
            << Headers{{"profile-title", "T"}, {"content-disposition", R"(attachment; filename="F.yaml")"}}
            << "T";
        QTest::newRow("undecodable base64 title falls back")
            << base + "#frag" << Headers{{"profile-title", "base64:!!!"}} << "frag";
        // With two values there is no single title, so neither is picked.
        QTest::newRow("title on two lines does not count")
            << base + "#frag" << Headers{{"profile-title", "A"}, {"profile-title", "B"}} << "frag";
        QTest::newRow("blank title does not count")
            << base + "#frag" << Headers{{"profile-title", "   "}} << "frag";
        // Nothing is trimmed or cut from a file name in the header: the leading blank and ".yaml"
        // both stay. A name taken from the path does lose ".yaml".
        QTest::newRow("file name") << base
                + "#frag" << Headers{{"content-disposition", R"(attachment; filename=" Clash.yaml")"}}
                                   << " Clash.yaml";
        // Only a file name in double quotes is recognised.
        QTest::newRow("disposition without file name")
            << base + "#frag" << Headers{{"content-disposition", "attachment; filename=clash.yaml"}}
            << "frag";
        // The fragment is taken as written; decoding it would give "My Nodes".
        QTest::newRow("fragment keeps percent signs") << base + "#My%20Nodes" << Headers{} << "My%20Nodes";
        QTest::newRow("fragment with non-ASCII")
            << base + QString::fromUtf8("#节点") << Headers{} << QString::fromUtf8("节点");
        QTest::newRow("file name without extension and query")
            << "https://x.example.com/files/clash.yaml?token=1" << Headers{} << "clash";
        QTest::newRow("extension only in lower case")
            << "https://x.example.com/files/clash.YAML" << Headers{} << "clash.YAML";
        // A query carries the account's token: the name would show it on screen and in the log.
        QTest::newRow("path word without its query")
            << "https://x.example.com/api/sub?token=1" << Headers{} << "sub";
        // The last slash of the whole address lies inside the query. The query must be cut off
        // before the last word is looked for, or the name would be "b".
        QTest::newRow("query holding slashes")
            << "https://x.example.com/api/sub?url=https://a.example.com/b" << Headers{} << "sub";
        QTest::newRow("empty fragment") << "https://x.example.com/api/sub?token=1#" << Headers{} << "sub";
        // Nothing follows the last slash and there is no fragment, so the fixed name is used.
        QTest::newRow("trailing slash") << "https://x.example.com/api/" << Headers{} << "Remote Profile";
        QTest::newRow("pasted text without title") << "" << Headers{} << "Remote Profile";
        // A decoded title keeps its blanks, yet one made of nothing else doesn't count as a title.
        QTest::newRow("base64 title of blanks")
            << "https://x.example.com/" << Headers{{"profile-title", "base64:ICA="}} << "Remote Profile";
    }
    void name()
    {
        QFETCH(QString, url);
        QFETCH(Headers, headers);
        test::LogCapture logs;
        QTEST(ProfileParser::parse(url, toMap(headers)).name, "name");
    }

    void newProfile()
    {
        // The blanks around the address must be kept in the stored url and must not stop the
        // parse.
        const QString url = QStringLiteral(" https://x.example.com/sub ");
        // lastUpdate comes from the clock, so it can only be checked to lie between a reading
        // before the call and one after it.
        const QDateTime before = QDateTime::currentDateTime();
        const RemoteProfileEntity p = ProfileParser::parse(url, {});
        QCOMPARE(p.url, url);
        QVERIFY(!p.active);
        QCOMPARE(QUuid::fromString(p.id).version(), QUuid::Random);
        // 36 characters are 32 hex digits and 4 hyphens; QUuid's default text form with braces
        // would have 38.
        QCOMPARE(p.id.size(), 36);
        QVERIFY(p.lastUpdate >= before && p.lastUpdate <= QDateTime::currentDateTime());
        QVERIFY(!p.options && !p.testUrl && !p.subInfo);
        // The id is random, not derived from the address: parsing the same url again must give
        // another one.
        QVERIFY(ProfileParser::parse(url, {}).id != p.id);
    }

    void updateInterval_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<std::optional<qint64>>("hours");
        QTest::newRow("hours") << "12" << std::optional<qint64>(12);
        QTest::newRow("sign and blanks") << " +3 " << std::optional<qint64>(3);
        QTest::newRow("negative") << "-2" << std::optional<qint64>(-2);
        QTest::newRow("fraction") << "1.5" << std::optional<qint64>();
        QTest::newRow("word") << "daily" << std::optional<qint64>();
        // Seventeen nines fit in 64 bits as a plain number, but not once they are converted to
        // microseconds.
        QTest::newRow("too many hours") << "99999999999999999" << std::optional<qint64>();
        // Hours are stored as microseconds: the most that fit there, and just beyond.
        QTest::newRow("largest interval stored") << "2562047788" << std::optional<qint64>(2562047788);
        // An hour is 3,600,000,000 microseconds. 2,562,047,788 hours come to about
        // 9.2233720368e18, just under the 64-bit maximum of about 9.2233720369e18. 3,000,000,000
        // hours would be 1.08e19 and overflow, so the header is ignored.
        QTest::newRow("interval beyond the store") << "3000000000" << std::optional<qint64>();
        QTest::newRow("negative beyond the store") << "-3000000000" << std::optional<qint64>();
    }
    void updateInterval()
    {
        QFETCH(QString, value);
        QFETCH(std::optional<qint64>, hours);
        test::LogCapture logs;
        const auto p
            = ProfileParser::parse(QStringLiteral("https://x.example.com/s"),
                                   toMap({{"profile-update-interval", value}, {"profile-title", "T"}}));
        QCOMPARE(p.options.has_value(), hours.has_value());
        // An unreadable interval is left out, and the profile is still built.
        QCOMPARE(p.name, QStringLiteral("T"));
        if (hours) {
            QCOMPARE(p.options->updateInterval, std::chrono::hours(*hours));
            // Takes the interval through the stored form and back to hours, so an overflow or a
            // loss in the conversion would show. The value is copied out, because the entry is a
            // temporary.
            const auto stored = ProfileEntityMapper::toEntry(ProfileEntity(p)).updateInterval.value();
            QVERIFY(stored);
            QCOMPARE(std::chrono::duration_cast<std::chrono::hours>(*stored).count(), *hours);
            // The colon after the number keeps an expected 12 from matching a text that begins
            // with 120.
            QVERIFY(p.options->toString().startsWith(
                QStringLiteral("ProfileOptions(updateInterval: %1:").arg(*hours)));
        } else
            QCOMPARE(
                logs.count(
                    "ProfileRepositoryImpl Warning: ignoring unreadable [profile-update-interval] header"),
                1);
    }

    void testUrl_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("https") << "https://www.gstatic.com/generate_204" << true;
        // The check tolerates capitals and surrounding blanks, but testUrl() expects the text back
        // exactly as sent, so it must not be normalised.
        QTest::newRow("capitals and blanks") << " HTTP://CP.CLOUDFLARE.COM/ " << true;
        QTest::newRow("ip and port") << "http://1.1.1.1:80/x" << true;
        // A host needs a dot to be accepted, which rules out localhost even with a scheme and a
        // port.
        QTest::newRow("host without a dot") << "http://localhost:8080/" << false;
        QTest::newRow("no scheme") << "www.gstatic.com/generate_204" << false;
    }
    void testUrl()
    {
        QFETCH(QString, value);
        QFETCH(bool, kept);
        const auto p
            = ProfileParser::parse(QStringLiteral("https://x.example.com/s"), toMap({{"test-url", value}}));
        QCOMPARE(p.testUrl.has_value(), kept);
        if (kept)
            QCOMPARE(*p.testUrl, value);
    }

    void linksComeOnlyWithFigures()
    {
        const Headers links{{"support-url", "https://t.me/support"},
                            {"profile-web-page-url", "https://panel.example.com"}};
        const QString url = QStringLiteral("https://x.example.com/s");

        // Works on a copy, so that "links" still lacks the figures when it is parsed on its own
        // below.
        auto withFigures = links;
        withFigures.append({"subscription-userinfo", userInfo});
        const auto p = ProfileParser::parse(url, toMap(withFigures));
        QVERIFY(p.subInfo);
        QCOMPARE(p.subInfo->supportUrl, QStringLiteral("https://t.me/support"));
        QCOMPARE(p.subInfo->webPageUrl, QStringLiteral("https://panel.example.com"));
        QCOMPARE(p.subInfo->upload, 1);

        // The links are fields of subInfo. Without figures there is no subInfo to hold them, so
        // they are dropped.
        QVERIFY(!ProfileParser::parse(url, toMap(links)).subInfo);

        // A support link that isn't a web address costs only the link; the figures beside it are
        // kept.
        const auto badLink = ProfileParser::parse(
            url, toMap({{"subscription-userinfo", userInfo}, {"support-url", "support@example.com"}}));
        QVERIFY(badLink.subInfo && !badLink.subInfo->supportUrl);
    }

    // parseSubscriptionInfo() throws on such figures, but parse() must turn that into one warning
    // and go on. The support link is lost along with the figures, while the name is still found.
    void unreadableFiguresAreLeftOut()
    {
        test::LogCapture logs;
        const auto p = ProfileParser::parse(
            QStringLiteral("https://x.example.com/s#Mine"),
            toMap({{"subscription-userinfo", "upload=NaN; download=1; total=1; expire=1"},
                   {"support-url", "https://t.me/support"}}));
        QCOMPARE(p.name, QStringLiteral("Mine"));
        QVERIFY(!p.subInfo);
        QCOMPARE(
            logs.count("ProfileRepositoryImpl Warning: ignoring unreadable [subscription-userinfo] header"),
            1);
    }

    // A broken address is fatal, unlike a broken header. The bracket of the IPv6 host is never
    // closed, and parse() must throw even though the title would supply a name.
    void unparsableUrlFails()
    {
        QVERIFY_THROWS_EXCEPTION(
            ProfileParseError,
            (void)ProfileParser::parse(QStringLiteral("http://[::1/sub"), toMap({{"profile-title", "T"}})));
    }
};

QTEST_GUILESS_MAIN(ProfileParserTest)
#include "profile_parser_test.moc"
