#include "features/config_option/widget/warp_license_agreement_modal.h"

#include "core/async/task_helpers.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/utils/uri_utils.h"

#include <stdexcept>

namespace zindle {

QCoro::Task<std::optional<bool>> WarpLicenseAgreementModal::show(NotificationContext* context)
{
    if (!context)
        throw std::runtime_error("no context to show the dialog in");
    QObject* popup = context->openPopup(source, {});
    if (!popup)
        throw std::runtime_error("the WARP consent dialog did not load");
    const QVariant result = co_await waitForPopup(popup);
    if (!result.isValid() || result.isNull())
        co_return std::nullopt;
    co_return result.toBool();
}

void WarpTermsLinks::open(const QString& link) const
{
    if (link == u"tos")
        detached(UriUtils::tryLaunch(termsOfService));
    else if (link == u"privacy")
        detached(UriUtils::tryLaunch(privacyPolicy));
}

} // namespace zindle
