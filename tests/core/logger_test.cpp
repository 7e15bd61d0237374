/*
 * Checks logging from the single record up to the process-wide error handlers. The format tests
 * build records with a fixed time of day and compare the exact text, the printer tests read back a
 * real file in a temporary directory, and the handler tests log through the global functions and
 * look at what LogCapture and a fake analytics service received. The printer, the threshold and
 * the analytics instance are shared by the whole process, so a test that replaces one puts the
 * earlier value, or null for analytics, back before the next test runs.
 */
#include "core/analytics/analytics_service.h"
#include "core/logger/custom_logger.h"
#include "core/logger/layer_loggers.h"
#include "core/logger/logger.h"
#include "core/logger/logger_controller.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "singbox/model/log_level.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <ctime>

using namespace zindle;
using namespace std::chrono;

namespace {

// A record made at the given local time of day, today.
std::chrono::system_clock::time_point localTime(int h, int m, int s, int micros)
{
    // The date comes from the clock and only the time of day is replaced. Going through local time
    // in both directions keeps the expected text the same in whatever time zone the test runs.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    // std::tm holds whole seconds, so the fraction is added after the conversion: 8, 15, 2 with
    // 250117 becomes 08:15:02.250117.
    return system_clock::from_time_t(std::mktime(&tm)) + microseconds(micros);
}

// Keeps each crash event as "reason|stack" in call order. The coroutine never suspends and a QCoro
// task starts at once, so the entry is in the list when logCrash returns.
class RecordingAnalytics : public AnalyticsService
{
public:
    QCoro::Task<> logCrash(QString reason, std::optional<QString> stack) override
    {
        // A missing stack is written as "-", which keeps it apart from an empty one: reason "x"
        // without a stack gives "x|-".
        crashes << reason + u'|' + stack.value_or(QStringLiteral("-"));
        co_return;
    }
    QStringList crashes;
};

// Empty on purpose: with DerivedRepository below it makes two levels under InfraLogger, enough to
// tell the static class from the run-time class.
class SampleRepository : public InfraLogger
{
};
class DerivedRepository : public SampleRepository
{
};

} // namespace

