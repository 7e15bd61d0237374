// The main road through the real app, as a user takes it: the whole start-up, the real QML, the core service
// and the bundled core, against the demo panel, driven by mouse and key events on named items. The app runs
// in this process; the killed-while-connected case runs it in child processes of this same program. Refuses
// to run outside scripts/run-in-private-desktop.sh (it changes the desktop's proxy setting).
#include "app_child.h"
#include "bootstrap/bootstrap.h"
#include "demo_panel.h"
#include "features/config_option/data/config_options.h"
#include "fixtures/app_screen_driver.h"
#include "fixtures/await.h"
#include "fixtures/gnome_proxy_settings.h"
#include "fixtures/qml_problems.h"
#include "fixtures/test_http_server.h"
#include "fixtures/test_places.h"
#include "host_application.h"
#include "main_prod.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickView>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

using namespace zindle;
using namespace zindle::test::screen;
using zindle::test::AppChild;
using zindle::test::Ports;
using zindle::test::quitThroughWindowNotifier;
using zindle::test::writePreferences;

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

    // A new mixed port while connected: the core comes back on it and the desktop's proxy follows. The
    // steps after this one (quit, the repair after a kill) run on the new port.
    void aNewMixedPortMovesTheListenerAndTheDesktopProxy()
    {
        const quint16 before = m_ports.mixed;
        quint16 after = test::freeLoopbackPort();
        while (after == before || after == m_ports.clashApi)
            after = test::freeLoopbackPort();
        test::await(processContainer()->notifier(ConfigOptions::mixedPort).update(after));
        m_ports.mixed = after;
        QVERIFY(QTest::qWaitFor([&] { return fetchThrough(after, pageUrl()).ok(); }, kShortWait));
        QVERIFY(!portOpen(before));
        QTRY_COMPARE_WITH_TIMEOUT(gnomeHttpProxy(), QStringLiteral("'127.0.0.1':%1").arg(after), kShortWait);
        QTRY_COMPARE_WITH_TIMEOUT(gnomeMode(), QStringLiteral("'manual'"), kShortWait);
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
            QCOMPARE(killed.nextLine(kLongWait * 2), QStringLiteral("connected"));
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
        QCOMPARE(next.nextLine(kLongWait * 2), QStringLiteral("page home"));
        QCOMPARE(gnomeMode(), "'none'");
        QCOMPARE(next.exitStatus(kShortWait), 0);
        QVERIFY2(next.qmlProblems().isEmpty(), qPrintable(next.qmlProblems().join(u'\n')));
        QCOMPARE(m_demo->panel().countOf("POST", QStringLiteral("/api/v1/passport/auth/login")), 0);
        QVERIFY(m_demo->panel().countOf("GET", QStringLiteral("/api/v1/user/info")) >= 1);
    }
};

int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    if (argc == 3 && QString::fromUtf8(argv[1]) == test::childArgument)
        return test::runChild(app, QString::fromUtf8(argv[2]));
    if (argc >= 2 && QByteArray(argv[1]) == test::restartRoadArgument) {
        // The rest of the arguments are QTest's.
        argv[1] = argv[0];
        return test::runRestartRoad(argc - 1, argv + 1);
    }
    EndToEndTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "end_to_end_test.moc"
