#pragma once

#include "core/async/lifetime.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <optional>

namespace zindle {

// The password-reset form and its requests; one per process (forgetPasswordViewModelProvider), so the typed
// text, the mask and a running countdown are still there when the user comes back. The e-mail whitelist
// follows the guest configuration live.
class ForgetPasswordViewModel
    : public QObject
    , public AppLogger
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per process: forgetPasswordViewModelProvider")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isSendingCode READ isSendingCode NOTIFY changed)
    Q_PROPERTY(int countdown READ countdown NOTIFY changed)
    Q_PROPERTY(bool obscurePassword READ obscurePassword NOTIFY changed)
    // The field texts of the last Reset press; empty where the field passed.
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString codeError READ codeError NOTIFY changed)
public:
    static constexpr int countdownStart = 60;
    static constexpr std::chrono::milliseconds messageDuration{3000};

    explicit ForgetPasswordViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~ForgetPasswordViewModel() override;

    [[nodiscard]] const QString& email() const { return m_email; }
    [[nodiscard]] const QString& password() const { return m_password; }
    [[nodiscard]] const QString& code() const { return m_code; }
    void setEmail(const QString& text) { setText(m_email, text); }
    void setPassword(const QString& text) { setText(m_password, text); }
    void setCode(const QString& text) { setText(m_code, text); }
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isSendingCode() const { return m_sendingCode; }
    [[nodiscard]] int countdown() const { return m_countdown; }
    [[nodiscard]] bool obscurePassword() const { return m_obscurePassword; }
    [[nodiscard]] const std::optional<QStringList>& emailWhitelist() const { return m_whitelist; }
    [[nodiscard]] const QString& emailError() const { return m_errors.email; }
    [[nodiscard]] const QString& passwordError() const { return m_errors.password; }
    [[nodiscard]] const QString& codeError() const { return m_errors.code; }

    Q_INVOKABLE void togglePasswordVisibility();
    // Runs the field rules and shows their texts; true when every field passed.
    bool validate();
    [[nodiscard]] std::optional<QString> validateEmailWhitelist(const QString& email) const;

    // Sends the code; Send Code comes back after the countdown, or at once after a refusal or a failure.
    QCoro::Task<> sendVerificationCode(ScreenHandle screen);
    // Validates and resets; true when the panel confirmed the reset.
    QCoro::Task<bool> resetPassword(ScreenHandle screen);

    [[nodiscard]] static QString mapErrorMessage(const QString& message);

signals:
    void changed();

private:
    struct FieldErrors
    {
        QString email;
        QString password;
        QString code;
    };

    void setText(QString& field, const QString& text);
    void endSending(bool resetCountdown);

    QString m_email;
    QString m_password;
    QString m_code;
    bool m_loading = false;
    bool m_sendingCode = false;
    int m_countdown = countdownStart;
    bool m_obscurePassword = true;
    std::optional<QStringList> m_whitelist;
    FieldErrors m_errors;
    Subscription m_whitelistSubscription;
    Lifetime m_lifetime;
};

// The process's password-reset view model, made when the reset page first builds.
extern const Provider<std::shared_ptr<ForgetPasswordViewModel>> forgetPasswordViewModelProvider;

} // namespace zindle
