#include "core/async/timer_source.h"
#include "core/logger/url_for_log.h"
#include "core/providers/provider_container.h"
#include "core/utils/byte_formatter.h"
#include "core/utils/date_time_formatter.h"
#include "core/utils/interval_in_seconds_converter.h"
#include "core/utils/optional_range.h"
#include "core/utils/ref_life_cycle.h"
#include "core/utils/text_direction.h"
#include "core/utils/uri_utils.h"
#include "core/utils/validators.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_launcher.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

struct Counter
{
    int builds = 0;
    int disposals = 0;
};
Counter g_counter;

const Provider<int> delayedProvider{"delayedProvider",
                                    [](Ref& ref) {
                                        ref.onDispose([] { ++g_counter.disposals; });
                                        return ++g_counter.builds;
                                    },
                                    RefLifeCycle::disposeDelay(10s)};

} // namespace

class UtilsTest : public QObject
{
    Q_OBJECT

private slots:
    void isUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        QTest::newRow("https") << "https://example.com/sub?token=1" << true;
        QTest::newRow("capitals and spaces around") << "  HTTPS://EXAMPLE.COM/Path  " << true;
        QTest::newRow("ftp with port") << "ftp://files.example.org:2121/a" << true;
        QTest::newRow("user info") << "http://user:pw@example.com" << true;
        QTest::newRow("four groups, any value") << "http://999.1.1.1:8080" << true;
        QTest::newRow("hyphenated labels") << "https://my-sub.host-name.io" << true;
        QTest::newRow("unicode host") << "https://пример.рф" << true;
        QTest::newRow("no dot in host") << "http://localhost:8080" << false;
        QTest::newRow("no scheme") << "example.com" << false;
        QTest::newRow("other scheme") << "vmess://example.com" << false;
        QTest::newRow("one-letter top label") << "http://example.c" << false;
        QTest::newRow("anything may follow the host") << "http://example.com:8 trailing" << true;
        QTest::newRow("empty") << "" << false;
    }
    void isUrl()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(zindle::isUrl(text), expected);
    }

    void isPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");
        for (const char* ok : {"1", "80", "2080", "10000", "59999", "64999", "65499", "65529", "65535"})
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        for (const char* bad : {"0", "65536", "70000", "080", "+80", " 80", "80 ", "-1", "", "8o"})
            QTest::newRow(qPrintable(u"bad '"_qs + QString::fromLatin1(bad) + u"'"_qs))
                << QString::fromLatin1(bad) << false;
    }
    void isPort()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(zindle::isPort(text), expected);
    }

    void byteFormatter_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("size 0") << ByteFormatter::size(0) << "0B";
        QTest::newRow("size 1023") << ByteFormatter::size(1023) << "1023B";
        QTest::newRow("size 1024") << ByteFormatter::size(1024) << "1KiB";
        QTest::newRow("size 1536") << ByteFormatter::size(1536) << "1.5KiB";
        QTest::newRow("size just under a MiB stays KiB") << ByteFormatter::size(1048575) << "1024KiB";
        QTest::newRow("size two decimals") << ByteFormatter::size(1234567) << "1.18MiB";
        QTest::newRow("size TiB") << ByteFormatter::size(5LL << 40) << "5TiB";
        QTest::newRow("size largest qint64")
            << ByteFormatter::size(std::numeric_limits<qint64>::max()) << "8EiB";
        QTest::newRow("sizeGB half") << ByteFormatter::sizeGB(536870912) << "0.5GiB";
        QTest::newRow("sizeGB zero") << ByteFormatter::sizeGB(0) << "0GiB";
        QTest::newRow("sizeGB small") << ByteFormatter::sizeGB(1024) << "0GiB";
        QTest::newRow("sizeOf") << ByteFormatter::sizeOf(2LL << 30, 10LL << 30) << "2GiB / 10GiB";
        QTest::newRow("sizeOf fractions")
            << ByteFormatter::sizeOf(1610612736, 107374182400) << "1.5GiB / 100GiB";
        QTest::newRow("speed 0") << ByteFormatter::speed(0) << "0B/s";
        QTest::newRow("speed 2048") << ByteFormatter::speed(2048) << "2KiB/s";
        QTest::newRow("speed MiB") << ByteFormatter::speed(3 * 1048576 + 524288) << "3.5MiB/s";
    }
    void byteFormatter()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void dateTimeFormatter()
    {
        const QDateTime at(QDate(2024, 1, 5), QTime(14, 3));
        QCOMPARE(DateTimeFormatter::format(at), u"Jan 5, 2024 14:03"_qs);
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
        QCOMPARE(DateTimeFormatter::format(QDateTime(QDate(2023, 12, 25), QTime(9, 7))),
                 u"Dec 25, 2023 09:07"_qs);
        QLocale::setDefault(QLocale::c());
    }

    void textDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("english") << "hello world" << false;
        QTest::newRow("arabic") << "مرحبا بالعالم" << true;
        QTest::newRow("persian with a link and digits") << "سلام http://example.com 123" << true;
        QTest::newRow("one of two words rtl is over 40 %") << "שלום world" << true;
        QTest::newRow("one of three words rtl is under 40 %") << "שלום big world" << false;
        QTest::newRow("only digits") << "123 456" << false;
        QTest::newRow("empty") << "" << false;
    }
    void textDirection()
    {
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        QCOMPARE(TextDirection::ofText(text) == Qt::RightToLeft, rtl);
        QCOMPARE(TextDirection::ofField(text).has_value(), !text.isEmpty());
    }

    void optionalRangeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowEmpty");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected"); // the text form, or the error text
        QTest::newRow("both") << "10-30" << false << true << "OptionalRange(min: 10, max: 30)";
        QTest::newRow("spaces around one") << " 5 " << false << true << "OptionalRange(min: 5, max: null)";
        QTest::newRow("spaces around both") << "1 - 2" << false << true << "OptionalRange(min: 1, max: 2)";
        QTest::newRow("reversed is kept") << "30-10" << false << true << "OptionalRange(min: 30, max: 10)";
        QTest::newRow("empty allowed") << "" << true << true << "OptionalRange(min: null, max: null)";
        QTest::newRow("empty refused")
            << "" << false << false << "FormatException: Invalid radix-10 number: ";
        QTest::newRow("three parts") << "1-2-3" << false << false << "Invalid range: 1-2-3";
        QTest::newRow("negative") << "-5" << false << false << "FormatException: Invalid radix-10 number: ";
        QTest::newRow("not a number")
            << "a-3" << true << false << "FormatException: Invalid radix-10 number: a";
        QTest::newRow("open end") << "10-" << true << false << "FormatException: Invalid radix-10 number: ";
        QTest::newRow("plus sign") << "+5" << false << false
                                   << "FormatException: Invalid radix-10 number: +5";
    }
    void optionalRangeParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowEmpty);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        try {
            const auto range = OptionalRange::parse(text, allowEmpty);
            QVERIFY2(ok, "parsed but should fail");
            QCOMPARE(range.toString(), expected);
            QCOMPARE(OptionalRange::tryParse(text, allowEmpty), std::optional(range));
        } catch (const std::invalid_argument& e) {
            QVERIFY2(!ok, e.what());
            QCOMPARE(QString::fromUtf8(e.what()), expected);
            QCOMPARE(OptionalRange::tryParse(text, allowEmpty), std::nullopt);
        }
    }

    void optionalRangeFormatAndPresent()
    {
        QCOMPARE((OptionalRange{10, 30}).format(), u"10-30"_qs);
        QCOMPARE((OptionalRange{7, std::nullopt}).format(), u"7"_qs);
        QCOMPARE((OptionalRange{std::nullopt, 9}).format(), u"9"_qs);
        QCOMPARE(OptionalRange{}.format(), QString());
        QCOMPARE((OptionalRange{10, 30}).present(), u"10-30"_qs);
        QCOMPARE(OptionalRange{}.present(), u"Not Set"_qs);
        QCOMPARE((OptionalRange{10, 30}).toJson(), u"10-30"_qs);
        QCOMPARE(OptionalRange::fromJson(OptionalRange{}.toJson(), true), OptionalRange{});
        QCOMPARE(qHash(OptionalRange{1, 2}), qHash(OptionalRange{1, 2}));
        QVERIFY(qHash(OptionalRange{0, std::nullopt}) != qHash(OptionalRange{}));
    }

    void intervalInSecondsConverter()
    {
        QCOMPARE(IntervalInSecondsConverter::fromJson(nlohmann::ordered_json(600)),
                 std::chrono::milliseconds(600s));
        QVERIFY(IntervalInSecondsConverter::toJson(1999ms) == nlohmann::ordered_json(1));
        QVERIFY(IntervalInSecondsConverter::toJson(-1500ms) == nlohmann::ordered_json(-1));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 (void)IntervalInSecondsConverter::fromJson(nlohmann::ordered_json(1.5)));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 (void)IntervalInSecondsConverter::fromJson(nlohmann::ordered_json("60")));
    }

    void urlForLogKeepsSchemeHostAndPort_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("host and port") << "http://127.0.0.1:8080"
                                       << "http://127.0.0.1:8080";
        QTest::newRow("bare path") << "https://h.example/"
                                   << "https://h.example";
        QTest::newRow("user information") << "https://user:pass@h.example"
                                          << "https://h.example/***";
        QTest::newRow("fragment") << "https://h.example#T0K3N"
                                  << "https://h.example/***";
        QTest::newRow("blanks around") << " https://h.example/sub?token=T0K3N "
                                       << "https://h.example/***";
        QTest::newRow("no scheme") << "h.example/sub?token=T0K3N"
                                   << "***";
    }
    void urlForLogKeepsSchemeHostAndPort()
    {
        QFETCH(QString, url);
        QTEST(urlForLog(url), "logged");
    }

    // Every URL is logged cut to its scheme and host: a link can carry an account's token.
    void tryLaunch_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("launched");
        QTest::addColumn<QString>("logged");
        QTest::newRow("https") << "https://zindle.app/" << true << "https://zindle.app";
        QTest::newRow("http") << "http://example.com" << true << "http://example.com";
        QTest::newRow("token in path and query")
            << "https://sub.example.com/s/T0K3N?token=T0K3N" << true << "https://sub.example.com/***";
        QTest::newRow("mailto") << "mailto:support@example.com" << true << "mailto:***";
        QTest::newRow("telegram") << "tg://resolve?domain=zindle" << true << "tg://resolve/***";
        QTest::newRow("file inside the app folder") << "@app/app.log" << true << "file:***";
        QTest::newRow("the app folder itself") << "@app" << true << "file:***";
        QTest::newRow("file outside") << "@outside/secret.txt" << false << "file:***";
        QTest::newRow("climbing out with ..") << "@app/../outside/secret.txt" << false << "file:***";
        QTest::newRow("a link out of the app folder") << "@app/link/secret.txt" << false << "file:***";
        QTest::newRow("sibling folder with the same prefix") << "@app-evil/x.txt" << false << "file:***";
        QTest::newRow("javascript") << "javascript:alert(1)" << false << "javascript:***";
        QTest::newRow("remote file") << "file://host/share/x" << false << "file://host/***";
        QTest::newRow("custom scheme") << "zindle://import?url=x" << false << "zindle://import/***";
    }
    void tryLaunch()
    {
        QFETCH(QString, url);
        QFETCH(bool, launched);
        QFETCH(QString, logged);
        QTemporaryDir root;
        QDir(root.path()).mkpath(u"app"_qs);
        QDir(root.path()).mkpath(u"outside"_qs);
        QDir(root.path()).mkpath(u"app-evil"_qs);
        for (const char* f : {"app/app.log", "outside/secret.txt", "app-evil/x.txt"}) {
            QFile file(root.filePath(QString::fromLatin1(f)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::link(root.filePath(u"outside"_qs), root.filePath(u"app/link"_qs)));
        QUrl target = url.startsWith(u'@') ? QUrl::fromLocalFile(root.path() + u'/' + url.mid(1)) : QUrl(url);

        test::RecordingLauncher launcher;
        UrlLauncher::setInstance(&launcher);
        test::LogCapture log;
        const bool result = test::await(UriUtils::tryLaunch(target, {root.filePath(u"app"_qs)}));
        UrlLauncher::setInstance(nullptr);
        QCOMPARE(result, launched);
        QCOMPARE(launcher.launched.size(), launched ? 1 : 0);
        QStringList expected{u"UriUtils Debug: launching [%1]"_qs.arg(logged)};
        if (!launched)
            expected << u"UriUtils Warning: refusing to launch [%1]"_qs.arg(logged);
        QCOMPARE(log.lines(), expected);
    }

    void tryLaunchReportsWhatTheSystemCannotOpen()
    {
        test::RecordingLauncher launcher;
        UrlLauncher::setInstance(&launcher);
        test::LogCapture log;
        launcher.launchable = false;
        QVERIFY(!test::await(UriUtils::tryLaunch(QUrl(u"https://a.example"_qs))));
        QVERIFY(log.contains(u"UriUtils Warning: can't launch [https://a.example]"_qs));
        launcher.launchable = true;
        launcher.throws = true;
        QVERIFY(!test::await(UriUtils::tryLaunch(QUrl(u"https://b.example"_qs))));
        UrlLauncher::setInstance(nullptr);
        const auto records = log.records();
        const auto it = std::find_if(records.begin(), records.end(), [](const LogRecord& r) {
            return r.message == u"error launching [https://b.example]";
        });
        QVERIFY(it != records.end());
        QCOMPARE(it->level, Level::Warning);
        QCOMPARE(it->error, std::optional<QString>(u"launcher crashed"_qs));
    }

    void disposeDelayKeepsStateForAReturningListener()
    {
        ScopedVirtualTime time;
        g_counter = {};
        ProviderContainer container;
        {
            auto sub = container.listen(delayedProvider, [](int) {});
            QCOMPARE(container.read(delayedProvider), 1);
        }
        time.timers.advance(5s);
        QVERIFY(container.exists(delayedProvider));
        {
            auto sub = container.listen(delayedProvider, [](int) {}); // back within the delay
            time.timers.advance(20s);
            QCOMPARE(container.read(delayedProvider), 1);
            QCOMPARE(g_counter.disposals, 0);
        }
        time.timers.advance(9999ms);
        QCOMPARE(g_counter.disposals, 0);
        time.timers.advance(1ms);
        QCOMPARE(g_counter.disposals, 1);
        QCOMPARE(container.read(delayedProvider), 2); // built afresh
    }
};

QTEST_GUILESS_MAIN(UtilsTest)
#include "utils_test.moc"
