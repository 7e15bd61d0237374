/*
 * Turns changes of the watched providers into deferred calls of the registered listener. The
 * container reruns build(), which queues trigger() on the application's event loop.
 */
#include "features/app/router/router_listenable.h"

#include "core/logger/logger.h"
#include "core/preferences/general_preferences.h"
#include "features/panel/notifier/auth_provider.h"

#include <QCoreApplication>

namespace zindle {

quint64 RouterListenable::build(Ref& ref)
{
    ref.watch(Preferences::introCompleted);
    ref.watch(authProvider);
    ref.watch(accountStateRevisionProvider);
    // The first build returns 1 and queues nothing; the next returns 2 and queues one call.
    if (++m_builds > 1) {
        // Not from inside the build: the router reads providers when it runs its redirect.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive = m_lifetime.token()] {
                // Checked when the queued call runs, because the notifier may be gone by then.
                if (alive.alive())
                    trigger();
            },
            Qt::QueuedConnection);
    }
    return m_builds;
}

void RouterListenable::trigger()
{
    Logger::get(QStringLiteral("RouterListenable")).debug(QStringLiteral("triggering listener"));
    if (m_listener)
        m_listener();
}

const NotifierProvider<RouterListenable> routerListenableProvider{"routerListenableProvider", AutoDispose{}};

} // namespace zindle
