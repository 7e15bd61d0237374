/*
 * Sets up the application object and its main window, and routes messages from later launches.
 * Events pass through notify(), which hands a thrown error to the uncaught-error handler.
 * createMainWindow() gives the platform services a raw pointer to the window it owns, and messages
 * from the single-instance object raise that window before a claimed link is delivered.
 */
#include "host_application.h"

#include "core/async/uncaught_error.h"
#include "main_prod.h"
#include "platform/registry/platform_registry.h"
#include "platform/single_instance/single_instance.h"
#include "platform/url_scheme/url_scheme_service.h"

#include <QQuickStyle>

namespace zindle::host {

HostApplication::HostApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Zindle"));
    setApplicationDisplayName(QStringLiteral("Zindle"));
    setApplicationVersion(QStringLiteral(ZINDLE_VERSION));
    setDesktopFileName(QStringLiteral("zindle"));
    setQuitOnLastWindowClosed(false);
}

bool HostApplication::notify(QObject* receiver, QEvent* event)
{
    // An exception must not travel up through Qt's own event loop code, so it stops here; false
    // tells Qt the event was not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaughtError(ErrorInfo::current());
        return false;
    }
}

QQuickView* HostApplication::createMainWindow()
{
    // The style has to be chosen before QML that imports Qt Quick Controls is loaded.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // A second call would destroy the window whose pointer the services were given.
    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(QStringLiteral("Zindle"));
    m_window->resize(1000, 700);
    m_window->setColor(Qt::white);
    // Hidden from launch: nothing shows it until the app asks the window control.
    platform::registerPlatformServices(platform::PlatformRegistry::instance(), m_window.get());
    return m_window.get();
}

void HostApplication::takeLaterLaunches(platform::SingleInstance& instance)
{
    connect(&instance, &platform::SingleInstance::messageReceived, this,
            [urlSchemes = platform::processUrlSchemeService()](const QString& message) {
                openWindowWithFocus();
                if (platform::isClaimedLink(message))
                    urlSchemes->deliver(message);
            });
}

} // namespace zindle::host
