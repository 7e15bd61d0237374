#pragma once

#include "platform/system_proxy/system_proxy_backend.h"

#include <QCoroTask>
#include <chrono>
#include <memory>

namespace zindle {

class PreferencesStore;

inline constexpr std::chrono::milliseconds kStaleSystemProxyRepairLimit{5000};

// The ports a leftover system proxy of ours can point at: the default mixed port and the mixed port as the
// option reads it from preferences (a saved value that is not a port reads as the default).
QSet<int> staleSystemProxyPorts(std::shared_ptr<PreferencesStore> preferences);

// Switches off system proxy settings left pointing at one of those ports where nothing listens, through
// backend, within kStaleSystemProxyRepairLimit. Never throws: a failure or the time-out is logged as a
// warning "could not repair stale system proxy" on the logger "system-proxy-repair".
QCoro::Task<> repairStaleSystemProxy(std::shared_ptr<PreferencesStore> preferences,
                                     std::shared_ptr<platform::SystemProxyBackend> backend);

} // namespace zindle
