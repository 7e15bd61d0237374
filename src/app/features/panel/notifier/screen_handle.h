#pragma once

#include "core/async/lifetime.h"

#include <QString>
#include <chrono>
#include <functional>

namespace zindle {

// How a message looks on the message area. notice: a result notice in the scheme's tertiary colour; orange
// and blue: a warning and work in progress.
enum class MessageTone { plain, error, success, primary, notice, orange, blue };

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
    // The same message with a small spinner in front of it, for work still running; none: shown without.
    std::function<void(const QString& text, MessageTone tone, std::chrono::milliseconds duration)> progress;
    // Every message, the shown one and those waiting, goes.
    std::function<void()> clear;
    std::function<void(const QString& location)> go;

    [[nodiscard]] bool shown() const { return alive.alive(); }
    void showMessage(const QString& text, MessageTone tone, std::chrono::milliseconds duration,
                     const QString& icon = {}) const
    {
        if (shown() && message)
            message(text, tone, duration, icon);
    }
    void showProgress(const QString& text, MessageTone tone, std::chrono::milliseconds duration) const
    {
        if (!shown())
            return;
        if (progress)
            progress(text, tone, duration);
        else if (message)
            message(text, tone, duration, {});
    }
    void removeAll() const
    {
        if (shown() && clear)
            clear();
    }
    void navigate(const QString& location) const
    {
        if (shown() && go)
            go(location);
    }
};

} // namespace zindle
