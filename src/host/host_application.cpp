#include "host_application.h"

#include "core/async/uncaught_error.h"
#include "platform/registry/platform_registry.h"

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
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportUncaughtError(ErrorInfo::current());
        return false;
    }
}

QQuickView* HostApplication::createMainWindow()
{
    QQuickStyle::setStyle(QStringLiteral("Material"));
    m_window = std::make_unique<QQuickView>();
    m_window->setTitle(QStringLiteral("Zindle"));
    m_window->resize(1000, 700);
    m_window->setColor(Qt::white);
    // Hidden from launch: nothing shows it until the app asks the window control.
    platform::registerPlatformServices(platform::PlatformRegistry::instance(), m_window.get());
    return m_window.get();
}

} // namespace zindle::host
