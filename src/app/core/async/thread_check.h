#pragma once

namespace zindle {

// Stops the process when called off the GUI thread (the thread of the QCoreApplication). Providers, streams
// and timers are single-threaded by design; touching them from a worker is a data race that would otherwise
// show up much later as corrupted state. Before the application object exists every thread passes.
void assertGuiThread(const char* what);

} // namespace zindle
