// Launch at login: the launch agent and the XDG autostart entry against a temporary home folder, the
// Desktop Entry quoting checked by desktop-file-validate, and the notifier over a backend.
#include "core/app_info/app_info.h"
#include "features/auto_start/notifier/auto_start_notifier.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "platform/auto_start/auto_start_backend.h"
#include "platform/auto_start/desktop_entry.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::platform;

namespace {

// A file that is missing or cannot be opened reads as an empty string, the same as an empty file.
// Comparing with the expected text therefore also proves that the file exists.
QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeFile(const QString& path, const QString& text)
{
    // QFile does not create folders, and the autostart folder is missing in a freshly emptied
    // home.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

// desktop-file-validate's complaints about a file; empty when it passes.
QString validate(const QString& path)
{
    QProcess tool;
    tool.start(QStringLiteral("desktop-file-validate"), {path});
    // A tool that is not installed, or hangs for ten seconds, yields a message instead of an empty
    // result, so the caller's comparison fails rather than passing unchecked.
    if (!tool.waitForFinished(10000))
        return QStringLiteral("desktop-file-validate did not run");
    const QString output = QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    // Passing takes both exit code 0 and no "error:" in either stream. Warnings alone do not fail
    // the file.
    return tool.exitCode() == 0 && !output.contains(QStringLiteral("error:")) ? QString() : output;
}

// Records the calls and can refuse to write.
class FakeBackend final : public AutoStartBackend
{
public:
    QString appName;
    QString executable;
    bool enabled = false;
    // Makes enable() and disable() throw before they touch enabled, so a failed write leaves the
    // old setting, as a read-only folder would.
    bool failWrites = false;

    void setup(const QString& name, const QString& path) override
    {
        appName = name;
        executable = path;
    }
    [[nodiscard]] bool isEnabled() const override { return enabled; }
    void enable() override
    {
        if (failWrites)
            throw std::runtime_error("read-only folder");
        enabled = true;
    }
    void disable() override
    {
        if (failWrites)
            throw std::runtime_error("read-only folder");
        enabled = false;
    }
};

// Supplies a fixed application name, which the notifier test expects to arrive in the backend's
// setup().
class NamedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        AppInfoEntity info;
        info.name = QStringLiteral("Zindle");
        return info;
    }
};

} // namespace

class AutoStartTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run; init() empties it, so no test sees files left by another.
    QTemporaryDir m_home;
    QByteArray m_oldHome;

    QString home() const { return m_home.path(); }

