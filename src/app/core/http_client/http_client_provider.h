#pragma once

#include "core/http_client/proxy_aware_http_client.h"
#include "core/providers/provider_container.h"

#include <memory>

namespace zindle {

// The user agent of the shared client: the app information's.
extern const Provider<QString> httpClientUserAgentProvider;

// The local proxy port the shared client probes: the "mixed-port" option.
extern const Provider<int> httpClientProxyPortProvider;

// The shared client. Built once per user agent; follows every port change without being rebuilt.
extern const Provider<std::shared_ptr<ProxyAwareHttpClient>> httpClientProvider;

inline constexpr int defaultMixedPort = 12334;

} // namespace zindle
