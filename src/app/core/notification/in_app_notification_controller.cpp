/*
 * Sends toasts and error dialogs to the root scaffold's notification context, or to the one a
 * caller passes to showToast. The info, success and error toasts look the root context up at each
 * call and leave the null check to showToast, while showErrorDialog makes its own.
 */
#include "core/notification/in_app_notification_controller.h"

#include "core/notification/custom_alert_dialog.h"

namespace zindle {

QPointer<ToastHandle> InAppNotificationController::showToast(NotificationContext* context,
                                                             const QString& message, milliseconds duration,
                                                             NotificationType type) const
{
    if (!context) {
        logger().warning(QStringLiteral("context is null"));
        return nullptr;
    }
    return context->showToast(message, type, duration);
}

QPointer<ToastHandle> InAppNotificationController::showInfoToast(const QString& message,
                                                                 milliseconds duration) const
{
    return showToast(RootScaffold::stateKey().currentContext(), message, duration, NotificationType::info);
}

QPointer<ToastHandle> InAppNotificationController::showSuccessToast(const QString& message) const
{
    return showToast(RootScaffold::stateKey().currentContext(), message, successDuration,
                     NotificationType::success);
}

QPointer<ToastHandle> InAppNotificationController::showErrorToast(const QString& message) const
{
    // Passes 5000 ms, against 3000 ms for a success toast.
    return showToast(RootScaffold::stateKey().currentContext(), message, errorDuration,
                     NotificationType::error);
}

QCoro::Task<> InAppNotificationController::showErrorDialog(PresentedError error) const
{
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (!context) {
        logger().warning(QStringLiteral("context is null"));
        co_return;
    }
    // Uses open, not show: show would suspend until the dialog closes and would throw if no popup
    // came back, whereas the null result of open is ignored here.
    CustomAlertDialog::fromErr(error).open(context);
    co_return;
}

} // namespace zindle