private slots:
    void init()
    {
        QVERIFY(m_home.isValid());
        // This deletes the folder itself along with its contents, which is why it is created again
        // on the next line.
        QDir(home()).removeRecursively();
        QDir().mkpath(home());
        m_oldHome = qgetenv("HOME");
        qputenv("HOME", home().toUtf8());
        // A value from the user's session would send the entry outside the temporary home.
        // xdgEntryLifecycle() also leaves the variable set, and this clears it for the tests that
        // follow.
        qunsetenv("XDG_CONFIG_HOME");
    }
    // Restoring after each test keeps the value saved by the next init() the real one and not the
    // temporary folder.
    void cleanup() { qputenv("HOME", m_oldHome); }

    void launchAgentIsWrittenAsDocumented()
    {
        LaunchAgentAutoStart agent;
        // The name serves as both file name and Label. The ampersand in the path is there to test
        // XML escaping: it must appear as &amp; in the file.
        agent.setup(QStringLiteral("Zindle Beta"),
                    QStringLiteral("/Applications/Zindle & Co.app/Contents/MacOS/Zindle"));
        const QString path = home() + QStringLiteral("/Library/LaunchAgents/Zindle Beta.plist");
        QCOMPARE(agent.filePath(), path);
        QVERIFY(!agent.isEnabled());

        agent.enable();
        QVERIFY(agent.isEnabled());
        // Compared as a whole, so key order, indentation and the final newline all count.
        const QString golden = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "  <dict>\n"
            "    <key>Label</key>\n"
            "    <string>Zindle Beta</string>\n"
            "    <key>ProgramArguments</key>\n"
            "    <array>\n"
            "      <string>/Applications/Zindle &amp; Co.app/Contents/MacOS/Zindle</string>\n"
            "    </array>\n"
            "    <key>RunAtLoad</key>\n"
            "    <true/>\n"
            "    <key>ProcessType</key>\n"
            "    <string>Interactive</string>\n"
            "    <key>StandardErrorPath</key>\n"
            "    <string>/dev/null</string>\n"
            "    <key>StandardOutPath</key>\n"
            "    <string>/dev/null</string>\n"
            "  </dict>\n"
            "</plist>\n");
        QCOMPARE(readFile(path), golden);

        agent.enable();
        QCOMPARE(readFile(path), golden);
        // Enabling twice rewrites the same file and leaves no second one beside it.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).size(), 1);

        // Moved app: the file keeps the old path until switched off and on.
        agent.setup(QStringLiteral("Zindle Beta"), QStringLiteral("/opt/Zindle"));
        QCOMPARE(readFile(path), golden);

        // Deleted behind the agent's back: isEnabled() has to follow the file on disk and not a
        // remembered flag.
        QFile::remove(path);
        QVERIFY(!agent.isEnabled());
        // Switching off with no file present must pass quietly; an exception would fail the test.
        agent.disable();
        QVERIFY(!agent.isEnabled());
    }

    void xdgEntryLifecycle()
    {
        XdgAutoStart autostart;
        autostart.setup(QStringLiteral("Zindle"), QStringLiteral("/usr/bin/zindle"));
        const QString path = home() + QStringLiteral("/.config/autostart/zindle.desktop");
        QCOMPARE(XdgAutoStart::filePath(), path);
        QVERIFY(!autostart.isEnabled());
        // Nothing has been written yet, so this covers disabling an entry that does not exist.
        autostart.disable();

        autostart.enable();
        QVERIFY(autostart.isEnabled());
        const QString first = readFile(path);
        // The path is quoted even though it has no blank, and the entry names the full path
        // instead of relying on PATH.
        QCOMPARE(first,
                 QStringLiteral("[Desktop Entry]\nType=Application\nName=Zindle\nExec=\"/usr/bin/zindle\"\n"
                                "Terminal=false\nX-GNOME-Autostart-enabled=true\n"));
        autostart.enable();
        QCOMPARE(readFile(path), first);

        autostart.disable();
        QVERIFY(!QFile::exists(path));
        QVERIFY(!autostart.isEnabled());

        // A relative XDG_CONFIG_HOME is ignored, an absolute one is used.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(XdgAutoStart::filePath(), path);
        // The variable is read again on each filePath() call, so the same object now writes to the
        // new place without another setup(). The cfg folder does not exist yet, and enable() has
        // to create it.
        qputenv("XDG_CONFIG_HOME", (home() + QStringLiteral("/cfg")).toUtf8());
        QCOMPARE(XdgAutoStart::filePath(), home() + QStringLiteral("/cfg/autostart/zindle.desktop"));
        autostart.enable();
        QVERIFY(QFile::exists(home() + QStringLiteral("/cfg/autostart/zindle.desktop")));
    }

    void xdgEntrySwitchedOffByHand_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("enabled");
        // The base text has neither Hidden nor the GNOME key, so this row shows that a missing key
        // counts as switched on.
        QTest::newRow("as written") << QString() << true;
        QTest::newRow("hidden") << QStringLiteral("Hidden=true\n") << false;
        QTest::newRow("gnome off") << QStringLiteral("X-GNOME-Autostart-enabled=false\n") << false;
        QTest::newRow("hidden false") << QStringLiteral("Hidden=false\n") << true;
        // Hidden=true stands in a later group here. Keys outside [Desktop Entry] must not switch
        // the entry off.
        QTest::newRow("other group") << QStringLiteral("[Desktop Action x]\nHidden=true\n") << true;
    }
    void xdgEntrySwitchedOffByHand()
    {
        QFETCH(QString, extra);
        QFETCH(bool, enabled);
        XdgAutoStart autostart;
        autostart.setup(QStringLiteral("Zindle"), QStringLiteral("/usr/bin/zindle"));
        // The GNOME row is rewritten with blanks around the equals sign, so the reader must accept
        // "key = false" as well as "key=false". The other rows contain no such text and pass
        // through unchanged.
        const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Zindle\nExec=zindle\n")
            + extra.replace(QStringLiteral("X-GNOME-Autostart-enabled=false"),
                            QStringLiteral("X-GNOME-Autostart-enabled = false"));
        writeFile(XdgAutoStart::filePath(), text);
        QCOMPARE(autostart.isEnabled(), enabled);
    }

    void execQuotingPassesValidationAndReadsBack_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/zindle");
        QTest::newRow("blank") << QStringLiteral("/opt/My Apps/zindle");
        // A percent sign starts a field code in Exec, so a literal one has to be doubled or %u
        // would be taken for a URL placeholder.
        QTest::newRow("percent") << QStringLiteral("/opt/100%u/zindle");
        QTest::newRow("double quote") << QStringLiteral("/opt/\"q\"/zindle");
        QTest::newRow("single quote") << QStringLiteral("/opt/it's/zindle");
        QTest::newRow("backslash") << QStringLiteral("/opt/back\\slash/zindle");
        // Neither the variable nor the backticks may be expanded; the path has to come back letter
        // for letter.
        QTest::newRow("dollar and backtick") << QStringLiteral("/opt/$HOME/`id`/zindle");
        QTest::newRow("all") << QStringLiteral("/tmp/a b%c\"d'e\\f$g/zindle");
    }
    void execQuotingPassesValidationAndReadsBack()
    {
        QFETCH(QString, executable);
        XdgAutoStart autostart;
        autostart.setup(QStringLiteral("Zindle"), executable);
        autostart.enable();
        const QString text = readFile(XdgAutoStart::filePath());
        QCOMPARE(validate(XdgAutoStart::filePath()), QString());
        // The validator accepts any well-formed line, even one naming a different program, so the
        // value is also split back into arguments. A single element equal to the path shows that
        // "/opt/My Apps/zindle" was not cut at its blank.
        QCOMPARE(splitExecValue(desktopEntryValue(text, QStringLiteral("Exec"))), QStringList{executable});
    }

    void notifierReadsEnablesAndDisables()
    {
        // Created before the container, so the line logged while the notifier is built is captured
        // too.
        test::LogCapture log;
        // The test keeps its own pointer to the backend, to read what the notifier passed in and
        // to change its behaviour later.
        auto backend = std::make_shared<FakeBackend>();
        backend->enabled = true;
        ProviderContainer container{
            {overrideWith(autoStartBackendProvider, std::shared_ptr<AutoStartBackend>(backend)),
             appInfoProvider.overrideWith([] { return std::make_unique<NamedAppInfo>(); })}};

        // Awaiting the future builds the notifier. The true result comes from the backend's
        // enabled flag, set above before the build.
        QCOMPARE(test::await(container.future(autoStartNotifierProvider)), true);
        QCOMPARE(backend->appName, QStringLiteral("Zindle"));
        QCOMPARE(backend->executable, QCoreApplication::applicationFilePath());
        QVERIFY(log.contains(QStringLiteral("AutoStartNotifier Info: auto start is [Enabled]")));

        auto& notifier = container.notifier(autoStartNotifierProvider);
        test::await(notifier.disable());
        QVERIFY(!backend->enabled);
        // The provider's state has to follow the backend; otherwise a settings switch would show
        // the old value after a change.
        QCOMPARE(container.read(autoStartNotifierProvider).requireValue(), false);
        QVERIFY(log.contains(QStringLiteral("AutoStartNotifier Debug: disabling auto start")));
        test::await(notifier.enable());
        QCOMPARE(container.read(autoStartNotifierProvider).requireValue(), true);

        // A failing write ends the call with the error and keeps the old state.
        backend->failWrites = true;
        // The error has to reach the caller. The state is still true afterwards, which matches the
        // backend, whose flag was not changed by the refused write.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(notifier.disable()));
        QCOMPARE(container.read(autoStartNotifierProvider).requireValue(), true);
    }

    void notifierStartsOffWithoutFile()
    {
        test::LogCapture log;
        ProviderContainer container{
            {overrideWith(autoStartBackendProvider,
                          std::shared_ptr<AutoStartBackend>(std::make_shared<XdgAutoStart>())),
             appInfoProvider.overrideWith([] { return std::make_unique<NamedAppInfo>(); })}};
        QCOMPARE(test::await(container.future(autoStartNotifierProvider)), false);
        QVERIFY(log.contains(QStringLiteral("AutoStartNotifier Info: auto start is [Disabled]")));
        test::await(container.notifier(autoStartNotifierProvider).enable());
        // Reading the entry back shows that the notifier passed the running program's own path
        // through setup() to the file.
        QCOMPARE(
            splitExecValue(desktopEntryValue(readFile(XdgAutoStart::filePath()), QStringLiteral("Exec"))),
            QStringList{QCoreApplication::applicationFilePath()});
    }
};

// A core application object must exist, because the tests compare against
// QCoreApplication::applicationFilePath().
QTEST_GUILESS_MAIN(AutoStartTest)
#include "auto_start_test.moc"
