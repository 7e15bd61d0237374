#pragma once

#include "core/viewmodel/view_model.h"

#include <QString>
#include <QVariantList>
#include <memory>

namespace zindle {

class LoginViewModel;
class DomainCheckViewModel;

// The sign-in page over the process's LoginViewModel and DomainCheckViewModel; the page's flows end quietly
// once the page is gone.
class LoginPageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY changed)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY changed)
    Q_PROPERTY(bool rememberMe READ rememberMe NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool ready READ ready NOTIFY changed)
    // The name of the current locale ("en", "zhCn", "zhTw") and the rows of the language dialog.
    Q_PROPERTY(QString localeName READ localeName NOTIFY localeChanged)
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)
public:
    explicit LoginPageModel(QObject* parent = nullptr);
    explicit LoginPageModel(ProviderContainer& container, QObject* parent = nullptr);
    ~LoginPageModel() override;

    [[nodiscard]] QString username() const;
    [[nodiscard]] QString password() const;
    void setUsername(const QString& text);
    void setPassword(const QString& text);
    [[nodiscard]] bool rememberMe() const;
    [[nodiscard]] bool passwordVisible() const;
    [[nodiscard]] bool loading() const;
    [[nodiscard]] bool ready() const;

    Q_INVOKABLE void login();
    Q_INVOKABLE void tryAutoLogin();
    Q_INVOKABLE void toggleRememberMe(bool value);
    Q_INVOKABLE void togglePasswordVisibility();
    Q_INVOKABLE void goRegister();
    Q_INVOKABLE void goForgotPassword();
    // Any choice, the current one too, goes through LocalePreferences::changeLocale.
    Q_INVOKABLE void changeLocale(const QString& name);
    [[nodiscard]] QString localeName() const { return m_localeName; }
    [[nodiscard]] static QVariantList languages();

signals:
    void changed();
    void localeChanged();

private:
    void connectModels();

    std::shared_ptr<LoginViewModel> m_login;
    std::shared_ptr<DomainCheckViewModel> m_check;
    QString m_localeName;
};

} // namespace zindle
