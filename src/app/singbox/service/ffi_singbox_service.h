#pragma once

#include "singbox/service/core_reply.h"
#include "singbox/service/singbox_native_library.h"

#include <QString>

#include <memory>

namespace zindle {

class FFISingboxService
{
public:
    // Where the core library is opened from: "libcore/<name>" below the current folder when APP_UNDER_TEST
    // is set (to anything, even empty), else the bare name for the dynamic loader's search (libApp's run path
    // puts the folder of libApp first).
    [[nodiscard]] static QString _libraryPath();
    // Opens the core library and wraps it. Throws NativeCoreError when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<SingboxNativeLibrary> _gen();
    // The calling thread's binding: made by _gen on the thread's first call, kept for the life of the thread.
    // A failed open is not kept, so the next call tries again.
    [[nodiscard]] static SingboxNativeLibrary& _box();
};

// Worker-side lifecycle calls through the calling thread's binding; the reply text is the failure.
// They throw NativeCoreError when the core cannot be reached.
CoreResult<void> _startNative(QString configPath, bool disableMemoryLimit);
CoreResult<void> _restartNative(QString configPath, bool disableMemoryLimit);
CoreResult<void> _stopNative();

} // namespace zindle
