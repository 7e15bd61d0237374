// The real program twice in one temporary home: the second launch hands its link over and ends.
#include "fixtures/qml_problems.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QProcessEnvironment environmentFor(const QTemporaryDir& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(home.filePath("run"));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // "url received" is a debug line: debug mode lets it through.
    QDir().mkpath(home.filePath("config/Zindle"));
    QFile prefs(home.filePath("config/Zindle/preferences.json"));
    if (!prefs.exists() && prefs.open(QIODevice::WriteOnly))
        prefs.write(R"({"debug_mode": true})");
    return env;
}

// Runs a launch that should end at once; its exit code, or -1 when it kept running.
int quickLaunch(const QTemporaryDir& home, const QStringList& arguments)
{
    QProcess second;
    second.setProcessEnvironment(environmentFor(home));
    second.start(ZINDLE_EXECUTABLE, arguments);
    if (!second.waitForFinished(30000)) {
        second.kill();
        second.waitForFinished();
        return -1;
    }
    return second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
}

} // namespace

class SingleInstanceProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void secondLaunchHandsItsLinkToTheFirst()
    {
        QTemporaryDir home;
        QProcess first;
        first.setProcessEnvironment(environmentFor(home));
        first.start(ZINDLE_EXECUTABLE);
        QVERIFY(first.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput()).contains("bootstrap took ["), 20000);

        const QByteArray link = "clash://install-config?url=https%3A%2F%2Fexample.com%2Fsub&name=Work";
        QCOMPARE(quickLaunch(home, {QString::fromUtf8(link)}), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += first.readAllStandardOutput()).contains("url received: [clash://install-config/***]"),
            20000);

        // The shop's return link reaches the payment channel of the root view.
        QTRY_VERIFY_WITH_TIMEOUT(
            (out += first.readAllStandardOutput()).contains("payment callback channel ready"), 20000);
        QCOMPARE(quickLaunch(home, {QStringLiteral("zindle://payment/callback?trade_no=T%2601")}), 0);
        QTRY_VERIFY_WITH_TIMEOUT((out += first.readAllStandardOutput())
                                     .contains("[PaymentDeepLinkHandler] [onPaymentCallback] received"),
                                 20000);

        // Bad bytes on the socket are dropped and the instance keeps answering.
        const QStringList sockets = QDir(home.filePath("run")).entryList({"zindle-*.sock"}, QDir::System);
        QCOMPARE(sockets.size(), 1);
        QLocalSocket bad;
        bad.connectToServer(home.filePath("run/" + sockets.first()));
        QVERIFY(bad.waitForConnected(2000));
        bad.write(QByteArray("\xff\xff\xff\xffgarbage", 11));
        QVERIFY(bad.waitForDisconnected(5000));

        // Without a link it only raises the window.
        const int before = int(out.count("url received"));
        QCOMPARE(quickLaunch(home, {}), 0);
        QTest::qWait(300);
        out += first.readAllStandardOutput();
        QCOMPARE(int(out.count("url received")), before);

        // Another home is an instance of its own.
        QTemporaryDir otherHome;
        QProcess other;
        other.setProcessEnvironment(environmentFor(otherHome));
        other.start(ZINDLE_EXECUTABLE);
        QVERIFY(other.waitForStarted());
        QByteArray otherOut;
        QTRY_VERIFY_WITH_TIMEOUT((otherOut += other.readAllStandardOutput()).contains("bootstrap took ["),
                                 20000);
        QCOMPARE(other.state(), QProcess::Running);
        QCOMPARE(first.state(), QProcess::Running);

        other.kill();
        other.waitForFinished();
        first.kill();
        first.waitForFinished();
        out += first.readAllStandardOutput();
        otherOut += other.readAllStandardOutput();
        QVERIFY2(zindle::test::qmlProblemsIn(out + otherOut).isEmpty(),
                 qPrintable(zindle::test::qmlProblemsIn(out + otherOut).join(u'\n')));

        // A socket left by the killed instance does not stop the next launch from taking over.
        QProcess next;
        next.setProcessEnvironment(environmentFor(home));
        next.start(ZINDLE_EXECUTABLE);
        QByteArray nextOut;
        QTRY_VERIFY_WITH_TIMEOUT((nextOut += next.readAllStandardOutput()).contains("bootstrap took ["),
                                 20000);
        next.kill();
        next.waitForFinished();
        nextOut += next.readAllStandardOutput();
        QVERIFY2(zindle::test::qmlProblemsIn(nextOut).isEmpty(),
                 qPrintable(zindle::test::qmlProblemsIn(nextOut).join(u'\n')));
    }
};

QTEST_GUILESS_MAIN(SingleInstanceProcessTest)
#include "single_instance_process_test.moc"
