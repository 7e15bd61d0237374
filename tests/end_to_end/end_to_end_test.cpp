// The main road through the real app, as a user takes it: the whole start-up, the real QML, the core service
// and the bundled core, against the demo panel, driven by mouse and key events on named items. The app runs
// in this process; the killed-while-connected case runs it in child processes of this same program. Refuses
// to run outside scripts/run-in-private-desktop.sh (it changes the desktop's proxy setting).
#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "demo_panel.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/app_screen_driver.h"
#include "fixtures/gnome_proxy_settings.h"
#include "fixtures/qml_problems.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "host_application.h"
#include "main_prod.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <memory>

using namespace zindle;
using namespace zindle::test::screen;

namespace {

using test::gsettings;
const QString& proxySchema = test::gnomeProxySchema;

QString gnomeMode()
{
    return gsettings({"get", proxySchema, "mode"});
}

// "host:port" of GNOME's HTTP proxy.
QString gnomeHttpProxy()
{
    return gsettings({"get", proxySchema + QStringLiteral(".http"), "host"}) + u':'
        + gsettings({"get", proxySchema + QStringLiteral(".http"), "port"});
}

// --- Browsing through the app ----------------------------------------------------------------------------

struct Fetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    [[nodiscard]] bool ok() const { return error == QNetworkReply::NoError && status == 200; }
};

// One request through the HTTP proxy on the port, on a connection of its own.
Fetched fetchThrough(quint16 proxyPort, const QString& url)
{
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxyPort));
    QNetworkRequest request{QUrl(url)};
    request.setRawHeader("Connection", "close");
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
    loop.exec();
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->isFinished() ? reply->error() : QNetworkReply::TimeoutError;
    result.body = reply->readAll();
    return result;
}

bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}

// The ports of this run, free when it starts, in the preferences of the temporary home.
struct Ports
{
    quint16 mixed = 0;
    quint16 clashApi = 0;
};

bool writePreferences(const Ports& ports)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    QFile file(QDir(folder).filePath(QStringLiteral("preferences.json")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("{\"mixed-port\": %1, \"clash-api-port\": %2, \"tproxy-port\": %3, "
                              "\"local-dns-port\": %4}")
                   .arg(ports.mixed)
                   .arg(ports.clashApi)
                   .arg(test::freeLoopbackPort())
                   .arg(test::freeLoopbackPort())
                   .toUtf8());
    return true;
}

