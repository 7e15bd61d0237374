/*
 * Defines the start-up providers for launch URL and tray: the URL is always none, and the tray
 * notifier just passes on whether a tray host is available.
 */
#include "bootstrap/desktop_stand_ins.h"

#include "core/logger/logger.h"
#include "platform/registry/platform_registry.h"

namespace zindle {

const FutureProvider<std::optional<QString>> deepLinkNotifierProvider{
    "deepLinkNotifierProvider", [](Ref) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; }};

const Provider<bool> trayHostAvailableProvider{"trayHostAvailableProvider", [](Ref&) {
                                                   // find gives null when nothing is registered as
                                                   // "tray", which counts as no tray host, the same as
                                                   // a tray that reports itself unavailable.
                                                   auto* tray = platform::PlatformRegistry::instance().find(
                                                       QStringLiteral("tray"));
                                                   return tray && tray->available();
                                               }};

const FutureProvider<bool> systemTrayNotifierProvider{
    "systemTrayNotifierProvider",
    [](Ref ref) -> QCoro::Task<bool> { co_return ref.read(trayHostAvailableProvider); }};

} // namespace zindle
