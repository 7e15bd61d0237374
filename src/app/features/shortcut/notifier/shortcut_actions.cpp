/*
 * Turns a shortcut intent into a window operation or a navigation. For window operations perform
 * returns the notifier's own task, so awaiting it awaits the operation. Settings and paste run
 * before perform returns and give a finished task.
 */
#include "features/shortcut/notifier/shortcut_actions.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/router/root_navigator_key.h"
#include "core/router/route_classes.h"
#include "core/utils/text_clipboard.h"
#include "features/app/router/router_provider.h"
#include "features/window/notifier/window_notifier.h"

#include <optional>

namespace zindle {

QCoro::Task<> ShortcutActions::perform(ShortcutIntent intent) const
{
    if (std::holds_alternative<CloseWindowIntent>(intent))
        return m_container->notifier(windowNotifierProvider).close();
    if (std::holds_alternative<QuitAppIntent>(intent))
        return m_container->notifier(windowNotifierProvider).quit();
    // Whatever no branch names is treated as paste, so a new intent needs its own branch.
    if (std::holds_alternative<OpenSettingsIntent>(intent))
        openSettings();
    else
        paste();
    // perform is not a coroutine itself, so it needs a completed task to return here.
    return []() -> QCoro::Task<> { co_return; }();
}

void ShortcutActions::openSettings() const
{
    if (!rootNavigatorKey().mounted())
        return;
    SettingsRoute::go(*m_container->read(routerProvider));
}

void ShortcutActions::paste() const
{
    if (!rootNavigatorKey().mounted())
        return;
    // Stays empty when the read throws, and the sheet still opens, with an empty url.
    std::optional<QString> text;
    try {
        text = m_container->read(textClipboardProvider)->text();
    } catch (...) {
        logger().warning(QStringLiteral("could not read the clipboard"),
                         ErrorInfo::current(currentStackText()));
    }
    // The sheet is not awaited: the shortcut's work ends once it is on screen.
    detached(AddProfileRoute{.url = text.value_or(QString())}.push(*m_container->read(routerProvider)));
}

} // namespace zindle
