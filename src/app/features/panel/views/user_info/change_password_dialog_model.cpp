/*
 * Checks the typed passwords, asks the panel for the change and, once it took, ends the session
 * and leads to the login page. The setters fill the form; confirm runs validate, then starts the
 * static coroutine changePassword, whose result comes back to a callback on the model. The
 * coroutine works on the container and on its own copies of the texts, so ending the session does
 * not depend on the dialog. While m_busy runs, confirm does nothing.
 */
#include "features/panel/views/user_info/change_password_dialog_model.h"

#include "core/localization/text_lookup.h"
#include "core/notification/message_area.h"
#include "features/panel/data/user_service.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/views/logout/logout_dialog_model.h"
#include "features/panel/views/screen_handles.h"

namespace zindle {

ChangePasswordDialogModel::ChangePasswordDialogModel(QObject* parent)
    : ViewModel(parent)
{ }

ChangePasswordDialogModel::ChangePasswordDialogModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{ }

void ChangePasswordDialogModel::setToken(const QString& token)
{
    if (m_token == token)
        return;
    m_token = token;
    emit tokenChanged();
}

// Shared by the three password setters. An edit leaves the error texts of the last Confirm in
// place until validate runs again; an equal text emits nothing.
void ChangePasswordDialogModel::setText(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    emit formChanged();
}

void ChangePasswordDialogModel::toggleHideOld()
{
    m_hideOld = !m_hideOld;
    emit formChanged();
}

void ChangePasswordDialogModel::toggleHideNew()
{
    m_hideNew = !m_hideNew;
    emit formChanged();
}

void ChangePasswordDialogModel::toggleHideConfirm()
{
    m_hideConfirm = !m_hideConfirm;
    emit formChanged();
}

// Judges all three fields on each run instead of stopping at the first failure, so the errors
// appear together. With an old password typed, "abc" as the new one and "abd" as its repeat give
// passwordTooShort and passwordsDoNotMatch at once.
bool ChangePasswordDialogModel::validate()
{
    const QString required = textByKey(QStringLiteral("userInfo.passwordRequired"));
    // Nothing is trimmed: lengths are UTF-16 units of the text as typed.
    m_oldError = m_old.isEmpty() ? required : QString();
    if (m_new.isEmpty())
        m_newError = required;
    else if (m_new.size() < minimumLength)
        m_newError = textByKey(QStringLiteral("userInfo.passwordTooShort"));
    else
        m_newError.clear();
    if (m_confirm.isEmpty())
        m_confirmError = required;
    else if (m_confirm != m_new)
        m_confirmError = textByKey(QStringLiteral("userInfo.passwordsDoNotMatch"));
    else
        m_confirmError.clear();
    emit formChanged();
    return m_oldError.isEmpty() && m_newError.isEmpty() && m_confirmError.isEmpty();
}

void ChangePasswordDialogModel::confirm()
{
    if (loading() || !validate())
        return;
    run(m_busy, changePassword(container(), m_token, m_old, m_new), [this](bool changed) {
        const ScreenHandle screen = shownScreen(container(), lifetime());
        if (!changed) {
            screen.showMessage(textByKey(QStringLiteral("userInfo.passwordChangeError")), MessageTone::error,
                               MessageArea::defaultDuration);
            return;
        }
        screen.showMessage(textByKey(QStringLiteral("userInfo.passwordChangeSuccess")), MessageTone::primary,
                           MessageArea::defaultDuration);
        emit closeRequested();
        screen.navigate(QStringLiteral("/login"));
    });
}

QCoro::Task<bool> ChangePasswordDialogModel::changePassword(ProviderContainer& container, QString token,
                                                            QString oldPassword, QString newPassword)
{
    UserService users;
    const bool changed
        = co_await users.changePassword(std::move(token), std::move(oldPassword), std::move(newPassword));
    if (!changed)
        co_return false;
    // The old password is gone on the panel: the session goes with it, whoever still looks.
    std::exception_ptr failure;
    // The exception is held back so that authProvider is set to false before the caller sees it;
    // left to escape, a failed removal would skip that step.
    try {
        co_await forgetPanelSession(container);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        container.setState(authProvider, false);
        std::rethrow_exception(failure);
    }
    co_return true;
}

} // namespace zindle
