/*
 * Builds the shared client from the watched user agent and passes port changes on to that same
 * client.
 */
#include "core/http_client/http_client_provider.h"

#include "core/app_info/app_info.h"

namespace zindle {

const Provider<QString> httpClientUserAgentProvider{
    "httpClientUserAgentProvider", [](Ref& ref) { return ref.watch(appInfoProvider).userAgent(); }};

const Provider<int> httpClientProxyPortProvider{"httpClientProxyPortProvider", [](Ref&) { return 0; }};

const Provider<std::shared_ptr<ProxyAwareHttpClient>> httpClientProvider{
    "httpClientProvider", [](Ref& ref) {
        auto client = std::make_shared<ProxyAwareHttpClient>(ref.watch(httpClientUserAgentProvider));
        // Listening, unlike watching, leaves the client in place when the port changes. The weak
        // pointer keeps this callback from extending the client's life.
        ref.listen(
            httpClientProxyPortProvider,
            [weak = std::weak_ptr<ProxyAwareHttpClient>(client)](int port) {
                if (auto c = weak.lock())
                    c->setProxyPort(port);
            },
            true);
        return client;
    }};

} // namespace zindle
