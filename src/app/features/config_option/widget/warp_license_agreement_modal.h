#pragma once

#include "core/notification/notification_context.h"

#include <QCoroTask>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The WARP provider's pages that the consent text links to.
namespace warp_links {
inline const QUrl termsOfService{QStringLiteral("https://www.cloudflare.com/application/terms/")};
inline const QUrl privacyPolicy{QStringLiteral("https://www.cloudflare.com/application/privacypolicy/")};
// The page of a link target of config.warpConsent.description ("tos", "privacy"); empty for others.
QUrl forTarget(const QString& target);
} // namespace warp_links

// The consent to the WARP terms: Agree gives true, Decline false, a tap outside nothing.
struct WarpLicenseAgreementModal
{
    static inline const QUrl qmlUrl{QStringLiteral("qrc:/Zindle/features/config_option/widget/"
                                                   "WarpLicenseAgreementModal.qml")};

    // Nothing when there is no context or the dialog does not load.
    static QCoro::Task<std::optional<bool>> show(NotificationContext* context);
};

// Opens the consent text's links for the dialog's QML.
class WarpConsentLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;
    Q_INVOKABLE void open(const QString& target) const;
};

} // namespace zindle
