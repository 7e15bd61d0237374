/*
 * Provides a function that starts the window notifier's quit without waiting for it; the container
 * it points to must outlive it.
 */
#include "features/app_update/notifier/app_quit.h"

#include "core/async/task_helpers.h"
#include "features/window/notifier/window_notifier.h"

namespace zindle {

const Provider<std::function<void()>> appQuitProvider{
    "appQuitProvider", [](Ref& ref) -> std::function<void()> {
        ProviderContainer* container = &ref.container();
        return [container] { detached(container->notifier(windowNotifierProvider).quit()); };
    }};

} // namespace zindle
