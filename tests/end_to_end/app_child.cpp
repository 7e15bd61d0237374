/*
 * Runs both ends of a child process of the app. In the child, runChild starts the app and lets the
 * mode choose what it does on screen; results go out as marked lines on standard output. In the
 * parent, AppChild starts the same executable, sorts its output into marked lines and the full
 * log, and ends it. The two share only the process arguments, the inherited environment, signals
 * and that output, so the text printed here must match what the parent's tests compare.
 */
#include "app_child.h"

#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "features/app/router/sign_in_decided_provider.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/app_screen_driver.h"
#include "fixtures/qml_problems.h"
#include "fixtures/test_places.h"
#include "main_prod.h"
#include "platform/window/app_lifecycle.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QQuickView>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <cstdio>

namespace zindle::test {

using namespace screen;

namespace {

void out(const QByteArray& line)
{
    std::fputs((childMark + line + '\n').constData(), stdout);
    // Standard output to a pipe is buffered in blocks, and the child goes on running after it
    // reports: without the flush the parent could wait for a line still held here.
    std::fflush(stdout);
}

// The page a frame shows: "login", "home" (any state of the home page) or "splash" (nothing routed yet).
QString pageOf(QQuickView* view)
{
    if (shown(view, QStringLiteral("rootPage:/login")))
        return QStringLiteral("login");
    for (const char* name : {"homeContent", "emptyState", "profileLoading", "profileError"})
        if (shown(view, QString::fromLatin1(name)))
            return QStringLiteral("home");
    return QStringLiteral("splash");
}

// Taps the power button until the status reads expected. A tap that comes while the previous toggle still
// finishes its work (after the status already changed) is ignored by the app, as a second toggle is; the
// user taps again.
bool pressPowerUntil(QQuickView* view, const QString& expected)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kLongWait) {
        QQuickItem* power = waitShown(view, QStringLiteral("powerButton"));
        if (!power || !QTest::qWaitFor([&] { return power->isEnabled(); }, kShortWait))
            return false;
        // Read before the tap, since the wait below detects a change against this text.
        const QString before = textOf(view, QStringLiteral("statusText"));
        click(view, power);
        // No change within 5 s counts as an ignored tap and the loop taps again. After a change
        // there is no further tap, which would undo the toggle: expected may still follow an
        // intermediate status, and that wait's result is final.
        if (QTest::qWaitFor([&] { return textOf(view, QStringLiteral("statusText")) != before; }, 5000))
            return waitText(view, QStringLiteral("statusText"), expected, kLongWait);
    }
    return false;
}

bool decided()
{
    ProviderContainer* container = processContainer();
    return container && container->read(signInDecidedProvider);
}

// Every page drawn from the first frame on, until the decision has ended and a page has stayed for
// settleMs; prints "page <last>" and "frames <all in order>".
int watch(QQuickView* view)
{
    constexpr int settleMs = 500;
    // Starting with "splash" keeps last() valid before the first frame, and only changes are
    // appended: splash, splash, login, home gives "splash login home".
    QStringList frames{QStringLiteral("splash")};
    QElapsedTimer sinceChange;
    sinceChange.start();
    // Sampled as each frame is prepared, on the GUI thread: a page shown for a single frame counts.
    QObject::connect(view, &QQuickWindow::afterAnimating, view, [&] {
        const QString page = pageOf(view);
        if (frames.last() != page) {
            frames << page;
            sinceChange.restart();
        }
    });
    const bool settled = QTest::qWaitFor(
        [&] { return decided() && frames.last() != u"splash" && sinceChange.elapsed() >= settleMs; },
        kLongWait * 2);
    // The lambda holds references to this function's locals, so the connection must not outlive
    // them. It also keeps the power taps below out of the sampling.
    QObject::disconnect(view, &QQuickWindow::afterAnimating, view, nullptr);
    out("page " + (settled ? frames.last() : QStringLiteral("none")).toUtf8());
    out("frames " + frames.join(u' ').toUtf8());
    if (frames.last() == u"home") {
        if (!pressPowerUntil(view, QStringLiteral("Secure Connection")))
            out("not connected: " + textOf(view, QStringLiteral("statusText")).toUtf8());
        else if (!pressPowerUntil(view, QStringLiteral("Not Connected")))
            out("not disconnected: " + textOf(view, QStringLiteral("statusText")).toUtf8());
        else
            out("connected and disconnected");
    }
    return QCoreApplication::exec();
}

// The first failure is kept in failed and skips the later steps, so exactly one line is printed;
// the event loop then runs either way.
int signInThenRun(QQuickView* view, bool rememberMe)
{
    const QString email = qEnvironmentVariable("ZINDLE_TEST_EMAIL");
    const QString password = qEnvironmentVariable("ZINDLE_TEST_PASSWORD");
    QString failed = signIn(view, email, password, rememberMe);
    if (failed.isEmpty() && !pressPowerUntil(view, QStringLiteral("Secure Connection")))
        failed = QStringLiteral("not connected");
    if (failed.isEmpty() && !pressPowerUntil(view, QStringLiteral("Not Connected")))
        failed = QStringLiteral("not disconnected");
    out(failed.isEmpty() ? QByteArray("signed in") : failed.toUtf8());
    return QCoreApplication::exec();
}

} // namespace

