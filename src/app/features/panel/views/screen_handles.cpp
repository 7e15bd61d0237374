#include "features/panel/views/screen_handles.h"

#include "core/notification/in_app_notification_controller.h"
#include "core/notification/notification_context.h"
#include "features/app/router/router_provider.h"

namespace zindle {

namespace {

NotificationType typeOf(MessageTone tone)
{
    switch (tone) {
    case MessageTone::error:
        return NotificationType::error;
    case MessageTone::success:
        return NotificationType::success;
    case MessageTone::plain:
        break;
    }
    return NotificationType::info;
}

} // namespace

ScreenHandle shownScreen(ProviderContainer& container, LifetimeToken alive)
{
    ProviderContainer* owner = &container;
    ScreenHandle handle;
    handle.alive = std::move(alive);
    handle.message = [owner](const QString& text, MessageTone tone, std::chrono::milliseconds duration) {
        owner->read(inAppNotificationControllerProvider)
            ->showToast(RootScaffold::stateKey().currentContext(), text, duration, typeOf(tone));
    };
    handle.go = [owner](const QString& location) { owner->read(routerProvider)->go(location); };
    return handle;
}

} // namespace zindle
