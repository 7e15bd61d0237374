#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <memory>

namespace zindle {

// The main window's controller (least form: showing it).
class WindowNotifier
{
public:
    virtual ~WindowNotifier() = default;
    // Shows the main window, restored when minimized, with focus when asked. Before the root view is mounted
    // the window only becomes due: the mount shows it, so nothing is drawn before the app's content.
    virtual QCoro::Task<> open(bool focus = true);
};

// Kept for the life of the container; its first value is ready once the window can be controlled.
extern const FutureProvider<std::shared_ptr<WindowNotifier>> windowNotifierProvider;

} // namespace zindle