// Runs the window notifier's quit (the teardown every way out shares) inside the application's event loop
// and returns the loop's exit status.
int quitThroughWindowNotifier()
{
    QTimer::singleShot(0, qApp,
                       [] { detached(processContainer()->notifier(windowNotifierProvider).quit()); });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
    stuck.start(30'000);
    return QCoreApplication::exec();
}

// --- The app in a child process ----------------------------------------------------------------------------

// Starts the child's own lines among the app's console log.
const QByteArray childMark = "app-child: ";

// "connect": taps the power button once home shows, prints "connected", and runs until killed.
// "report": prints the page the start-up ends on ("page home" or "page login"), then quits.
int runChild(host::HostApplication& app, const QString& mode)
{
    QQuickView* view = app.createMainWindow();
    runMain();
    auto out = [](const QByteArray& line) {
        std::fputs((childMark + line + '\n').constData(), stdout);
        std::fflush(stdout);
    };
    if (mode == u"connect") {
        if (!waitHome(view, kLongWait) || !togglePower(view, QStringLiteral("Secure Connection"))) {
            out("not connected");
            return 1;
        }
        out("connected");
        return QCoreApplication::exec();
    }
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

// One run of this program as the app in a child process, with this process's environment.
class AppChild
{
public:
    explicit AppChild(const QString& mode)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--app-child"), mode});
    }
    ~AppChild()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // The child's first own line, waiting with the event loop running (the demo panel lives in this process).
    QString firstLine(int timeout = kLongWait * 2)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                while (found.isEmpty() && m_process.canReadLine()) {
                    const QByteArray line = m_process.readLine();
                    m_output += line;
                    if (line.startsWith(childMark))
                        found = QString::fromUtf8(line.mid(childMark.size())).trimmed();
                }
                return !found.isEmpty() || m_process.state() == QProcess::NotRunning;
            },
            timeout);
        return found.isEmpty() ? QStringLiteral("<nothing printed>") : found;
    }
    void killHard()
    {
        m_process.kill(); // SIGKILL: no teardown at all
        m_process.waitForFinished(10'000);
    }
    // What the child's QML engine reported so far.
    QStringList qmlProblems()
    {
        m_output += m_process.readAllStandardOutput();
        return test::qmlProblemsIn(m_output);
    }
    // The exit status once it ends by itself; -1 when it does not.
    int exitStatus()
    {
        (void)QTest::qWaitFor([&] { return m_process.state() == QProcess::NotRunning; }, kShortWait);
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class EndToEndTest : public QObject
{
    Q_OBJECT

public:
    explicit EndToEndTest(host::HostApplication& app)
        : m_app(app)
    { }

private:
    host::HostApplication& m_app;
    QQuickView* m_view = nullptr;
    std::unique_ptr<demo::DemoPanel> m_demo;
    test::TestHttpServer m_site;
    QByteArray m_page;
    Ports m_ports;
    // Requests the demo's SOCKS5 server relayed to the page's server: the "Local SOCKS" node at work.
    int m_relayedToSite = 0;
    std::unique_ptr<test::QmlProblemRecorder> m_qml;

    [[nodiscard]] QString pageUrl() const { return m_site.url(QStringLiteral("/page.bin")); }

    QString downlinkTotal() const
    {
        QQuickItem* stats = shown(m_view, QStringLiteral("sideBarStats"));
        auto* model = stats ? stats->property("model").value<QObject*>() : nullptr;
        return model ? model->property("downlinkTotal").toString() : QString();
    }

private slots:
    void initTestCase()
    {
        // Never change the desktop settings of the machine running the tests.
        const QByteArray home = qgetenv("ZINDLE_PRIVATE_DESKTOP_SESSION");
        if (home.isEmpty() || qgetenv("HOME") != home || qgetenv("DBUS_SESSION_BUS_ADDRESS").isEmpty())
            qFatal("run this test through scripts/run-in-private-desktop.sh");
        QCOMPARE(gnomeMode(), "'none'");

        m_demo = std::make_unique<demo::DemoPanel>();
        QString error;
        QVERIFY2(m_demo->start(0, &error), qPrintable(error));
        qputenv("ZINDLE_PANEL_URL", m_demo->baseUrl().toUtf8());
        connect(&m_demo->socks(), &demo::Socks5Server::connectRequested, this, [this](const QString& target) {
            if (target.endsWith(u':' + QString::number(m_site.port())))
                ++m_relayedToSite;
        });

        // Every byte value, and large enough for the traffic figures to move.
        m_page.resize(512 * 1024);
        for (qsizetype i = 0; i < m_page.size(); ++i)
            m_page[i] = char(QRandomGenerator::global()->bounded(256));
        m_site.setReply(test::HttpReplySpec::ok(m_page));

        m_ports = {test::freeLoopbackPort(), test::freeLoopbackPort()};
        QVERIFY(writePreferences(m_ports));

        m_view = m_app.createMainWindow();
        runMain();
        // After the app's own message handler, which it installs at start.
        m_qml = std::make_unique<test::QmlProblemRecorder>();
    }

    // Any warning or error of the app's QML fails the step it happened in.
    void cleanup()
    {
        const QStringList problems = test::QmlProblemRecorder::problems();
        test::QmlProblemRecorder::clear();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    void signInPageShows()
    {
        QVERIFY(waitShown(m_view, QStringLiteral("loginButton"), kLongWait));
        QVERIFY(!shown(m_view, QStringLiteral("powerButton")));
    }

    void signInWithTheDemoAccountAndRememberMe()
    {
        const QString failed = signIn(m_view, m_demo->email(), m_demo->password());
        QVERIFY2(failed.isEmpty(), qPrintable(failed + u'\n' + m_demo->panel().log().join(u'\n')));
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/passport/auth/login")), 1);
        QCOMPARE(textOf(m_view, QStringLiteral("statusText")), QStringLiteral("Not Connected"));
    }

    // The subscription's name and its used-of-total figures, on its card in the profiles sheet over home.
    void subscriptionIsImportedAndActive()
    {
        // Nothing on the home page leads there (only deep links and shortcuts do): the router's own push.
        QVERIFY(evaluate(m_view, QStringLiteral("AppRouter.push(\"/profiles\")")));
        QVERIFY(waitShown(m_view, QStringLiteral("profileName")));
        QList<QQuickItem*> names;
        collect(m_view->contentItem(), QStringLiteral("profileName"), names);
        QCOMPARE(names.size(), 1);
        QCOMPARE(names.first()->property("text").toString(),
                 QString::fromUtf8(demo::DemoPanel::profileTitle));
        QTRY_VERIFY(!textOf(m_view, QStringLiteral("consumedText")).isEmpty());
        const QString consumed = textOf(m_view, QStringLiteral("consumedText"));
        QVERIFY2(consumed.contains(u"15") && consumed.contains(u"100"), qPrintable(consumed));
        QVERIFY(!textOf(m_view, QStringLiteral("remainingText")).isEmpty());
        QTest::keyClick(m_view, Qt::Key_Escape);
        QTRY_VERIFY(!shown(m_view, QStringLiteral("profileName")));
        QVERIFY(waitHome(m_view, kShortWait));
    }

    void connectAndBrowseThroughTheMixedPort()
    {
        QVERIFY(!portOpen(m_ports.mixed));
        QVERIFY(togglePower(m_view, QStringLiteral("Secure Connection")));
        const Fetched fetched = fetchThrough(m_ports.mixed, pageUrl());
        QVERIFY2(fetched.ok(),
                 qPrintable(QStringLiteral("status %1, error %2").arg(fetched.status).arg(fetched.error)));
        QVERIFY(fetched.body == m_page);
        // The selector starts on "Local SOCKS".
        QTRY_COMPARE(textOf(m_view, QStringLiteral("serverCardText")), QStringLiteral("Local SOCKS"));
        QCOMPARE(m_relayedToSite, 1);
        QCOMPARE(gnomeMode(), "'manual'");
        QCOMPARE(gnomeHttpProxy(), QStringLiteral("'127.0.0.1':%1").arg(m_ports.mixed));
    }

    void blockedNodeRefusesAndDirectBrowsesAgain()
    {
        QVERIFY(pickNode(m_view, QStringLiteral("Blocked")));
        QVERIFY(QTest::qWaitFor([&] { return !fetchThrough(m_ports.mixed, pageUrl()).ok(); }, kShortWait));
        const Fetched blocked = fetchThrough(m_ports.mixed, pageUrl());
        QVERIFY(!blocked.ok());
        QVERIFY(blocked.body != m_page);

        QTRY_VERIFY(!downlinkTotal().isEmpty());
        const QString before = downlinkTotal();
        QVERIFY(pickNode(m_view, QStringLiteral("Direct")));
        Fetched direct;
        QVERIFY(QTest::qWaitFor([&] { return (direct = fetchThrough(m_ports.mixed, pageUrl())).ok(); },
                                kShortWait));
        QVERIFY(direct.body == m_page);
        QCOMPARE(m_relayedToSite, 1);
        QVERIFY2(QTest::qWaitFor([&] { return downlinkTotal() != before; }, kShortWait),
                 qPrintable(before + QStringLiteral(" stayed")));
    }

    void disconnectClearsTheProxySetting()
    {
        QVERIFY(togglePower(m_view, QStringLiteral("Not Connected")));
        QTRY_COMPARE_WITH_TIMEOUT(gnomeMode(), QStringLiteral("'none'"), kShortWait);
        QVERIFY(!fetchThrough(m_ports.mixed, pageUrl()).ok());
    }

    // The tray's Quit runs the window notifier's quit; so does this.
    void quitEndsWithStatusZeroAndNoCorePortOpen()
    {
        QVERIFY(togglePower(m_view, QStringLiteral("Secure Connection")));
        QCOMPARE(gnomeMode(), "'manual'");
        QCOMPARE(quitThroughWindowNotifier(), 0);
        QCOMPARE(gnomeMode(), "'none'");
        QVERIFY(!portOpen(m_ports.mixed));
        QVERIFY(!portOpen(m_ports.clashApi));
    }

    // Killed while connected, the app leaves the desktop pointing at a dead port; the next start-up clears
    // it, and the remembered token signs the user in without the password.
    void killedWhileConnectedIsRepairedAtTheNextStart()
    {
        {
            AppChild killed(QStringLiteral("connect"));
            QCOMPARE(killed.firstLine(), QStringLiteral("connected"));
            QVERIFY2(killed.qmlProblems().isEmpty(), qPrintable(killed.qmlProblems().join(u'\n')));
            QCOMPARE(gnomeMode(), "'manual'");
            QCOMPARE(gnomeHttpProxy(), QStringLiteral("'127.0.0.1':%1").arg(m_ports.mixed));
            QVERIFY(portOpen(m_ports.mixed));
            killed.killHard();
        }
        QCOMPARE(gnomeMode(), "'manual'");
        QVERIFY(!portOpen(m_ports.mixed));

        m_demo->panel().clearLog();
        AppChild next(QStringLiteral("report"));
        QCOMPARE(next.firstLine(), QStringLiteral("page home"));
        QCOMPARE(gnomeMode(), "'none'");
        QCOMPARE(next.exitStatus(), 0);
        QVERIFY2(next.qmlProblems().isEmpty(), qPrintable(next.qmlProblems().join(u'\n')));
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/passport/auth/login")), 0);
        QVERIFY(m_demo->panel().countOf("GET", QStringLiteral("/api/v1/user/info")) >= 1);
    }
};

int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--app-child")
        return runChild(app, QString::fromUtf8(argv[2]));
    EndToEndTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "end_to_end_test.moc"
