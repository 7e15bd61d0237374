#pragma once

#include "core/providers/provider_container.h"
#include "platform/system_proxy/system_proxy_backend.h"

#include <memory>

namespace zindle {

// The platform's system proxy backend (networksetup on macOS, GNOME and KDE settings on Linux), used by the
// start-up repair and by the quit path's clear. Tests override it.
extern const Provider<std::shared_ptr<platform::SystemProxyBackend>> systemProxyBackendProvider;

// A backend of this platform with its real tools.
std::shared_ptr<platform::SystemProxyBackend> makePlatformSystemProxy();

} // namespace zindle
