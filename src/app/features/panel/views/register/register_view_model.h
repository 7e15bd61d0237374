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
#include <functional>
#include <optional>
#include <vector>

namespace zindle {

// The registration form and its requests; one per process (registerViewModelProvider), so the typed text,
// the flags and a running code countdown survive leaving the page. It follows the guest configuration live:
// the whitelist, the forced invite code and the e-mail code field apply from the moment they arrive.
class RegisterViewModel
    : public QObject
    , public AppLogger
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("one per process: registerViewModelProvider")
    Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(QString inviteCode READ inviteCode WRITE setInviteCode NOTIFY changed)
    Q_PROPERTY(QString emailCode READ emailCode WRITE setEmailCode NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool counting READ counting NOTIFY changed)
    Q_PROPERTY(int seconds READ seconds NOTIFY changed)
    Q_PROPERTY(bool passwordObscured READ passwordObscured NOTIFY changed)
    Q_PROPERTY(bool inviteCodeRequired READ inviteCodeRequired NOTIFY changed)
    // The guest configuration has loaded or failed; until then the page shows its loading view.
    Q_PROPERTY(bool configRead READ configRead NOTIFY changed)
    Q_PROPERTY(bool configFailed READ configFailed NOTIFY changed)
    // The panel asks for an e-mail code: the code field and Send Code show.
    Q_PROPERTY(bool emailVerification READ emailVerification NOTIFY changed)
    // The field texts of the last Register press; empty where the field passed.
    Q_PROPERTY(QString emailError READ emailError NOTIFY changed)
    Q_PROPERTY(QString emailCodeError READ emailCodeError NOTIFY changed)
    Q_PROPERTY(QString passwordError READ passwordError NOTIFY changed)
    Q_PROPERTY(QString inviteCodeError READ inviteCodeError NOTIFY changed)
public:
    static constexpr int countdownStart = 60;
    // The page's messages have no duration of their own: the app's usual 4 s.
    static constexpr std::chrono::milliseconds messageDuration{4000};
    static constexpr std::chrono::milliseconds beforeVerify{800};
    static constexpr std::chrono::milliseconds enteringPause{300};

    explicit RegisterViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~RegisterViewModel() override;

    [[nodiscard]] const QString& email() const { return m_email; }
    [[nodiscard]] const QString& password() const { return m_password; }
    [[nodiscard]] const QString& inviteCode() const { return m_inviteCode; }
    [[nodiscard]] const QString& emailCode() const { return m_emailCode; }
    void setEmail(const QString& text) { setText(m_email, text); }
    void setPassword(const QString& text) { setText(m_password, text); }
    void setInviteCode(const QString& text) { setText(m_inviteCode, text); }
    void setEmailCode(const QString& text) { setText(m_emailCode, text); }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool counting() const { return m_counting; }
    [[nodiscard]] int seconds() const { return m_seconds; }
    [[nodiscard]] bool passwordObscured() const { return m_passwordObscured; }
    [[nodiscard]] bool inviteCodeRequired() const { return m_inviteRequired; }
    [[nodiscard]] bool configRead() const { return m_configLoaded || m_configFailed; }
    [[nodiscard]] bool configFailed() const { return m_configFailed; }
    [[nodiscard]] bool emailVerification() const { return m_configLoaded && m_emailVerify; }
    [[nodiscard]] const std::optional<QStringList>& emailWhitelist() const { return m_whitelist; }
    [[nodiscard]] const QString& emailError() const { return m_errors.email; }
    [[nodiscard]] const QString& emailCodeError() const { return m_errors.emailCode; }
    [[nodiscard]] const QString& passwordError() const { return m_errors.password; }
    [[nodiscard]] const QString& inviteCodeError() const { return m_errors.inviteCode; }

    Q_INVOKABLE void togglePasswordVisibility();
    // Runs the field rules on the text as typed and shows their texts; true when every field passed.
    bool validate();
    [[nodiscard]] std::optional<QString> validateEmailWhitelist(const QString& email) const;

    // Sends the e-mail code and counts 60 s down, whatever the panel answered.
    QCoro::Task<> sendVerificationCode(ScreenHandle screen);
    // Validates and posts the registration with the trimmed fields; true only when the panel took it.
    QCoro::Task<bool> registerAccount(ScreenHandle screen);
    // The sign-in after a registration: "/" once a token is stored and the app is signed in (overlay shown
    // for a moment), "/login" otherwise; a refused sign-in also forgets the saved credentials and the token.
    QCoro::Task<> enterAfterRegister(ScreenHandle screen, std::function<void(bool shown)> overlay);

    // The panel's message as the user reads it (first matching row; unmatched text as received).
    [[nodiscard]] static QString mapErrorMessage(const QString& message);

signals:
    void changed();

private:
    struct FieldErrors
    {
        QString email;
        QString emailCode;
        QString password;
        QString inviteCode;
    };

    void setText(QString& field, const QString& text);
    void setLoading(bool loading);
    template <typename P, typename F> void follow(const P& provider, F apply);

    ProviderContainer& m_container;
    QString m_email;
    QString m_password;
    QString m_inviteCode;
    QString m_emailCode;
    bool m_loading = false;
    bool m_counting = false;
    int m_seconds = countdownStart;
    bool m_passwordObscured = true;
    bool m_inviteRequired = false;
    bool m_configLoaded = false;
    bool m_configFailed = false;
    bool m_emailVerify = false;
    std::optional<QStringList> m_whitelist;
    FieldErrors m_errors;
    std::vector<Subscription> m_follows;
    Lifetime m_lifetime;
};

// The process's registration view model, made when the registration page first builds.
extern const Provider<std::shared_ptr<RegisterViewModel>> registerViewModelProvider;

} // namespace zindle
