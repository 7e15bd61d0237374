/*
 * Starts the built program as a child process in an empty temporary home and judges it by its exit
 * status, its standard output and its app.log. One test sends a termination signal after the first
 * frame and looks for the teardown's log lines in order; the other waits for the bootstrap to end,
 * kills the process and checks the format of console and file lines. Each test owns its home
 * folder, so settings and logs don't carry over from one to the next. Output is gathered in one
 * growing buffer, because each read of the pipe removes what it returns.
 */
#include "fixtures/qml_problems.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

// Runs the real program in a fresh home folder and reads what it writes.
class HostProcessTest : public QObject
{
    Q_OBJECT

    static QProcessEnvironment freshHome(const QTemporaryDir& home)
    {
        // Starts from the system environment and overrides only the home, the XDG folders and the
        // platform plugin; offscreen needs no display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

private slots:
    // A termination signal runs the teardown and ends the process cleanly.
    void terminationSignalTearsDownAndExitsWithZero_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void terminationSignalTearsDownAndExitsWithZero()
    {
        QFETCH(int, signo);
        QTemporaryDir home;
        // The teardown's lines are debug lines: debug mode keeps them in app.log.
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral("config/Zindle")));
        // This path has to lie under the folder that freshHome() names as XDG_CONFIG_HOME, or the
        // setting isn't found.
        QFile prefs(home.filePath(QStringLiteral("config/Zindle/preferences.json")));
        QVERIFY(prefs.open(QIODevice::WriteOnly));
        prefs.write(R"({"debug_mode": true})");
        // Closing flushes the text to disk before the program starts and reads it.
        prefs.close();
        QProcess zindle;
        QProcessEnvironment env = freshHome(home);
        // The signal goes once the root view is drawn, so the teardown's listener is there.
        env.insert("ZINDLE_REPORT_FIRST_FRAME", "1");
        zindle.setProcessEnvironment(env);
        zindle.start(ZINDLE_EXECUTABLE);
        QVERIFY(zindle.waitForStarted());
        QByteArray out;
        // The condition runs anew at each poll and appends what has come since, so a text split
        // over two reads is still found.
        QTRY_VERIFY_WITH_TIMEOUT((out += zindle.readAllStandardOutput()).contains("first frame"), 20000);
        ::kill(pid_t(zindle.processId()), signo);
        QVERIFY(zindle.waitForFinished(20000));
        // What the program wrote during its teardown may still be unread, and it belongs to the
        // check for QML problems.
        out += zindle.readAllStandardOutput();
        QCOMPARE(zindle.exitStatus(), QProcess::NormalExit);
        QCOMPARE(zindle.exitCode(), 0);
        QVERIFY2(zindle::test::qmlProblemsIn(out).isEmpty(),
                 qPrintable(zindle::test::qmlProblemsIn(out).join(u'\n')));

        QFile log(QDir(home.filePath("data")).filePath("Zindle/app.log"));
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QString content = QString::fromUtf8(log.readAll());
        const QStringList expected{"app exit requested, running teardown", "teardown: aborting connection",
                                   "teardown: clearing system proxy on port 12334",
                                   "teardown finished, allowing exit"};
        // Each search starts where the last line was found, so the expected lines have to appear
        // in this order; other log lines may stand between them.
        qsizetype at = 0;
        for (const QString& line : expected) {
            const qsizetype found = content.indexOf(line, at);
            QVERIFY2(found >= 0, qPrintable(line + "\n" + content.right(3000)));
            at = found;
        }
    }

    void startsLogsAndMountsTheRootView()
    {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess zindle;
        zindle.setProcessEnvironment(env);
        zindle.start(ZINDLE_EXECUTABLE);
        QVERIFY(zindle.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += zindle.readAllStandardOutput()).contains("bootstrap took ["), 20000);
        // Still running: the app keeps the process alive on its own.
        QCOMPARE(zindle.state(), QProcess::Running);
        // The process is killed outright, so no teardown runs and the exit status isn't checked
        // here.
        zindle.kill();
        zindle.waitForFinished();
        out += zindle.readAllStandardOutput();
        QVERIFY2(zindle::test::qmlProblemsIn(out).isEmpty(),
                 qPrintable(zindle::test::qmlProblemsIn(out).join(u'\n')));

        const QStringList lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        // The fraction has three or six digits: 12:00:00.123 and 12:00:00.123456 match,
        // 12:00:00.1234 doesn't. Blanks pad the level before the name in brackets.
        const QRegularExpression console(
            R"(^\d\d:\d\d:\d\d\.\d{3}(\d{3})? \[(DEBUG|INFO|WARNING|ERROR)\]\s+ \[[^\]]+\] .*$)");
        const QStringList frameLines = lines.filter("[bootstrap]");
        QVERIFY(frameLines.size() >= 3);
        for (const QString& l : frameLines)
            QVERIFY2(console.match(l).hasMatch(), qPrintable(l));
        QVERIFY(frameLines[0].contains("[INFO]     [bootstrap] initializing [directories]"));
        QCOMPARE(lines.filter("bootstrap took [").size(), 1);

        QFile log(QDir(home.filePath("data")).filePath("Zindle/app.log"));
        QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
        const QString content = QString::fromUtf8(log.readAll());
        const QRegularExpression fileLine(R"(^\d\d:\d\d:\d\d\.\d{3}(\d{3})? - \[[DIWE]\] [^:]+: .*$)");
        const QStringList fileLines = content.split('\n', Qt::SkipEmptyParts);
        QVERIFY(!fileLines.isEmpty());
        QVERIFY2(fileLine.match(fileLines.first()).hasMatch(), qPrintable(fileLines.first()));
        // A record's error and stack trace follow it on lines of their own.
        const QRegularExpression timeOfDay(R"(^\d\d:\d\d:\d\d\.)");
        for (const QString& l : fileLines)
            if (timeOfDay.match(l).hasMatch())
                QVERIFY2(fileLine.match(l).hasMatch(), qPrintable(l));
        QVERIFY(content.contains("] bootstrap: bootstrap took ["));
    }
};

// No GUI application is needed here, since only the child process draws.
QTEST_GUILESS_MAIN(HostProcessTest)
#include "host_process_test.moc"
