// The system proxy in a private desktop session: the proxy core sets GNOME's (real gsettings and dconf)
// and KDE's (stand-in tools) proxy while running and clears it when stopped; the app's quit clear and
// start-up repair leave the user's own settings alone; a core killed while connected leaves its setting,
// and the next start-up clears it. Refuses to run outside scripts/run-in-private-desktop.sh.
#include "bootstrap/startup_work.h"
#include "core/app_info/environment.h"
#include "core/directories/app_directories.h"
#include "core/preferences/preferences_store.h"
#include "features/panel/data/panel_settings.h"
#include "features/system_proxy/data/stale_system_proxy_repair.h"
#include "features/system_proxy/data/system_proxy_provider.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/await.h"
#include "fixtures/fake_desktop_tools.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/gnome_proxy_settings.h"
#include "fixtures/log_capture.h"
#include "fixtures/recording_window_control.h"
#include "fixtures/test_places.h"
#include "platform/system_proxy/linux_system_proxy.h"
#include "singbox/service/singbox_service_provider.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::platform;

namespace {

using test::gsettings;
const QString& proxySchema = test::gnomeProxySchema;

// An empty kind reads the root schema, which holds the mode; "http" reads
// org.gnome.system.proxy.http. The answer keeps the quotes gsettings prints, hence expected values
// such as "'none'" for strings and a bare number for ports.
QString gnome(const QString& kind, const QString& key)
{
    return gsettings({"get", kind.isEmpty() ? proxySchema : proxySchema + u'.' + kind, key});
}

// The value goes to gsettings as written, so a string must bring its own single quotes, while a
// port is passed as plain digits.
void setGnome(const QString& kind, const QString& key, const QString& value)
{
    gsettings({"set", kind.isEmpty() ? proxySchema : proxySchema + u'.' + kind, key, value});
}

// What the core sets: every kind on 127.0.0.1 at port, manual mode.
void setGnomeAsOurs(int port)
{
    for (const char* kind : {"http", "https", "socks"}) {
        setGnome(kind, "host", "'127.0.0.1'");
        setGnome(kind, "port", QString::number(port));
    }
    // The mode comes last, so manual mode is switched on with all three addresses already in
    // place.
    setGnome({}, "mode", "'manual'");
}

// The proxy core in a child process, driven line by line.
class CoreChild
{
public:
    // Returns without waiting for the core. A test has to call replyTo("start") before it looks at
    // the desktop settings, or it may read them too early.
    CoreChild(const QString& workDir, int port, bool systemProxy)
        : m_workDir(workDir)
    {
        const QString options
            = QStringLiteral("{\"mixed-port\": %1, \"set-system-proxy\": %2, \"log-level\": \"debug\"}")
                  .arg(port)
                  .arg(systemProxy ? "true" : "false");
        m_process.start(QStringLiteral(CORE_CHILD_PATH), {workDir, options});
    }
    // Closing the child's input ends its read loop, and it leaves main without a stop command.
    // Waiting here means that the settings read after the object's scope are those left by a
    // finished process; a child that hangs for 10 s is killed.
    ~CoreChild()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }

