#pragma once

#include "core/http_client/proxy_aware_http_client.h"
#include "core/providers/provider_container.h"

#include <functional>
#include <memory>

namespace zindle {

// The user agent of the shared client: the app information's.
extern const Provider<QString> httpClientUserAgentProvider;

// The local proxy port the shared client probes: what the installed port source builds, 0 (no local proxy)
// while none is installed.
extern const Provider<int> httpClientProxyPortProvider;

// The shared client. Built once per user agent; follows every port change without being rebuilt.
extern const Provider<std::shared_ptr<ProxyAwareHttpClient>> httpClientProvider;

// The port is the proxy core's, so the feature that owns the core's options installs its source (when the
// library loads, before any container exists). Providers the source watches through ref are followed.
using HttpClientProxyPortSource = std::function<int(Ref&)>;
void installHttpClientProxyPortSource(HttpClientProxyPortSource source);

} // namespace zindle
