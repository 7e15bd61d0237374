#include "singbox/service/ffi_singbox_service.h"

#include "core/logger/logger.h"

#include <dlfcn.h>

namespace zindle {

namespace {

#ifdef Q_OS_MACOS
constexpr auto coreLibraryName = QLatin1StringView("libcore.dylib");
#else
constexpr auto coreLibraryName = QLatin1StringView("libcore.so");
#endif

} // namespace

QString FFISingboxService::_libraryPath()
{
    if (qEnvironmentVariableIsSet("APP_UNDER_TEST"))
        return QStringLiteral("libcore/") + coreLibraryName;
    return coreLibraryName;
}

std::unique_ptr<SingboxNativeLibrary> FFISingboxService::_gen()
{
    const QString path = _libraryPath();
    Logger::get(QStringLiteral("FFISingboxService")).debug([&] {
        return QStringLiteral("singbox native libs path: \"%1\"").arg(path);
    });
    // Called from libApp so that the loader searches libApp's run path, where the core sits next to us.
    // RTLD_NOW: a core with unresolved dependencies fails here, not in the middle of a call.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw NativeCoreError(QStringLiteral("cannot open the core library [%1]: %2")
                                  .arg(path, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown")));
    }
    return std::make_unique<SingboxNativeLibrary>(handle);
}

SingboxNativeLibrary& FFISingboxService::_box()
{
    thread_local std::unique_ptr<SingboxNativeLibrary> box;
    if (!box)
        box = _gen();
    return *box;
}

CoreResult<void> _startNative(QString configPath, bool disableMemoryLimit)
{
    return emptyReplyResult(FFISingboxService::_box().start(configPath, disableMemoryLimit));
}

CoreResult<void> _restartNative(QString configPath, bool disableMemoryLimit)
{
    return emptyReplyResult(FFISingboxService::_box().restart(configPath, disableMemoryLimit));
}

CoreResult<void> _stopNative()
{
    return emptyReplyResult(FFISingboxService::_box().stop());
}

} // namespace zindle