// Qt Test runs a slot ending in _data first and then the slot of the same name once per row, so
// the column names there must match the QFETCH names here.
class LoggerTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin two rules. The fraction has three digits when the microseconds are a multiple
    // of 1000 (250000 gives .250, 0 gives .000) and six otherwise (1 gives .000001). The level tag
    // is padded to 11 characters, so the logger names line up.
    void consoleLineFormat_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("expected");
        QTest::newRow("info, microseconds")
            << int(Level::Info) << 250117 << "08:15:02.250117 [INFO]     [bootstrap] initializing [app info]";
        QTest::newRow("warning, milliseconds only")
            << int(Level::Warning) << 250000 << "08:15:02.250 [WARNING]  [bootstrap] initializing [app info]";
        QTest::newRow("debug") << int(Level::Debug) << 1
                               << "08:15:02.000001 [DEBUG]    [bootstrap] initializing [app info]";
        QTest::newRow("error") << int(Level::Error) << 0
                               << "08:15:02.000 [ERROR]    [bootstrap] initializing [app info]";
    }
    void consoleLineFormat()
    {
        QFETCH(int, level);
        QFETCH(int, micros);
        QFETCH(QString, expected);
        // The message has brackets of its own, which must come out unchanged next to the bracketed
        // level and logger name.
        LogRecord r{
            Level(level), "initializing [app info]", "bootstrap", localTime(8, 15, 2, micros), {}, {}};
        QCOMPARE(ConsolePrinter::formatLine(r), expected);
    }

    // In the file the level shrinks to one letter, and error and stack each take a line of their
    // own. A stack without an error must not leave an empty line in the error's place.
    void fileRecordFormat_data()
    {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("stack");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QString() << QString() << "08:15:02.250 - [W] repo: careful\n";
        QTest::newRow("error and stack") << "boom"
                                         << "#0 here"
                                         << "08:15:02.250 - [W] repo: careful\nboom\n#0 here\n";
        QTest::newRow("stack without error") << QString() << "#0 here"
                                             << "08:15:02.250 - [W] repo: careful\n#0 here\n";
    }
    void fileRecordFormat()
    {
        QFETCH(QString, error);
        QFETCH(QString, stack);
        QFETCH(QString, expected);
        // A null string in the row stands for an absent field and becomes nullopt; an empty but
        // non-null string would count as present.
        LogRecord r{Level::Warning,
                    "careful",
                    "repo",
                    localTime(8, 15, 2, 250000),
                    error.isNull() ? std::nullopt : std::optional(error),
                    stack.isNull() ? std::nullopt : std::optional(stack)};
        QCOMPARE(FileLogPrinter::formatRecord(r), expected);
    }

    // Passing a callable instead of text lets the logger put off building the message until the
    // level has passed. Debug lies below the Info threshold, so the flag must stay false.
    void thresholdSkipsRecordsWithoutFormattingThem()
    {
        test::LogCapture capture(Level::Info);
        bool evaluated = false;
        auto& log = Logger::get("threshold");
        log.debug([&] {
            evaluated = true;
            return QStringLiteral("hidden");
        });
        log.info("shown");
        QVERIFY(!evaluated);
        QCOMPARE(capture.lines(), QStringList{"threshold Info: shown"});
    }

    // Compares addresses, not contents: callers hold the logger by reference, and two lookups of
    // one name must reach the same object.
    void sameNameSameLogger()
    {
        QCOMPARE(&Logger::get("a.b"), &Logger::get("a.b"));
        QCOMPARE(Logger::get("a.b").fullName(), QStringLiteral("a.b"));
    }

    void mixinsNameTheRunTimeClass()
    {
        DerivedRepository derived;
        // The static type is the base here, so the expected name can only come from the object's
        // run-time type.
        const SampleRepository& asBase = derived;
        QCOMPARE(asBase.logger().fullName(), QStringLiteral("DerivedRepository"));
        SampleRepository plain;
        QCOMPARE(plain.logger().fullName(), QStringLiteral("SampleRepository"));
    }

    void filePrinterEmptiesTheFileAtTheFirstRecord()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.log");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old run\n");
        }
        FileLogPrinter printer(path);
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        QCOMPARE(check.readAll(), QByteArray("old run\n")); // untouched until a record arrives
        printer.onLog({Level::Info, "first", "app", system_clock::now(), {}, {}});
        // The same handle is read again from the start. It was opened before the record came, so
        // the printer must empty the file in place, and the record must have reached it by the
        // time onLog returns.
        check.seek(0);
        QVERIFY(check.readAll().endsWith("app: first\n"));
    }

    // A writer that kept its old offset after someone else cut the file to zero would write far
    // past the end, and the gap would read as NUL bytes. The next record must land at the start
    // instead.
    void truncatedByOthersTheFileGetsNoHoleOfNulBytes()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.log");
        FileLogPrinter printer(path);
        for (int i = 0; i < 50; ++i)
            printer.onLog(
                {Level::Info, QStringLiteral("line %1").arg(i), "app", system_clock::now(), {}, {}});
        // What the log-files step does at start-up.
        QVERIFY(QFile::resize(path, 0));
        printer.onLog({Level::Info, "after", "app", system_clock::now(), {}, {}});
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray content = f.readAll();
        // Shown as hex on failure, because NUL bytes would not be visible in plain text.
        QVERIFY2(!content.contains('\0'), content.left(40).toHex().constData());
        QVERIFY(content.endsWith("app: after\n"));
        QCOMPARE(content.count('\n'), 1);
    }

    void controllerWritesConsoleAndFileFromManyThreads()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("app.log");
        const auto previous = Logger::printer();
        LoggerController::init(path);
        const int threads = 4, perThread = 200;
        QList<QThread*> workers;
        for (int t = 0; t < threads; ++t) {
            // perThread needs no capture, being a const int with a constant initializer; t changes
            // with the loop and is copied.
            workers << QThread::create([t] {
                auto& log = Logger::get(QStringLiteral("worker"));
                for (int i = 0; i < perThread; ++i)
                    log.info(QStringLiteral("t%1 n%2").arg(t).arg(i));
            });
            workers.last()->start();
        }
        // Waiting for the workers before the printer is put back makes sure their records all go
        // to this file. A QThread must also have finished before it is deleted.
        for (auto* w : workers) {
            w->wait();
            delete w;
        }
        Logger::setPrinter(previous);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // 4 threads with 200 records give 800 lines, and split adds an empty piece after the last
        // newline, hence 801. Torn or interleaved writes would show as a line without the marker.
        QCOMPARE(lines.size(), threads * perThread + 1);
        for (int i = 0; i < lines.size() - 1; ++i)
            QVERIFY2(lines[i].contains(" - [I] worker: t"), lines[i].constData());
    }

    void globalHandlersLogOnAppAndSendTheCrashEvent_data()
    {
        QTest::addColumn<bool>("framework");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("crashes");
        QTest::newRow("framework error")
            << true << false << QStringList{"app Error: " + Logger::frameworkErrorPrefix + "bad binding"}
            << QStringList{"bad binding|#0 qml"};
        // A silent framework error must leave no trace at all, neither a log line nor a crash
        // event.
        QTest::newRow("silent framework error") << true << true << QStringList{} << QStringList{};
        QTest::newRow("uncaught async error")
            << false << false << QStringList{"app Error: PlatformDispatcherError: bad binding"}
            << QStringList{"bad binding|#0 qml"};
    }
    void globalHandlersLogOnAppAndSendTheCrashEvent()
    {
        QFETCH(bool, framework);
        QFETCH(bool, silent);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, crashes);
        test::LogCapture capture;
        RecordingAnalytics analytics;
        AnalyticsService::setInstance(&analytics);
        if (framework) {
            Logger::logFrameworkError({"bad binding", QStringLiteral("#0 qml"), silent});
        } else {
            const ErrorInfo e{std::make_exception_ptr(std::runtime_error("bad binding")),
                              QStringLiteral("#0 qml")};
            QVERIFY(Logger::logPlatformDispatcherError(e));
        }
        // Done before the comparisons: a failing QCOMPARE returns from the slot, and the global
        // pointer would then outlive the local object.
        AnalyticsService::setInstance(nullptr);
        QCOMPARE(capture.lines(), lines);
        QCOMPARE(analytics.crashes, crashes);
        // The silent row records nothing, and front() must not be called on an empty list.
        if (!lines.isEmpty()) {
            QCOMPARE(capture.records().front().error, std::optional<QString>("bad binding"));
            QCOMPARE(capture.records().front().stackTrace, std::optional<QString>("#0 qml"));
        }
    }

    void crashEventFailureIsSwallowed()
    {
        struct Throwing : AnalyticsService
        {
            QCoro::Task<> logCrash(QString, std::optional<QString>) override
            {
                throw std::runtime_error("analytics down");
                // Never reached, but it makes the function a coroutine, so the exception is stored
                // in the task and comes out when the task is awaited, not from the call itself.
                co_return;
            }
        } throwing;
        test::LogCapture capture;
        AnalyticsService::setInstance(&throwing);
        QVERIFY(Logger::logPlatformDispatcherError({std::make_exception_ptr(std::runtime_error("x")), {}}));
        AnalyticsService::setInstance(nullptr);
        // The failed crash event leaves a debug line of its own, after the error line.
        QCOMPARE(capture.lines(),
                 (QStringList{"app Error: PlatformDispatcherError: x",
                              "AnalyticsService Debug: crash event not sent"}));
        // The last record carries the error of the failed sending, not the "x" that was being
        // reported.
        QCOMPARE(capture.records().back().error, std::optional<QString>("analytics down"));
    }

    void postInitSetsTheFinalThreshold_data()
    {
        QTest::addColumn<bool>("debug");
        QTest::addColumn<int>("threshold");
        QTest::newRow("debug mode") << true << int(Level::All);
        QTest::newRow("normal") << false << int(Level::Info);
    }
    void postInitSetsTheFinalThreshold()
    {
        QFETCH(bool, debug);
        QFETCH(int, threshold);
        // Remembered because postInit changes the threshold for the whole process.
        const auto before = Logger::threshold();
        test::await(LoggerController::postInit(debug));
        QCOMPARE(int(Logger::threshold()), threshold);
        Logger::setThreshold(before);
    }

    // The choices are a subset: fatal can be parsed by name without being offered. Names match by
    // exact case, so "WARN" gives nothing.
    void logLevelChoicesAndNames()
    {
        QCOMPARE(log_level::choices(),
                 (QList<LogLevel>{LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn}));
        QCOMPARE(log_level::name(LogLevel::warn), QStringLiteral("warn"));
        QCOMPARE(log_level::toText(LogLevel::panic), QStringLiteral("LogLevel.panic"));
        QCOMPARE(log_level::fromName("fatal"), std::optional(LogLevel::fatal));
        QCOMPARE(log_level::fromName("WARN"), std::nullopt);
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed. The .moc include must follow
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(LoggerTest)
#include "logger_test.moc"
