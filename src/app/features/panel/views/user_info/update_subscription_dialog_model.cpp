/*
 * Runs the subscription import behind the dialog's Confirm and reports how it ended. The static
 * coroutine update turns an exception into a Result, so the callback in confirm handles both
 * endings in one place. m_busy keeps a second press from starting another import.
 */
#include "features/panel/views/user_info/update_subscription_dialog_model.h"

#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "features/panel/views/screen_handles.h"

namespace zindle {

UpdateSubscriptionDialogModel::UpdateSubscriptionDialogModel(QObject* parent)
    : ViewModel(parent)
{ }

UpdateSubscriptionDialogModel::UpdateSubscriptionDialogModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

void UpdateSubscriptionDialogModel::confirm()
{
    if (loading())
        return;
    // Taken once and captured by value, so the import and the callback's messages use the same
    // handle, even after closeRequested.
    const ScreenHandle screen = shownScreen(container(), lifetime());
    run(m_busy, update(container(), screen), [this, screen](const Result& result) {
        // No outcome means that the import threw. The dialog gets no close request then, so
        // Confirm can be pressed again.
        if (!result.outcome) {
            screen.showMessage(textByKey(QStringLiteral("failure.unexpected")) + QStringLiteral(": ")
                                   + result.errorText,
                               MessageTone::error, MessageArea::defaultDuration);
            return;
        }
        emit closeRequested();
        // Queued behind the import's own message; only an import that took is confirmed.
        if (result.outcome->kind == panel::SubscriptionOutcome::Kind::imported)
            screen.showMessage(textByKey(QStringLiteral("purchase.subscriptionUpdated")),
                               MessageTone::success, messageDuration);
    });
}

QCoro::Task<UpdateSubscriptionDialogModel::Result>
UpdateSubscriptionDialogModel::update(ProviderContainer& container, ScreenHandle screen)
{
    Result result;
    try {
        result.outcome = co_await panel::Subscription::updateSubscription(container, screen);
    } catch (...) {
        // The text must be read inside the catch block, while the exception is still the current
        // one.
        result.errorText = ErrorInfo::current().text();
    }
    co_return result;
}

} // namespace zindle
