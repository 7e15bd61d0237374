#pragma once

#include "core/logger/layer_loggers.h"
#include "core/model/failure.h"
#include "core/notification/notification_context.h"
#include "core/notification/notification_type.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QPointer>
#include <chrono>
#include <memory>

namespace zindle {

// Shows toasts and the error dialog on the root scaffold. With no root context (the root view is not
// mounted) nothing shows and "context is null" is logged.
class InAppNotificationController : public AppLogger
{
public:
    ~InAppNotificationController() override = default;

    static constexpr milliseconds defaultDuration{3000};
    static constexpr milliseconds successDuration{3000};
    static constexpr milliseconds errorDuration{5000};

    // Null when nothing was shown. The handle goes away when the toast closes.
    QPointer<ToastHandle> showToast(NotificationContext* context, const QString& message,
                                    milliseconds duration = defaultDuration,
                                    NotificationType type = NotificationType::info) const;
    // Virtual so that tests can record what would show.
    virtual QPointer<ToastHandle> showInfoToast(const QString& message,
                                                milliseconds duration = defaultDuration) const;
    virtual QPointer<ToastHandle> showSuccessToast(const QString& message) const;
    virtual QPointer<ToastHandle> showErrorToast(const QString& message) const;
    // Completes once the dialog is shown, without waiting for it to close.
    virtual QCoro::Task<> showErrorDialog(PresentedError error) const;
};

inline const Provider<std::shared_ptr<InAppNotificationController>> inAppNotificationControllerProvider{
    "inAppNotificationControllerProvider",
    [](Ref&) { return std::make_shared<InAppNotificationController>(); }};

} // namespace zindle