    // The reply of the command the child reports as `what` ("start", "stop", "restart").
    QString replyTo(const QString& what)
    {
        // The colon and blank belong to the prefix and the match is at the line's start, so
        // "start: " doesn't take a "restart: " line. Lines of other commands, such as "setup" and
        // "options" before the first "start", are read and dropped.
        const QString prefix = what + QStringLiteral(": ");
        while (true) {
            // Output arrives in pieces, so this waits until a whole line is there. The 20 s apply
            // to each wait, not to the whole call. A timeout or an ended child gives the
            // placeholder text, which fails a comparison with the empty reply that stands for
            // success.
            while (!m_process.canReadLine())
                if (!m_process.waitForReadyRead(20'000))
                    return QStringLiteral("<no reply to %1>").arg(what);
            // Cuts off the line feed that readLine() keeps.
            const QString line = QString::fromUtf8(m_process.readLine()).chopped(1);
            if (line.startsWith(prefix))
                return line.mid(prefix.size());
        }
    }
    // The command has to be one the child answers, "stop" or "restart". It prints nothing for
    // other words, and the wait would run into its timeout.
    QString run(const QString& command)
    {
        m_process.write(command.toUtf8() + '\n');
        return replyTo(command);
    }
    void killHard()
    {
        m_process.kill(); // SIGKILL: no stop, no clean-up
        // Waits until the process is really gone, so that what is read next is the state a dead
        // core leaves behind.
        m_process.waitForFinished(10'000);
    }
    // Reads the core's log from disk on each call, so a text taken earlier doesn't grow. A file
    // that can't be opened gives an empty string.
    [[nodiscard]] QString boxLog() const
    {
        QFile file(m_workDir + QStringLiteral("/box.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QString m_workDir;
    QProcess m_process;
};

} // namespace

class SystemProxySessionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Never change the desktop settings of the machine running the tests.
        const QByteArray home = qgetenv("ZINDLE_PRIVATE_DESKTOP_SESSION");
        // Three conditions must hold: the marker is set, HOME is the folder it names, and a
        // session bus address exists. Otherwise qFatal ends the program before the first write to
        // any setting.
        if (home.isEmpty() || qgetenv("HOME") != home || qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
            qFatal("run this test through scripts/run-in-private-desktop.sh");
        // Values must outlive the process that wrote them (without dconf, gsettings keeps them in memory).
        setGnome("http", "host", "'written.example'");
        QCOMPARE(gnome("http", "host"), "'written.example'");
    }

    void init()
    {
        // A test may end in manual mode, as the one with the user's own proxy does. The reset
        // brings mode and addresses back to their defaults, and the check proves that it took
        // effect.
        gsettings({"reset-recursively", proxySchema});
        QCOMPARE(gnome({}, "mode"), "'none'");
    }

    void coreSetsWhileRunningAndClearsOnStop()
    {
        QTemporaryDir work;
        const int port = test::freeLoopbackPort();
        CoreChild core(work.path(), port, true);
        // An empty reply means that the core reported no error.
        QCOMPARE(core.replyTo("start"), QString());
        QCOMPARE(gnome({}, "mode"), "'manual'");
        for (const char* kind : {"http", "https", "socks"}) {
            QCOMPARE(gnome(kind, "host"), "'127.0.0.1'");
            QCOMPARE(gnome(kind, "port"), QString::number(port));
        }
        const QString where = QStringLiteral("[127.0.0.1:%1]").arg(port);
        QVERIFY(core.boxLog().contains("system proxy: GNOME set to " + where));

        QCOMPARE(core.run("restart"), QString());
        QCOMPARE(gnome({}, "mode"), "'manual'");
        // Read after the restart, so it covers both runs. The first "cleared" has to come after
        // the first "set"; a missing one gives -1 and fails too. Two "set" lines then show that
        // the restarted core put the proxy back.
        const QString log = core.boxLog();
        QVERIFY(log.indexOf("system proxy: GNOME cleared from " + where)
                > log.indexOf("system proxy: GNOME set to " + where));
        QCOMPARE(log.count("system proxy: GNOME set to " + where), 2);

        QCOMPARE(core.run("stop"), QString());
        QCOMPARE(gnome({}, "mode"), "'none'");
    }

    void aCoreThatEndsWithoutStopClears()
    {
        QTemporaryDir work;
        {
            // The inner scope ends the child through the destructor, which waits for its exit, so
            // the mode is read after the core's own clean-up.
            CoreChild core(work.path(), test::freeLoopbackPort(), true);
            QCOMPARE(core.replyTo("start"), QString());
            QCOMPARE(gnome({}, "mode"), "'manual'");
        } // input ends: the process exits without stop
        QCOMPARE(gnome({}, "mode"), "'none'");
    }

    void proxyModeLeavesTheDesktopAlone()
    {
        QTemporaryDir work;
        CoreChild core(work.path(), test::freeLoopbackPort(), false);
        QCOMPARE(core.replyTo("start"), QString());
        QCOMPARE(gnome({}, "mode"), "'none'");
        // The address is checked as well as the mode: a core that wrote its host but left the mode
        // alone would still have touched the user's settings.
        QCOMPARE(gnome("http", "host"), "''");
        QCOMPARE(core.run("stop"), QString());
        QVERIFY(!core.boxLog().contains("system proxy"));
    }

    void usersOwnProxySurvivesStopQuitAndRepair_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("portOffset");
        // The first row changes the host and keeps the port; the second keeps the loopback host
        // and moves to port + 1. Either difference alone must make the setting the user's.
        QTest::newRow("other host") << QString("'10.0.0.1'") << 0;
        QTest::newRow("other port") << QString("'127.0.0.1'") << 1;
    }
    void usersOwnProxySurvivesStopQuitAndRepair()
    {
        QFETCH(QString, host);
        QFETCH(int, portOffset);
        QTemporaryDir work;
        const int port = test::freeLoopbackPort();
        CoreChild core(work.path(), port, true);
        QCOMPARE(core.replyTo("start"), QString());
        // The user points the secure-web proxy somewhere else while connected.
        setGnome("https", "host", host);
        setGnome("https", "port", QString::number(port + portOffset));

        // http and socks still point at the core's port here, but https doesn't, and one foreign
        // entry is enough for stop to leave the whole setting in place.
        QCOMPARE(core.run("stop"), QString());
        QCOMPARE(gnome({}, "mode"), "'manual'");
        LinuxSystemProxy proxy;
        QVERIFY(!test::await(proxy.clear(port)));
        // With the core stopped, its port has no listener, so http and socks do look like
        // leftovers. The https entry still holds the repair back.
        QVERIFY(!test::await(proxy.clearDangling({12334, port})));
        QCOMPARE(gnome({}, "mode"), "'manual'");
        QCOMPARE(gnome("https", "host"), host);
    }

    void quitClearsOurs()
    {
        const int port = test::freeLoopbackPort();
        setGnomeAsOurs(port);
        test::LogCapture capture;
        QVERIFY(test::await(makePlatformSystemProxy()->clear(port)));
        QCOMPARE(gnome({}, "mode"), "'none'");
        QVERIFY(capture.contains(
            QStringLiteral("LinuxSystemProxy Info: cleared GNOME system proxy pointing at 127.0.0.1:%1")
                .arg(port)));
        // A second clear finds the mode at 'none' and has nothing to do, so it reports false.
        QVERIFY(!test::await(makePlatformSystemProxy()->clear(port)));
    }

    void repairClearsALeftoverOnlyWhenNothingListens_data()
    {
        QTest::addColumn<bool>("listening");
        QTest::newRow("nothing listening") << false;
        QTest::newRow("a listener") << true;
    }
    void repairClearsALeftoverOnlyWhenNothingListens()
    {
        QFETCH(bool, listening);
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        // Taken before the close, since a closed QTcpServer reports port 0. Closing then leaves a
        // port number that was free a moment ago and has no listener.
        const int port = listener.serverPort();
        if (!listening)
            listener.close();
        setGnomeAsOurs(port);
        QTemporaryDir dir;
        const auto preferences = PreferencesStore::open(dir.filePath("preferences.json"));
        // The repair asks for the default port and the saved one. Without this entry it would not
        // look at the random port used here.
        test::await(preferences->setInt("mixed-port", port));
        test::LogCapture capture;
        test::await(repairStaleSystemProxy(preferences, makePlatformSystemProxy()));
        QCOMPARE(gnome({}, "mode"), listening ? "'manual'" : "'none'");
        const QString cleared = QStringLiteral("LinuxSystemProxy Info: cleared leftover GNOME system proxy "
                                               "at 127.0.0.1:%1 (nothing listening)")
                                    .arg(port);
        QCOMPARE(capture.contains(cleared), !listening);
    }

    void coreSetsAndClearsKde()
    {
        test::FakeDesktopTools tools;
        tools.install("kconfig", "kreadconfig5");
        tools.install("kconfig", "kwriteconfig5");
        QTemporaryDir work;
        const int port = test::freeLoopbackPort();
        CoreChild core(work.path(), port, true);
        QCOMPARE(core.replyTo("start"), QString());
        // The form the core writes for KDE: scheme and host, a blank, then the port. ProxyType "1"
        // is manual and "0" is off.
        QCOMPARE(tools.kdeValue("httpProxy"), QStringLiteral("http://127.0.0.1 %1").arg(port));
        QCOMPARE(tools.kdeValue("httpsProxy"), QStringLiteral("http://127.0.0.1 %1").arg(port));
        QCOMPARE(tools.kdeValue("socksProxy"), QStringLiteral("socks://127.0.0.1 %1").arg(port));
        QCOMPARE(tools.kdeValue("ProxyType"), "1");
        QCOMPARE(core.run("stop"), QString());
        QCOMPARE(tools.kdeValue("ProxyType"), "0");
        QVERIFY(core.boxLog().contains(
            QStringLiteral("system proxy: KDE cleared from [127.0.0.1:%1]").arg(port)));
    }

    // Last: it starts the app's start-up work, which opens the process-wide stores.
    void aKilledCoreLeavesItsSettingAndTheNextStartClearsIt()
    {
        QTemporaryDir work;
        const int port = test::freeLoopbackPort();
        {
            CoreChild core(work.path(), port, true);
            QCOMPARE(core.replyTo("start"), QString());
            // The core gets no chance to clear its setting, which the two checks after this scope
            // confirm.
            core.killHard();
        }
        QCOMPARE(gnome({}, "mode"), "'manual'");
        QCOMPARE(gnome("http", "port"), QString::number(port));

        {
            // Written to the default path, where the start-up work looks for its preferences, and
            // before the container exists, so the repair finds the dead core's port.
            const auto saved = PreferencesStore::open(PreferencesStore::defaultPath());
            test::await(saved->setInt("mixed-port", port));
        }
        // The sign-in decision runs alongside: its panel is a loopback port where nothing listens.
        PanelSettings::replaceOverride(QStringLiteral("http://127.0.0.1:%1").arg(test::freeLoopbackPort()));
        // Needed beside the log file: the first step is logged before that file exists, so its
        // line can be found here but not there.
        test::LogCapture capture;
        test::RecordingWindowControl window;
        ProviderContainer container{{
            environmentProvider.overrideWithValue(Environment::dev),
            windowControlProvider.overrideWithValue(static_cast<platform::WindowControl*>(&window)),
            singboxServiceProvider.overrideWithValue(
                std::shared_ptr<SingboxService>(std::make_shared<test::FakeSingboxService>())),
        }};
        QVERIFY(test::await(runStartupWork(container)));
        QCOMPARE(gnome({}, "mode"), "'none'");

        const Directories dirs = test::await(container.future(appDirectoriesProvider));
        QFile appLog(QDir(dirs.workingDir).filePath("app.log"));
        QVERIFY(appLog.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(appLog.readAll());
        QVERIFY2(log.contains(
                     QStringLiteral("cleared leftover GNOME system proxy at 127.0.0.1:%1 (nothing listening)")
                         .arg(port)),
                 qPrintable(log));
        // The fourteen steps, in order, then nothing of the decision holds start-up.
        const QStringList steps{
            "directories",        "app info",           "preferences",     "preferences migration",
            "window controller",  "auto start service", "logs repository", "logger controller",
            "stale system proxy", "profile repository", "active profile",  "deep link service",
            "sing-box",           "system tray"};
        // The first step runs before the log has its file, and the log repository starts the file afresh.
        QVERIFY(capture.contains(QStringLiteral("bootstrap Info: initializing [directories]")));
        // Each position must lie beyond the one before. A step that is missing gives -1, which
        // can't exceed at even in the first round, so one check covers presence and order. The
        // loop begins at "logger controller", the eighth step, and so checks seven of the fourteen
        // in the file.
        qsizetype at = -1;
        for (const QString& step : steps.mid(steps.indexOf("logger controller"))) {
            const qsizetype next = log.indexOf(QStringLiteral("initializing [") + step + u']');
            QVERIFY2(next > at, qPrintable(step));
            at = next;
        }
        QVERIFY(test::await(container.future(appDirectoriesProvider)).workingDir == dirs.workingDir);
    }
};

QTEST_MAIN(SystemProxySessionTest)
#include "system_proxy_session_test.moc"
