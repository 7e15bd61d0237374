#include "features/deep_link/notifier/deep_link_notifier.h"

#include "core/logger/url_for_log.h"
#include "features/deep_link/widget/link_offer.h"

namespace zindle {

const Provider<std::shared_ptr<platform::UrlSchemeService>> urlSchemeServiceProvider{
    "urlSchemeServiceProvider",
    [](Ref&) -> std::shared_ptr<platform::UrlSchemeService> { return platform::processUrlSchemeService(); }};

QCoro::Task<std::optional<ProfileLink>> DeepLinkNotifier::buildAsync(Ref ref)
{
    const std::shared_ptr<platform::UrlSchemeService> service = ref.read(urlSchemeServiceProvider);
    for (const QString& scheme : platform::claimedUrlSchemes()) {
        co_await service->registerScheme(scheme);
        if (!ref.mounted())
            co_return std::nullopt;
    }
    const LifetimeToken alive = lifetime();
    const quint64 id = service->addListener([this, alive](const QString& link) {
        if (alive)
            onUrlReceived(link);
    });
    ref.onDispose([service, id] { service->removeListener(id); });

    const QString initial = service->initialLink();
    if (initial.isEmpty())
        co_return std::nullopt;
    logger().debug(QStringLiteral("initial payload: [%1]").arg(urlForLog(initial)));
    std::optional<ProfileLink> link = LinkParser::deep(initial);
    if (link)
        ref.read(linkOfferProvider)->offer(*link);
    co_return link;
}

void DeepLinkNotifier::onUrlReceived(const QString& link)
{
    logger().debug(QStringLiteral("url received: [%1]").arg(urlForLog(link)));
    const std::optional<ProfileLink> parsed = LinkParser::deep(link);
    if (!parsed) {
        logger().debug(QStringLiteral("link was not valid"));
        return;
    }
    setState(AsyncValue<std::optional<ProfileLink>>::data(*parsed));
    ref().read(linkOfferProvider)->offer(*parsed);
}

const NotifierProvider<DeepLinkNotifier> deepLinkNotifierProvider{"deepLinkNotifierProvider"};

} // namespace zindle
