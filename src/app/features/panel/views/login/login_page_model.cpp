/*
 * Sits between the sign-in page and the longer-lived sign-in and domain-check view models, holding
 * little more than the locale name itself. Reads and edits are passed on to those models, and
 * their changed signals are relayed as the page's own. The sign-in actions start a coroutine of
 * the model and navigate to "/" once it reports success.
 */
#include "features/panel/views/login/login_page_model.h"

#include "core/localization/locale_preferences.h"
#include "features/panel/views/login/login_view_model.h"
#include "features/panel/views/screen_handles.h"

namespace zindle {

LoginPageModel::LoginPageModel(QObject* parent)
    : ViewModel(parent)
{
    connectModels();
}

LoginPageModel::LoginPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    connectModels();
}

LoginPageModel::~LoginPageModel() = default;

void LoginPageModel::connectModels()
{
    // Without a container both model pointers stay null: the getters then give empty text or
    // false, and the setters do nothing.
    if (!hasContainer())
        return;
    bind(m_localeName, localePreferencesProvider, &LoginPageModel::localeChanged,
         [](AppLocale locale) { return appLocaleName(locale); });
    m_login = container().read(loginViewModelProvider);
    m_check = container().read(domainCheckViewModelProvider);
    // Either model's signal becomes the page's one changed signal, so every property that notifies
    // through it is read again, whichever model changed.
    connect(m_login.get(), &LoginViewModel::changed, this, &LoginPageModel::changed);
    connect(m_check.get(), &DomainCheckViewModel::changed, this, &LoginPageModel::changed);
}

QString LoginPageModel::username() const
{
    return m_login ? m_login->username() : QString();
}

QString LoginPageModel::password() const
{
    return m_login ? m_login->password() : QString();
}

void LoginPageModel::setUsername(const QString& text)
{
    if (m_login)
        m_login->setUsername(text);
}

void LoginPageModel::setPassword(const QString& text)
{
    if (m_login)
        m_login->setPassword(text);
}

bool LoginPageModel::rememberMe() const
{
    return m_login && m_login->rememberMe();
}

bool LoginPageModel::passwordVisible() const
{
    return m_login && m_login->passwordVisible();
}

bool LoginPageModel::loading() const
{
    return m_login && m_login->loading();
}

bool LoginPageModel::ready() const
{
    return m_check && m_check->ready();
}

void LoginPageModel::login()
{
    // Ignores a second press while a sign-in is still running.
    if (!m_login || m_login->loading())
        return;
    const ScreenHandle screen = shownScreen(container(), lifetime());
    // The name and password come from the shared model, not from the page. A whitelist rejection
    // has already shown its message, so only signedIn needs handling here.
    run(m_login->login(m_login->username(), m_login->password(), screen), [screen](LoginOutcome outcome) {
        if (outcome == LoginOutcome::signedIn)
            screen.navigate(QStringLiteral("/"));
    });
}

void LoginPageModel::tryAutoLogin()
{
    if (!m_login)
        return;
    const ScreenHandle screen = shownScreen(container(), lifetime());
    run(m_login->tryAutoLogin(screen), [screen](bool signedIn) {
        if (signedIn)
            screen.navigate(QStringLiteral("/"));
    });
}

void LoginPageModel::toggleRememberMe(bool value)
{
    if (m_login)
        m_login->toggleRememberMe(value);
}

void LoginPageModel::togglePasswordVisibility()
{
    if (m_login)
        m_login->togglePasswordVisibility();
}

void LoginPageModel::goRegister()
{
    shownScreen(container(), lifetime()).navigate(QStringLiteral("/register"));
}

void LoginPageModel::goForgotPassword()
{
    shownScreen(container(), lifetime()).navigate(QStringLiteral("/forget-password"));
}

void LoginPageModel::changeLocale(const QString& name)
{
    // An unknown name is dropped, and the current locale stays.
    const std::optional<AppLocale> locale = appLocaleFromName(name);
    if (!locale)
        return;
    run(container().notifier(localePreferencesProvider).changeLocale(*locale));
}

QVariantList LoginPageModel::languages()
{
    QVariantList rows;
    // Builds one row per selectable locale: "name" is what changeLocale takes back, "label" is the
    // text to display. The namespace is spelled out because the member localeName() would
    // otherwise hide the free function.
    for (const AppLocale locale : selectableAppLocales)
        rows.append(QVariantMap{{QStringLiteral("name"), appLocaleName(locale)},
                                {QStringLiteral("label"), zindle::localeName(locale)}});
    return rows;
}

} // namespace zindle
