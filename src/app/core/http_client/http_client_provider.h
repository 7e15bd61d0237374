#pragma once

#include "core/http_client/proxy_aware_http_client.h"
#include "core/providers/provider_container.h"

#include <memory>

namespace zindle {

// The user agent of the shared client: the app information's.
extern const Provider<QString> httpClientUserAgentProvider;

// The local proxy port the shared client probes; 0 (no local proxy) unless overridden. The port is the proxy
// core's, which this layer knows nothing of: the app's container overrides this provider at start-up with
// the core's option (ConfigOptions::httpClientProxyPortOverride).
extern const Provider<int> httpClientProxyPortProvider;

// The shared client. Built once per user agent; follows every port change without being rebuilt.
extern const Provider<std::shared_ptr<ProxyAwareHttpClient>> httpClientProvider;

} // namespace zindle
