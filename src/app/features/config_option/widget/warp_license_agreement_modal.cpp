/*
 * Connects the consent dialog's QML with C++: the popup's result becomes an optional bool, and
 * link names from the text become pages to launch.
 */
#include "features/config_option/widget/warp_license_agreement_modal.h"

#include "core/async/task_helpers.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/utils/uri_utils.h"

namespace zindle {

QUrl warp_links::forTarget(const QString& target)
{
    if (target == QLatin1String("tos"))
        return termsOfService;
    if (target == QLatin1String("privacy"))
        return privacyPolicy;
    return {};
}

QCoro::Task<std::optional<bool>> WarpLicenseAgreementModal::show(NotificationContext* context)
{
    if (!context)
        co_return std::nullopt;
    QObject* popup = context->openPopup(qmlUrl, {});
    if (!popup)
        co_return std::nullopt;
    const QVariant result = co_await waitForPopup(popup);
    // Without this check toBool() would turn an invalid QVariant into false, and a dismissal would
    // read as Decline.
    if (result.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return result.toBool();
}

void WarpConsentLinks::open(const QString& target) const
{
    const QUrl url = warp_links::forTarget(target);
    if (!url.isEmpty())
        detached(UriUtils::tryLaunch(url));
}

} // namespace zindle
