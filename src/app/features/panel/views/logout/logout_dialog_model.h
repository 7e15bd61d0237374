#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <chrono>

namespace zindle {

// Forgets the signed-in session: the saved credentials, both tokens and the sign-in form's password, then
// signs out and raises the account-state revision. The first failing step ends it and reaches the caller.
QCoro::Task<> forgetPanelSession(ProviderContainer& container);

// The logout confirmation: stops a running connection, forgets the saved credentials, both tokens and the
// form's password, ends the signed-in state and returns to the sign-in page.
class LogoutDialogModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
public:
    static constexpr std::chrono::milliseconds afterDisconnect{500};
    static inline const QString errorPrefix = QStringLiteral("登出时发生错误: ");

    explicit LogoutDialogModel(QObject* parent = nullptr);
    explicit LogoutDialogModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] bool busy() const { return m_busy.running(); }
    // Runs the logout; closeRequested follows when the dialog is still shown.
    Q_INVOKABLE void logout();

    // The logout steps; an error ends them at that step and shows its text on the screen.
    static QCoro::Task<bool> handleLogout(ProviderContainer& container, ScreenHandle screen);

signals:
    void busyChanged();
    void closeRequested();

private:
    Busy m_busy{this, &LogoutDialogModel::busyChanged};
};

} // namespace zindle
