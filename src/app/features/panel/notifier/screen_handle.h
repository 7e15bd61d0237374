#pragma once

#include "core/async/lifetime.h"

#include <QString>
#include <chrono>
#include <functional>

namespace zindle {

// How a message looks on the message area. notice: a result notice in the scheme's tertiary colour.
enum class MessageTone { plain, error, success, primary, notice };

// The screen a flow was started from. A flow checks shown() after every wait: once the screen has gone it
// shows nothing more and navigates nowhere. A default handle stands for no screen (work started without a
// page), which shows and navigates nothing.
struct ScreenHandle
{
    LifetimeToken alive;
    // icon: the leading icon's name in the app's icon set; empty: none.
    std::function<void(const QString& text, MessageTone tone, std::chrono::milliseconds duration,
                       const QString& icon)>
        message;
    std::function<void(const QString& location)> go;

    [[nodiscard]] bool shown() const { return alive.alive(); }
    void showMessage(const QString& text, MessageTone tone, std::chrono::milliseconds duration,
                     const QString& icon = {}) const
    {
        if (shown() && message)
            message(text, tone, duration, icon);
    }
    void navigate(const QString& location) const
    {
        if (shown() && go)
            go(location);
    }
};

} // namespace zindle
