#pragma once

#include "core/viewmodel/view_model.h"

#include <QCoroTask>
#include <QString>

namespace zindle {

// The change-password dialog. The opener sets token to the stored authorization value it read just before
// opening (ChangePasswordDialog { token: ... }). The rules run on Confirm only, on the text as typed. A
// successful change signs the app out even when the dialog has gone meanwhile; only the message, the
// closing and the way to "/login" need the dialog on screen.
class ChangePasswordDialogModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(QString oldPassword READ oldPassword WRITE setOldPassword NOTIFY formChanged)
    Q_PROPERTY(QString newPassword READ newPassword WRITE setNewPassword NOTIFY formChanged)
    Q_PROPERTY(QString confirmPassword READ confirmPassword WRITE setConfirmPassword NOTIFY formChanged)
    Q_PROPERTY(bool hideOld READ hideOld NOTIFY formChanged)
    Q_PROPERTY(bool hideNew READ hideNew NOTIFY formChanged)
    Q_PROPERTY(bool hideConfirm READ hideConfirm NOTIFY formChanged)
    // The texts of the last Confirm press; empty where the field passed.
    Q_PROPERTY(QString oldError READ oldError NOTIFY formChanged)
    Q_PROPERTY(QString newError READ newError NOTIFY formChanged)
    Q_PROPERTY(QString confirmError READ confirmError NOTIFY formChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
public:
    static constexpr int minimumLength = 6;

    explicit ChangePasswordDialogModel(QObject* parent = nullptr);
    explicit ChangePasswordDialogModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] const QString& token() const { return m_token; }
    void setToken(const QString& token);
    [[nodiscard]] const QString& oldPassword() const { return m_old; }
    [[nodiscard]] const QString& newPassword() const { return m_new; }
    [[nodiscard]] const QString& confirmPassword() const { return m_confirm; }
    void setOldPassword(const QString& text) { setText(m_old, text); }
    void setNewPassword(const QString& text) { setText(m_new, text); }
    void setConfirmPassword(const QString& text) { setText(m_confirm, text); }
    [[nodiscard]] bool hideOld() const { return m_hideOld; }
    [[nodiscard]] bool hideNew() const { return m_hideNew; }
    [[nodiscard]] bool hideConfirm() const { return m_hideConfirm; }
    [[nodiscard]] const QString& oldError() const { return m_oldError; }
    [[nodiscard]] const QString& newError() const { return m_newError; }
    [[nodiscard]] const QString& confirmError() const { return m_confirmError; }
    [[nodiscard]] bool loading() const { return m_busy.running(); }

    Q_INVOKABLE void toggleHideOld();
    Q_INVOKABLE void toggleHideNew();
    Q_INVOKABLE void toggleHideConfirm();
    // Runs the rules; when they pass, changes the password.
    Q_INVOKABLE void confirm();

    // The change on the panel and, when it took, the sign-out. True when the password was changed. A
    // failing removal of the stored session reaches the caller; the app is signed out all the same.
    static QCoro::Task<bool> changePassword(ProviderContainer& container, QString token, QString oldPassword,
                                            QString newPassword);

signals:
    void tokenChanged();
    void formChanged();
    void loadingChanged();
    void closeRequested();

private:
    void setText(QString& field, const QString& text);
    bool validate();

    QString m_token;
    QString m_old;
    QString m_new;
    QString m_confirm;
    bool m_hideOld = true;
    bool m_hideNew = true;
    bool m_hideConfirm = true;
    QString m_oldError;
    QString m_newError;
    QString m_confirmError;
    Busy m_busy{this, &ChangePasswordDialogModel::loadingChanged};
};

} // namespace zindle
