/*
 * Signs the user in by e-mail, by hand or with saved credentials, and reports when the first
 * search for the panel address has finished. A sign-in checks the whitelist, makes sure there is a
 * base address, sends the request, stores the tokens and credentials, sets authProvider and then
 * runs the follow-up work in signInRest. The automatic sign-in goes through the same login() and
 * uses its outcome or exception to decide whether the saved credentials are kept. The domain check
 * is a separate model that animates a dot phase until HttpService::initialize() returns.
 */
#include "features/panel/views/login/login_view_model.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/localization/text_lookup.h"
#include "features/panel/data/http_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/data/user_service.h"
#include "features/panel/model/panel_exception.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/notifier/panel_refusal.h"
#include "features/panel/service/subscription.h"

namespace zindle {

namespace {

// Both results are shared by the whole recursion, so a later match overwrites an earlier one:
// {"token": "a", "data": {"token": "b", "auth_data": "c"}} ends with "b" and "c". A "token" that
// is itself an object is not taken as text but walked like any other object. The caller must pass
// an object.
void walkCredentials(const nlohmann::ordered_json& object, std::optional<QString>& authData,
                     std::optional<QString>& token)
{
    for (const auto& [key, value] : object.items()) {
        if (key == "auth_data" && value.is_string())
            authData = QString::fromStdString(value.get<std::string>());
        else if (key == "token" && value.is_string())
            token = QString::fromStdString(value.get<std::string>());
        else if (value.is_object())
            walkCredentials(value, authData, token);
    }
}

// Unticked means forgotten: nothing of this sign-in stays for the next start.
QCoro::Task<> saveCredentials(QString email, QString password, bool rememberMe)
{
    if (rememberMe) {
        co_await storeSavedCredentials(std::move(email), std::move(password), true);
    } else {
        co_await deleteSavedCredentials(false);
        const std::shared_ptr<PreferencesStore> prefs = PanelSettings::preferences();
        const bool stored = co_await prefs->setBool(isRememberMeKey, false);
        // The exception reaches the catch in login(), so a flag that could not be written is
        // handled as a failed sign-in.
        if (!stored)
            throw CredentialStoreError("is_remember_me could not be written");
    }
}

} // namespace

LoginViewModel::LoginViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
{
    // Not waited for: the form can show empty fields first and is filled in by the changed signal
    // once the saved credentials have been read.
    detached(loadSavedCredentials());
    // The guest configuration often loads after the page opened: its whitelist applies from then on.
    m_whitelistSubscription
        = followEmailWhitelist(m_container, logger(), [this](const std::optional<QStringList>& whitelist) {
              m_whitelist = whitelist;
              emit changed();
          });
}

LoginViewModel::~LoginViewModel() = default;

void LoginViewModel::setUsername(const QString& text)
{
    if (m_username == text)
        return;
    m_username = text;
    emit changed();
}

void LoginViewModel::setPassword(const QString& text)
{
    if (m_password == text)
        return;
    m_password = text;
    emit changed();
}

// Sets the given value instead of flipping the current one; no value counts as false.
void LoginViewModel::toggleRememberMe(std::optional<bool> value)
{
    m_rememberMe = value.value_or(false);
    emit changed();
}

void LoginViewModel::togglePasswordVisibility()
{
    m_passwordVisible = !m_passwordVisible;
    emit changed();
}

void LoginViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

std::optional<QString> LoginViewModel::validateEmailWhitelist(const QString& email) const
{
    return emailWhitelistMessage(email, m_whitelist, textByKey(QStringLiteral("login.emailWhitelistError")));
}

QString LoginViewModel::mapErrorMessage(const QString& message)
{
    return mapRefusal(loginRefusals(), message);
}

QString LoginViewModel::failureMessage(const QString& errorText)
{
    return readPanelRefusal(errorText, textByKey(QStringLiteral("login.loginFailed")), &mapErrorMessage);
}

std::optional<LoginViewModel::Credentials>
LoginViewModel::findCredentials(const nlohmann::ordered_json& answer)
{
    std::optional<QString> authData;
    std::optional<QString> token;
    if (answer.is_object())
        walkCredentials(answer, authData, token);
    // One of the two alone is useless to login(), which stores both.
    if (!authData || !token)
        return std::nullopt;
    return Credentials{*authData, *token};
}

QCoro::Task<> LoginViewModel::loadSavedCredentials()
{
    const LifetimeToken alive = m_lifetime.token();
    std::optional<SavedCredentials> saved;
    try {
        saved = co_await getSavedCredentials();
    } catch (...) {
        logger().warning(QStringLiteral("saved credentials unreadable"), ErrorInfo::current().text());
    }
    if (!alive)
        co_return;
    // A name without a password, or the reverse, is not put into the form. The same branch handles
    // a failed read, because saved is then still empty.
    if (saved && !saved->username.isEmpty() && !saved->password.isEmpty()) {
        m_username = saved->username;
        m_password = saved->password;
        m_rememberMe = true;
    } else {
        m_rememberMe = savedRememberMe();
    }
    emit changed();
}

// The texts are taken by value because the coroutine frame needs them after the caller's own
// strings may have gone.
QCoro::Task<LoginOutcome> LoginViewModel::login(QString email, QString password, ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    // Comes before setLoading(true), so a rejected address needs no clean-up of the loading state.
    if (const std::optional<QString> refused = validateEmailWhitelist(email)) {
        screen.showMessage(*refused, MessageTone::error, errorDuration);
        co_return LoginOutcome::rejected;
    }
    setLoading(true);
    // The error is kept so that the state can be put back after the handler and the same exception
    // can then go on to the caller.
    std::exception_ptr failure;
    QString failureText;
    std::optional<QString> authorization;
    try {
        HttpService http;
        co_await http.ensureBaseUrl();
        if (!alive)
            co_return LoginOutcome::abandoned;
        // An empty address after the search joins the common failure path; tryAutoLogin recognises
        // this case by the message text.
        if (HttpService::baseUrl.isEmpty())
            throw PanelException::discovery(HttpService::discoveryFailureMessage);
        // A service of this frame's own: the request may outlive the view model.
        AuthService auth;
        const nlohmann::ordered_json answer = co_await auth.login(email, password);
        if (!alive)
            co_return LoginOutcome::abandoned;
        const std::optional<Credentials> credentials = findCredentials(answer);
        if (!credentials)
            throw PanelException::app(QStringLiteral("Invalid authentication data."));
        // Both stores finish before authProvider turns true, so whoever reacts to the signed-in
        // state does not run ahead of them.
        co_await storeToken(credentials->authData);
        co_await storeSubscriptionToken(credentials->token);
        if (!alive)
            co_return LoginOutcome::abandoned;
        raiseAccountStateRevision(m_container);
        // m_rememberMe is read here, not at the start, so a tick changed while the request was
        // running still counts.
        co_await saveCredentials(email, password, m_rememberMe);
        if (!alive)
            co_return LoginOutcome::abandoned;
        m_container.setState(authProvider, true);
        authorization = credentials->authData;
    } catch (...) {
        failure = std::current_exception();
        failureText = ErrorInfo::current().text();
    }
    // With the view model gone, an error is dropped as well and the sign-in ends as abandoned.
    if (!alive)
        co_return LoginOutcome::abandoned;
    if (failure) {
        logger().warning(QStringLiteral("sign-in failed"));
        m_container.setState(authProvider, false);
        screen.showMessage(failureMessage(failureText), MessageTone::error, errorDuration);
        setLoading(false);
        // Comes last, because rethrowing any earlier would leave loading set. tryAutoLogin depends
        // on the exception to tell an unreachable panel from a refusal.
        std::rethrow_exception(failure);
    }
    // The authorization is set whenever no failure was recorded, as it is the last step of the try
    // block. Loading stays true until the follow-up work is done.
    co_await signInRest(*authorization, screen, alive);
    if (!alive)
        co_return LoginOutcome::abandoned;
    setLoading(false);
    co_return LoginOutcome::signedIn;
}

// Work after an accepted sign-in. Failures to read the user or to start the currency refresh are
// only logged, so they do not undo the sign-in. The token comes from login(), so both test the
// same lifetime.
QCoro::Task<> LoginViewModel::signInRest(QString authData, ScreenHandle screen, LifetimeToken alive)
{
    try {
        UserService users;
        const UserInfo user = co_await users.fetchUserInfo(authData);
        AnalyticsService& analytics = AnalyticsService::instance();
        // The user id and token are set before the login event is started, and the event itself is
        // not waited for.
        analytics.userId = user.uuid;
        analytics.setUserToken(authData);
        detached(analytics.logLogin());
    } catch (...) {
        if (alive)
            logger().debug(QStringLiteral("user after sign-in unavailable"), ErrorInfo::current().text());
    }
    if (!alive)
        co_return;
    // Prices follow the account's panel from now on; the refresh reports nothing and the sign-in stands.
    try {
        detached(m_container.notifier(currencyConfigNotifierProvider).refresh());
    } catch (...) {
        logger().debug(QStringLiteral("currency refresh not started"), ErrorInfo::current().text());
    }
    // Its outcome is the import's own to show; the sign-in stands either way.
    co_await panel::Subscription::updateSubscription(m_container, screen);
}

namespace {

// No answer from the panel (or its gateway's error) says nothing about the credentials: a flaky network must
// not cost the user the saved password.
bool panelUnreachable(const std::exception_ptr& error)
{
    // Rethrowing is how the type behind an exception_ptr can be examined. A refusal with status
    // 503 gives true, one with 401 gives false, and so does any exception that is not a
    // PanelException.
    try {
        std::rethrow_exception(error);
    } catch (const PanelException& e) {
        return e.kind() == PanelException::Kind::timeout || e.kind() == PanelException::Kind::transport
            || (e.kind() == PanelException::Kind::refused && e.status() >= 500);
    } catch (...) {
        return false;
    }
}

} // namespace

QCoro::Task<bool> LoginViewModel::tryAutoLogin(ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    // Read from the store again instead of from the form, whose own loading may not have finished.
    std::optional<SavedCredentials> saved;
    try {
        saved = co_await getSavedCredentials();
    } catch (...) {
        co_return false;
    }
    if (!alive || !saved || saved->username.isEmpty() || saved->password.isEmpty())
        co_return false;
    try {
        HttpService http;
        co_await http.ensureBaseUrl();
        // Tested before login() is called, since login() would show an error message for a missing
        // address; here the attempt ends quietly with the credentials kept.
        if (!alive || HttpService::baseUrl.isEmpty())
            co_return false;
        // A rejected outcome matches neither test below and goes on to the removal of the saved
        // credentials.
        const LoginOutcome outcome = co_await login(saved->username, saved->password, screen);
        if (outcome == LoginOutcome::signedIn)
            co_return true;
        if (outcome == LoginOutcome::abandoned)
            co_return false;
    } catch (...) {
        // A missing address or an unreachable panel keeps the credentials. Any other error leaves
        // this handler and continues with the removal.
        if (ErrorInfo::current().text().contains(HttpService::discoveryFailureMessage)
            || panelUnreachable(std::current_exception()))
            co_return false;
    }
    if (!alive)
        co_return false;
    logger().info(QStringLiteral("automatic sign-in refused, saved credentials removed"));
    try {
        co_await deleteSavedCredentials(false);
    } catch (...) {
        if (alive)
            logger().warning(QStringLiteral("saved credentials not removed"), ErrorInfo::current().text());
    }
    // Needed for the whitelist rejection, where login() returns without touching authProvider. The
    // token is tested again because the removal was another wait.
    if (alive)
        m_container.setState(authProvider, false);
    co_return false;
}

const Provider<std::shared_ptr<LoginViewModel>> loginViewModelProvider{
    "loginViewModelProvider", [](Ref& ref) { return std::make_shared<LoginViewModel>(ref.container()); }};

DomainCheckViewModel::DomainCheckViewModel(QObject* parent)
    : QObject(parent)
{ }

DomainCheckViewModel::~DomainCheckViewModel() = default;

void DomainCheckViewModel::scheduleTick()
{
    // Each shot starts the next one, so the chain goes on every 500 ms until the handle is
    // cancelled.
    m_ticker = TimerSource::instance().singleShot(tick, [this] {
        // Runs 0, 1, 2, 3 and back to 0, one full round in two seconds.
        m_dotPhase = (m_dotPhase + 1) % 4;
        emit changed();
        scheduleTick();
    });
}

QCoro::Task<> DomainCheckViewModel::checkDomain()
{
    const LifetimeToken alive = m_lifetime.token();
    m_ready = false;
    ++m_attempts;
    m_dotPhase = 0;
    scheduleTick();
    emit changed();
    co_await HttpService::initialize();
    if (!alive)
        co_return;
    // Without the cancel the chain would keep starting itself and emit changed after the check is
    // done.
    m_ticker.cancel();
    m_ready = true;
    emit changed();
}

const Provider<std::shared_ptr<DomainCheckViewModel>> domainCheckViewModelProvider{
    "domainCheckViewModelProvider", [](Ref&) {
        auto model = std::make_shared<DomainCheckViewModel>();
        // Started without waiting, so the provider hands the model out while ready() may still be
        // false; its changed signal tells when that turns.
        detached(model->checkDomain());
        return model;
    }};

} // namespace zindle
