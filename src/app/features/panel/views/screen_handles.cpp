/*
 * Builds the handle through which a running task reaches the app while its screen is shown. Each
 * action looks its provider up in the container when called, not when the handle is built, and
 * message tones become background colours on the way.
 */
#include "features/panel/views/screen_handles.h"

#include "core/notification/message_area.h"
#include "features/app/router/router_provider.h"

namespace zindle {

namespace {

QColor colourOf(MessageTone tone)
{
    switch (tone) {
    case MessageTone::error:
        return MessageArea::red();
    case MessageTone::success:
        return MessageArea::green();
    case MessageTone::primary:
        // The theme's primary colour of the light palette, which reads on both.
        return QColor(0x2F, 0x63, 0xF5);
    case MessageTone::notice:
        return MessageArea::tertiary();
    case MessageTone::orange:
        return MessageArea::orange();
    case MessageTone::blue:
        return MessageArea::blue();
    case MessageTone::plain:
        break;
    }
    // The plain tone ends here with a default-constructed QColor, which is invalid and so names no
    // colour.
    return {};
}

} // namespace

ScreenHandle shownScreen(ProviderContainer& container, LifetimeToken alive)
{
    // The closures copy this plain pointer and do not keep the container alive, so it must outlive
    // every use of the handle.
    ProviderContainer* owner = &container;
    ScreenHandle handle;
    handle.alive = std::move(alive);
    handle.message = [owner](const QString& text, MessageTone tone, std::chrono::milliseconds duration,
                             const QString& icon) {
        owner->read(messageAreaProvider)->show(text, colourOf(tone), duration, icon);
    };
    // Same route as message, but with a spinner and no icon.
    handle.progress = [owner](const QString& text, MessageTone tone, std::chrono::milliseconds duration) {
        owner->read(messageAreaProvider)
            ->show(SnackMessage{
                .text = text, .background = colourOf(tone), .duration = duration, .spinner = true});
    };
    handle.clear = [owner] { owner->read(messageAreaProvider)->clear(); };
    handle.go = [owner](const QString& location) { owner->read(routerProvider)->go(location); };
    return handle;
}

} // namespace zindle
