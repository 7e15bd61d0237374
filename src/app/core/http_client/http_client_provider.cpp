#include "core/http_client/http_client_provider.h"

#include "features/config_option/data/config_options.h"

namespace zindle {

namespace {

QString operatingSystemName()
{
#if defined(Q_OS_MACOS)
    return QStringLiteral("macos");
#elif defined(Q_OS_WIN)
    return QStringLiteral("windows");
#elif defined(Q_OS_LINUX)
    return QStringLiteral("linux");
#else
    return QStringLiteral("unknown");
#endif
}

} // namespace

const Provider<QString> httpClientUserAgentProvider{
    "httpClientUserAgentProvider", [](Ref&) {
        return QStringLiteral("Zindle/%1 (%2) like ClashMeta v2ray sing-box")
            .arg(QStringLiteral(ZINDLE_VERSION), operatingSystemName());
    }};

const Provider<int> httpClientProxyPortProvider{
    "httpClientProxyPortProvider", [](Ref& ref) { return int(ref.watch(ConfigOptions::mixedPort)); }};

const Provider<std::shared_ptr<ProxyAwareHttpClient>> httpClientProvider{
    "httpClientProvider", [](Ref& ref) {
        auto client = std::make_shared<ProxyAwareHttpClient>(ref.watch(httpClientUserAgentProvider));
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
