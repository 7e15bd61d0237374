#pragma once

#include "bootstrap/bootstrap.h"

#include <QCoroTask>

namespace zindle {

// The app's entry routine: runs the start-up frame; a failed start-up goes to the uncaught-error handler and
// shows the fatal-error window.
QCoro::Task<> main();

// main() with another frame (tests).
QCoro::Task<> runEntry(BootstrapFrame frame);

// Called by the host program once its window and platform services exist; returns at once and the start-up
// goes on in the event loop.
void runMain();

// Brings the main window up with focus, as the window notifier's open does (a later launch of the app).
void openWindowWithFocus();

} // namespace zindle
