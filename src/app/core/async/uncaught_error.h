#pragma once

#include "core/async/stream_error.h"

#include <functional>

namespace zindle {

// The process-wide sink for errors nobody awaited: escaped detached coroutines, Qt event dispatch.
// The start-up frame points it at the logging error handler; before that it writes to stderr.
using UncaughtErrorHandler = std::function<void(const ErrorInfo&)>;
void setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(const ErrorInfo& error);

// A stack text of the calling thread, for places that catch what nobody else will.
QString currentStackText(int skipFrames = 1);

} // namespace zindle
