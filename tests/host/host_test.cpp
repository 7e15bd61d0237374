/*
 * Tests the host from within its own process: the platform services it registers, how the main
 * window is shown and closed, and how exceptions that leave an event handler are reported. main()
 * builds the HostApplication itself and passes it to the test object, and initTestCase() creates
 * the one window that later tests share. Order matters, as Qt Test runs the slots as declared: the
 * window has no content until windowStaysHiddenUntilTheAppShowsIt() gives it a source, and the
 * closing test then shows and closes that same window.
 */
#include "core/async/uncaught_error.h"
#include "host_application.h"
#include "platform/registry/platform_registry.h"
#include "platform/window/window_control.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zindle;

namespace {

// Throws out of event() for QEvent::User; other events take the normal path.
class ThrowingObject : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("handler failed");
        return QObject::event(e);
    }
};

} // namespace

class HostTest : public QObject
{
    Q_OBJECT

public:
    explicit HostTest(host::HostApplication& app)
        : m_app(app)
    { }

private slots:
    void initTestCase() { m_window = m_app.createMainWindow(); }

    void servicesRegisterInTheFixedOrder()
    {
        // Whole lists are compared, so a service added, dropped or moved needs a change here too.
        const QStringList expected{"device_info",
                                   "system_accent_color",
                                   "hosted_analytics",
                                   "hosted_analytics_core",
                                   "device_identifier",
                                   "store_purchases",
                                   "store_review",
                                   "package_info",
                                   "standard_folders",
                                   "url_scheme_handler",
                                   "screen_info",
                                   "share",
                                   "preferences_store",
                                   "sqlite",
                                   "tray",
                                   "url_launcher",
                                   "web_view",
                                   "window_control"};
        QCOMPARE(platform::PlatformRegistry::instance().order(), expected);
        // A second registration changes nothing.
        platform::registerPlatformServices(platform::PlatformRegistry::instance(), m_window);
        QCOMPARE(platform::PlatformRegistry::instance().order(), expected);
    }

    void standInsSayWhyTheyAreUnavailable()
    {
        auto& registry = platform::PlatformRegistry::instance();
        for (const char* name :
             {"hosted_analytics", "hosted_analytics_core", "store_purchases", "store_review"}) {
            auto* s = registry.find(name);
            QVERIFY(s);
            QVERIFY(!s->available());
            QVERIFY(!s->unavailableReason().isEmpty());
        }
        // The counter-example: a service that does work, so available() isn't simply false for
        // all.
        QVERIFY(registry.find("package_info")->available());
    }

    void windowStaysHiddenUntilTheAppShowsIt()
    {
        auto* control = platform::PlatformRegistry::instance().find<platform::WindowControl>();
        QVERIFY(control);
        QCOMPARE(control->window(), m_window);
        QCoreApplication::processEvents();
        QVERIFY(!m_window->isVisible());
        // Nothing is drawn before the root view is in: a show waits for the content.
        control->show();
        // The request made by show() isn't lost: it takes effect once setSource() below has loaded
        // the content.
        QVERIFY(!m_window->isVisible());
        QTemporaryDir dir;
        QFile qml(dir.filePath(QStringLiteral("Root.qml")));
        QVERIFY(qml.open(QIODevice::WriteOnly));
        qml.write("import QtQuick\nItem {}\n");
        qml.close();
        m_window->setSource(QUrl::fromLocalFile(qml.fileName()));
        QVERIFY(m_window->isVisible());
    }

    void closingTheLastWindowKeepsTheProcessRunning()
    {
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        // Both timers are set before exec() and fire inside its loop, the close at once and the
        // exit 200 ms later. The code 42 can't be confused with the 0 of an ordinary quit.
        QTimer::singleShot(0, m_window, [this] { m_window->close(); });
        // Had the close quit the application, exec() would return 0 before this timer.
        QTimer::singleShot(200, &m_app, [] { QCoreApplication::exit(42); });
        QCOMPARE(QCoreApplication::exec(), 42);
        QVERIFY(!m_window->isVisible());
    }

    void errorsEscapingEventDispatchAreReported()
    {
        QStringList seen;
        setUncaughtErrorHandler([&](const ErrorInfo& e) { seen << e.text(); });
        ThrowingObject target;
        // postEvent() takes ownership of the event, and processEvents() delivers it, so the throw
        // happens inside dispatch and not in this function.
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        // The handler captures the local list by reference, so it has to be removed before the
        // function ends.
        setUncaughtErrorHandler({});
        QCOMPARE(seen, QStringList{"handler failed"});
    }

private:
    host::HostApplication& m_app;
    QQuickView* m_window = nullptr;
};

int main(int argc, char** argv)
{
    host::HostApplication app(argc, argv);
    HostTest test(app);
    return QTest::qExec(&test, argc, argv);
}

#include "host_test.moc"
