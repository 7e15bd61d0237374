/*
 * Turns links from the URL-scheme service into notifier state and user offers. The build registers
 * the claimed schemes, subscribes to later links and then handles the launch link. Both paths try
 * the payment link first and parse a profile link only when that declines. A valid profile link
 * becomes the state and also goes to linkOfferProvider.
 */
#include "features/deep_link/notifier/deep_link_notifier.h"

#include "core/logger/url_for_log.h"
#include "features/deep_link/widget/link_offer.h"
#include "features/panel/service/payment_deep_link_handler.h"
#include "features/profile/model/profile_entity.h"

#include <QUrl>
#include <QUrlQuery>

namespace zindle {

const Provider<std::shared_ptr<platform::UrlSchemeService>> urlSchemeServiceProvider{
    "urlSchemeServiceProvider",
    [](Ref&) -> std::shared_ptr<platform::UrlSchemeService> { return platform::processUrlSchemeService(); }};

QCoro::Task<std::optional<ProfileLink>> DeepLinkNotifier::buildAsync(Ref ref)
{
    const std::shared_ptr<platform::UrlSchemeService> service = ref.read(urlSchemeServiceProvider);
    for (const QString& scheme : platform::claimedUrlSchemes()) {
        co_await service->registerScheme(scheme);
        // The provider can be disposed while a registration is awaited; going on would add a
        // listener for a notifier that is no longer in use.
        if (!ref.mounted())
            co_return std::nullopt;
    }
    // The listener captures this, so the token stops a late delivery from reaching a destroyed
    // notifier, while onDispose takes the listener out by its id.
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
    if (takePaymentLink(initial))
        co_return std::nullopt;
    // The launch link becomes the state through the return value, so no setState is needed here as
    // it is in onUrlReceived.
    std::optional<ProfileLink> link = LinkParser::deep(initial);
    if (link)
        ref.read(linkOfferProvider)->offer(*link);
    co_return link;
}

void DeepLinkNotifier::onUrlReceived(const QString& link)
{
    logger().debug(QStringLiteral("url received: [%1]").arg(urlForLog(link)));
    if (takePaymentLink(link))
        return;
    const std::optional<ProfileLink> parsed = LinkParser::deep(link);
    if (!parsed) {
        logger().debug(QStringLiteral("link was not valid"));
        return;
    }
    setState(AsyncValue<std::optional<ProfileLink>>::data(*parsed));
    ref().read(linkOfferProvider)->offer(*parsed);
}

bool DeepLinkNotifier::takePaymentLink(const QString& link) const
{
    const QUrl url(link.trimmed());
    if (url.scheme().compare(u"zindle", Qt::CaseInsensitive) != 0 || url.host() != u"payment")
        return false;
    const QString tradeNo = QUrlQuery(url).queryItemValue(QStringLiteral("trade_no"), QUrl::FullyDecoded);
    if (url.path() != u"/callback" || tradeNo.isEmpty()) {
        logger().debug(QStringLiteral("payment link dropped: [%1]").arg(urlForLog(link)));
        return true;
    }
    logger().debug(QStringLiteral("payment return: [%1]").arg(urlForLog(link)));
    PaymentDeepLinkHandler::handleCall(QStringLiteral("onPaymentCallback"),
                                       {{QStringLiteral("trade_no"), tradeNo}});
    return true;
}

const NotifierProvider<DeepLinkNotifier> deepLinkNotifierProvider{"deepLinkNotifierProvider"};

} // namespace zindle
