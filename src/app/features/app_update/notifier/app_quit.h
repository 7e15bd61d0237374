#pragma once

#include "core/providers/provider_container.h"

#include <functional>

namespace zindle {

// Ends the app through its normal quit path: the window's one teardown (WindowNotifier::quit), shared with
// the tray's Quit and the closing dialog's Exit. Tests override it with a recorder.
extern const Provider<std::function<void()>> appQuitProvider;

} // namespace zindle
