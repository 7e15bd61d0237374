/*
 * Ties the tray to the lifetime of a view. Attaching registers the view as a listener of the tray
 * service and subscribes to the tray notifier, whose failures are only logged. Either mouse button
 * on the icon ends in the same context menu.
 */
#include "features/system_tray/widget/tray_wrapper.h"

#include "core/providers/provider_scope.h"
#include "features/system_tray/notifier/system_tray_notifier.h"

namespace zindle {

TrayWrapper::TrayWrapper(QQuickItem* parent)
    : QQuickItem(parent)
{
    if (ProviderScope::hasContainer())
        attach(ProviderScope::container());
}

TrayWrapper::TrayWrapper(ProviderContainer& container, QQuickItem* parent)
    : QQuickItem(parent)
{
    attach(container);
}

TrayWrapper::~TrayWrapper()
{
    // Null when no container was found at construction; then no listener was added either.
    if (m_tray)
        m_tray->removeListener(this);
}

void TrayWrapper::attach(ProviderContainer& container)
{
    m_tray = container.read(trayServiceProvider);
    m_tray->addListener(this);
    // A failed run is the notifier's state until the next change of an input runs it again.
    m_notifier = container.listen(systemTrayNotifierProvider, [this](const AsyncValue<bool>& state) {
        if (const ErrorInfo* error = state.errorOrNull())
            logger().warning(QStringLiteral("error updating the tray"), *error);
    });
}

void TrayWrapper::onTrayIconMouseDown()
{
    m_tray->popUpContextMenu();
}

void TrayWrapper::onTrayIconRightMouseDown()
{
    m_tray->popUpContextMenu();
}

} // namespace zindle
