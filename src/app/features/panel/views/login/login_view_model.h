#pragma once

#include "core/async/lifetime.h"
#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/panel/data/auth_service.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace zindle {

// How a sign-in ended without an error: signed in, refused by the e-mail whitelist before anything was sent,
// or abandoned because the view model went away meanwhile.
enum class LoginOutcome { signedIn, rejected, abandoned };

// The sign-in form and every e-mail sign-in of the app; one per process (loginViewModelProvider), so the form
// text and flags survive leaving the page. Its coroutines check its lifetime after every wait.
class LoginViewModel
    : public QObject
    , public AppLogger
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds errorDuration{3000};

    explicit LoginViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~LoginViewModel() override;

    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool rememberMe() const { return m_rememberMe; }
    [[nodiscard]] bool passwordVisible() const { return m_passwordVisible; }
    [[nodiscard]] const QString& username() const { return m_username; }
    [[nodiscard]] const QString& password() const { return m_password; }
    [[nodiscard]] const std::optional<QStringList>& emailWhitelist() const { return m_whitelist; }

    void setUsername(const QString& text);
    void setPassword(const QString& text);
    void toggleRememberMe(std::optional<bool> value);
    void togglePasswordVisibility();

    // Signs in; a whitelist rejection sends nothing and ends rejected. Any other failure shows its message
    // on the screen and reaches the caller.
    QCoro::Task<LoginOutcome> login(QString email, QString password, ScreenHandle screen);
    // The automatic sign-in with the saved credentials. False without credentials, server or answer
    // (credentials kept); false after a refusal or a whitelist rejection, with the saved name and password
    // removed.
    QCoro::Task<bool> tryAutoLogin(ScreenHandle screen);
    [[nodiscard]] std::optional<QString> validateEmailWhitelist(const QString& email) const;
    // The panel's message as the user reads it (first matching row; unmatched text as received).
    [[nodiscard]] static QString mapErrorMessage(const QString& message);
    // The text shown for a failed sign-in.
    [[nodiscard]] static QString failureMessage(const QString& errorText);
    // Logout forgets the password; the e-mail stays.
    void clearPassword() { setPassword(QString()); }

    // Credentials found in a sign-in answer: objects walked depth first in order, lists not entered, a later
    // match winning. None unless both are texts.
    struct Credentials
    {
        QString authData;
        QString token;
    };
    [[nodiscard]] static std::optional<Credentials> findCredentials(const nlohmann::ordered_json& answer);

signals:
    void changed();

private:
    void setLoading(bool loading);
    QCoro::Task<> loadSavedCredentials();
    QCoro::Task<> signInRest(QString authData, ScreenHandle screen, LifetimeToken alive);

    ProviderContainer& m_container;
    AuthService m_auth;
    bool m_loading = false;
    bool m_rememberMe = false;
    bool m_passwordVisible = false;
    QString m_username;
    QString m_password;
    std::optional<QStringList> m_whitelist;
    Subscription m_whitelistSubscription;
    Lifetime m_lifetime;
};

// The process's sign-in view model, made on first use and kept for the life of the container.
extern const Provider<std::shared_ptr<LoginViewModel>> loginViewModelProvider;

// Keeps the Login button disabled until the first discovery of the panel address has run.
class DomainCheckViewModel : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds tick{500};

    explicit DomainCheckViewModel(QObject* parent = nullptr);
    ~DomainCheckViewModel() override;

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] int attempts() const { return m_attempts; }
    [[nodiscard]] int dotPhase() const { return m_dotPhase; }
    QCoro::Task<> checkDomain();

signals:
    void changed();

private:
    void scheduleTick();

    bool m_ready = false;
    int m_attempts = 0;
    int m_dotPhase = 0;
    TimerHandle m_ticker;
    Lifetime m_lifetime;
};

// Starts its check when first read; kept for the life of the container.
extern const Provider<std::shared_ptr<DomainCheckViewModel>> domainCheckViewModelProvider;

} // namespace zindle
