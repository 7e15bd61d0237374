/*
 * Ends the signed-in session from a confirmation dialog. logout() runs handleLogout() under the
 * busy flag and asks the dialog to close whatever the result was. handleLogout() takes a running
 * connection down first and then calls forgetPanelSession(), which deletes the stored data before
 * it changes the state in memory, so authProvider turns false only after the three deletions have
 * finished.
 */
#include "features/panel/views/logout/logout_dialog_model.h"

#include "core/async/timer_source.h"
#include "core/notification/message_area.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/screen_handles.h"

namespace zindle {

QCoro::Task<> forgetPanelSession(ProviderContainer& container)
{
    co_await deleteSavedCredentials(true);
    co_await deleteToken();
    co_await deleteSubscriptionToken();
    container.setState(authProvider, false);
    raiseAccountStateRevision(container);
    container.read(loginViewModelProvider)->clearPassword();
}

LogoutDialogModel::LogoutDialogModel(QObject* parent)
    : ViewModel(parent)
{ }

LogoutDialogModel::LogoutDialogModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

void LogoutDialogModel::logout()
{
    run(m_busy, handleLogout(container(), shownScreen(container(), lifetime())),
        [this](bool) { emit closeRequested(); });
}

QCoro::Task<bool> LogoutDialogModel::handleLogout(ProviderContainer& container, ScreenHandle screen)
{
    try {
        const AsyncValue<ConnectionStatus> status = container.read(connectionNotifierProvider);
        // The call below is a toggle, so it is made only for a known Connected status; without a
        // value, or with another status, logout goes straight on to the stored session.
        if (const ConnectionStatus* value = status.valueOrNull(); value && value->is<Connected>()) {
            co_await container.notifier(connectionNotifierProvider).toggleConnection();
            co_await sleep(afterDisconnect);
        }
        co_await forgetPanelSession(container);
        screen.navigate(QStringLiteral("/login"));
        co_return true;
    } catch (...) {
        screen.showMessage(errorPrefix + ErrorInfo::current().text(), MessageTone::plain,
                           MessageArea::defaultDuration);
    }
    co_return false;
}

} // namespace zindle
