#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "platform/url_scheme/url_scheme_service.h"
#include "utils/link_parsers.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// The URL-scheme service the links arrive through. Tests override it.
extern const Provider<std::shared_ptr<platform::UrlSchemeService>> urlSchemeServiceProvider;

// The latest valid profile link the system opened the app with (the launch link included); an invalid link
// leaves it as it was. Every valid link is also offered to the user (linkOfferProvider).
// The shop's payment return link "zindle://payment/callback?trade_no=<trade number>" is no profile link: it
// goes to the payment callback channel (PaymentDeepLinkHandler), and any other "zindle://payment" link is
// dropped.
class DeepLinkNotifier
    : public AsyncNotifier<std::optional<ProfileLink>>
    , public AppLogger
{
public:
    QCoro::Task<std::optional<ProfileLink>> buildAsync(Ref ref) override;

    // Every link the service delivers while the app runs.
    void onUrlReceived(const QString& link);

private:
    // True when link is a "zindle://payment" link, handed to the payment channel or dropped.
    bool takePaymentLink(const QString& link) const;
};

extern const NotifierProvider<DeepLinkNotifier> deepLinkNotifierProvider;

} // namespace zindle
