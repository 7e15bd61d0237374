// Profile links handed over by later launches of the real program: the app runs in this process, signed in
// against the demo panel, and each `Zindle <link>` started beside it forwards its link and ends. Every link
// is offered in the "New Profile" confirmation; OK opens the add sheet, which adds the subscription. Runs
// under AddressSanitizer too (scripts/test.sh): a fault in handling one link shows there at the latest when
// the next one is offered. Refuses to run outside scripts/run-in-private-desktop.sh.
#include "bootstrap/bootstrap.h"
#include "core/async/task_helpers.h"
#include "demo_panel.h"
#include "features/window/notifier/window_notifier.h"
#include "fixtures/app_screen_driver.h"
#include "fixtures/qml_problems.h"
#include "host_application.h"
#include "main_prod.h"
#include "platform/single_instance/single_instance.h"

#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

using namespace zindle;
using namespace zindle::test::screen;

namespace {

// The button of a shown dialog that reads text.
QQuickItem* dialogButton(QQuickWindow* window, const QString& text)
{
    QList<QQuickItem*> all;
    collect(window->contentItem(), QString(), all);
    for (QQuickItem* item : all)
        if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == text
            && shownOnScreen(item))
            return item;
    return nullptr;
}

QString installLink(const QString& url, const QString& name)
{
    QString link
        = QStringLiteral("clash://install-config?url=") + QString::fromLatin1(QUrl::toPercentEncoding(url));
    if (!name.isEmpty())
        link += QStringLiteral("&name=") + QString::fromLatin1(QUrl::toPercentEncoding(name));
    return link;
}

QStringList profileNames(QQuickView* view)
{
    QList<QQuickItem*> items;
    collect(view->contentItem(), QStringLiteral("profileName"), items);
    QStringList names;
    for (QQuickItem* item : items)
        if (shownOnScreen(item))
            names << item->property("text").toString();
    names.sort();
    return names;
}

} // namespace

class ProfileLinkProcessTest : public QObject
{
    Q_OBJECT

public:
    explicit ProfileLinkProcessTest(host::HostApplication& app)
        : m_app(app)
    { }

private:
    host::HostApplication& m_app;
    QQuickView* m_view = nullptr;
    std::unique_ptr<demo::DemoPanel> m_demo;
    std::unique_ptr<platform::SingleInstance> m_instance;
    std::unique_ptr<test::QmlProblemRecorder> m_qml;

    // Starts the real program with the link; its exit code, -1 when it did not end by itself.
    int launchWith(const QString& link)
    {
        QProcess later;
        later.setProcessChannelMode(QProcess::ForwardedChannels);
        later.start(QStringLiteral(ZINDLE_EXECUTABLE), {link});
        // This process must answer the handover meanwhile: wait with the event loop running.
        if (!QTest::qWaitFor([&] { return later.state() == QProcess::NotRunning; }, kLongWait)) {
            later.kill();
            later.waitForFinished();
            return -1;
        }
        return later.exitStatus() == QProcess::NormalExit ? later.exitCode() : -1;
    }

    // Hands the link over, answers OK in its confirmation and waits for the add sheet to have added it.
    QString offerAndAccept(const QString& link, const QString& expectedMessage)
    {
        if (const int code = launchWith(link); code != 0)
            return QStringLiteral("the later launch ended with %1").arg(code);
        if (!QTest::qWaitFor(
                [&] { return textOf(m_view, QStringLiteral("confirmationMessage")) == expectedMessage; },
                kShortWait))
            return QStringLiteral("no confirmation reading \"%1\"").arg(expectedMessage);
        QQuickItem* ok = dialogButton(m_view, QStringLiteral("OK"));
        if (!ok)
            return QStringLiteral("no OK button");
        click(m_view, ok);
        if (!waitShown(m_view, QStringLiteral("addingView")))
            return QStringLiteral("the add sheet did not add");
        if (!QTest::qWaitFor(
                [&] {
                    return !shown(m_view, QStringLiteral("addingView"))
                        && !shown(m_view, QStringLiteral("buttonsView"));
                },
                kLongWait))
            return QStringLiteral("the add sheet stayed open");
        return {};
    }

private slots:
    void initTestCase()
    {
        const QByteArray home = qgetenv("ZINDLE_PRIVATE_DESKTOP_SESSION");
        if (home.isEmpty() || qgetenv("HOME") != home)
            qFatal("run this test through scripts/run-in-private-desktop.sh");
        m_demo = std::make_unique<demo::DemoPanel>();
        QString error;
        QVERIFY2(m_demo->start(0, &error), qPrintable(error));
        qputenv("ZINDLE_PANEL_URL", m_demo->baseUrl().toUtf8());

        m_instance = std::make_unique<platform::SingleInstance>();
        QVERIFY(!m_instance->forwardOrListen(QString()));
        m_view = m_app.createMainWindow();
        m_app.takeLaterLaunches(*m_instance);
        runMain();
        m_qml = std::make_unique<test::QmlProblemRecorder>();
        const QString failed = signIn(m_view, m_demo->email(), m_demo->password());
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    // The app's own way out, as after its Quit: the tray and the window go with it.
    void cleanupTestCase()
    {
        QTimer::singleShot(0, qApp,
                           [] { detached(processContainer()->notifier(windowNotifierProvider).quit()); });
        QTimer stuck;
        stuck.setSingleShot(true);
        QObject::connect(&stuck, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        stuck.start(30'000);
        QCOMPARE(QCoreApplication::exec(), 0);
    }

    void cleanup()
    {
        const QStringList problems = test::QmlProblemRecorder::problems();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));
    }

    // Two named links in a row, each to a subscription of its own, then one without a name.
    void linksInARowAreOfferedAndAdded()
    {
        const QString work = m_demo->subscriptionUrl() + QStringLiteral("&copy=work");
        const QString home = m_demo->subscriptionUrl() + QStringLiteral("&copy=home");
        const QString plain = m_demo->subscriptionUrl() + QStringLiteral("&copy=plain");
        QString failed
            = offerAndAccept(installLink(work, QStringLiteral("Work")), QStringLiteral("Work\n") + work);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = offerAndAccept(installLink(home, QStringLiteral("Home")), QStringLiteral("Home\n") + home);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        failed = offerAndAccept(installLink(plain, QString()), plain);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        QVERIFY(evaluate(m_view, QStringLiteral("AppRouter.push(\"/profiles\")")));
        QVERIFY(waitShown(m_view, QStringLiteral("profileName")));
        // The three added ones (named by the subscription's own title) beside the account's.
        QTRY_COMPARE(profileNames(m_view).size(), 4);
    }
};

int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    ProfileLinkProcessTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "profile_link_process_test.moc"