int quitThroughWindowNotifier()
{
    // Queued with a zero timer because the quit has to run inside the event loop, which starts
    // only at exec() below.
    QTimer::singleShot(0, qApp,
                       [] { detached(processContainer()->notifier(windowNotifierProvider).quit()); });
    QTimer stuck;
    stuck.setSingleShot(true);
    // The timer lives on the stack, so a loop that ends in time destroys it before it can fire.
    QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    stuck.start(30'000);
    return QCoreApplication::exec();
}

bool writePreferences(const Ports& ports, bool systemProxy)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("preferences.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // %5 closes the object: it is empty with systemProxy, otherwise it brings its own leading
    // comma, so the text stays valid JSON in both cases.
    file.write(QStringLiteral("{\"mixed-port\": %1, \"clash-api-port\": %2, \"tproxy-port\": %3, "
                              "\"local-dns-port\": %4%5}")
                   .arg(ports.mixed)
                   .arg(ports.clashApi)
                   .arg(freeLoopbackPort())
                   .arg(freeLoopbackPort())
                   .arg(systemProxy ? QString() : QStringLiteral(", \"service-mode\": \"proxy\""))
                   .toUtf8());
    return true;
}

int runChild(host::HostApplication& app, const QString& mode)
{
    QQuickView* view = app.createMainWindow();
    platform::AppLifecycle::instance().watchTerminationSignals();
    runMain();
    if (mode == u"connect") {
        if (!waitHome(view, kLongWait) || !togglePower(view, QStringLiteral("Secure Connection"))) {
            out("not connected");
            return 1;
        }
        out("connected");
        return QCoreApplication::exec();
    }
    if (mode == u"watch")
        return watch(view);
    if (mode == u"sign-in" || mode == u"sign-in-unremembered")
        return signInThenRun(view, mode == u"sign-in");
    // Reached by "report" and by any mode not matched above. If neither button shows in time, page
    // stays empty, "page " is printed without a name, and the app still quits.
    QString page;
    (void)QTest::qWaitFor(
        [&] {
            if (shown(view, QStringLiteral("loginButton")))
                page = QStringLiteral("login");
            else if (shown(view, QStringLiteral("powerButton")))
                page = QStringLiteral("home");
            return !page.isEmpty();
        },
        kLongWait);
    out("page " + page.toUtf8());
    return quitThroughWindowNotifier();
}

AppChild::AppChild(const QString& mode)
{
    // Standard error passes straight to the parent's own, so m_output and m_lines hold standard
    // output only.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QCoreApplication::applicationFilePath(), {childArgument, mode});
}

AppChild::~AppChild()
{
    if (m_process.state() != QProcess::NotRunning)
        killHard();
}

void AppChild::readLines()
{
    // A line still incomplete stays in the process buffer for the next call. "app-child: page
    // home" enters m_output whole and m_lines as "page home".
    while (m_process.canReadLine()) {
        const QByteArray line = m_process.readLine();
        m_output << QString::fromUtf8(line).trimmed();
        if (line.startsWith(childMark))
            m_lines << QString::fromUtf8(line.mid(childMark.size())).trimmed();
    }
}

// Takes the oldest unread line, so calls return them in printed order, even after the child has
// ended.
QString AppChild::nextLine(int timeout)
{
    (void)QTest::qWaitFor(
        [&] {
            readLines();
            return !m_lines.isEmpty() || m_process.state() == QProcess::NotRunning;
        },
        timeout);
    readLines();
    return m_lines.isEmpty() ? QStringLiteral("<nothing printed>") : m_lines.takeFirst();
}

QString AppChild::outputTail(int lines) const
{
    // With 100 lines stored and 60 asked for, it starts at index 40; with 20 stored, the maximum
    // with 0 returns them all.
    return m_output.mid(std::max<qsizetype>(0, m_output.size() - lines)).join(u'\n');
}

// Scans the whole log without consuming it, so a second call reports the same problems again.
QStringList AppChild::qmlProblems()
{
    readLines();
    QStringList found;
    for (const QString& line : m_output)
        if (isQmlProblem(line))
            found << line;
    return found;
}

int AppChild::terminate(int timeout)
{
    m_process.terminate();
    return exitStatus(timeout);
}

void AppChild::killHard()
{
    m_process.kill(); // SIGKILL: no teardown at all
    m_process.waitForFinished(10'000);
}

// The wait keeps this process's event loop running, so whatever the child needs from here while it
// shuts down is still served. Death by a signal counts as a crash and gives -1, while a normal end
// passes its code on, such as 99 from quitThroughWindowNotifier.
int AppChild::exitStatus(int timeout)
{
    (void)QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeout);
    if (m_process.state() != QProcess::NotRunning) {
        killHard();
        return -1;
    }
    if (m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

} // namespace zindle::test
