#pragma once

#include "core/notification/notification_context.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace zindle {

// The WARP terms consent dialog.
struct WarpLicenseAgreementModal
{
    static inline const QUrl source{
        QStringLiteral("qrc:/Zindle/features/config_option/widget/WarpLicenseAgreementModal.qml")};

    // True for Agree, false for Decline, nothing when dismissed. Throws without a context.
    static QCoro::Task<std::optional<bool>> show(NotificationContext* context);
};

// Opens the WARP provider's terms ("tos") and privacy policy ("privacy") in an external application.
class WarpTermsLinks : public QObject
{
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    static inline const QUrl termsOfService{QStringLiteral("https://www.cloudflare.com/application/terms/")};
    static inline const QUrl privacyPolicy{
        QStringLiteral("https://www.cloudflare.com/application/privacypolicy/")};

    Q_INVOKABLE void open(const QString& link) const;
};

} // namespace zindle
