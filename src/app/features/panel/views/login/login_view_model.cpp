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

#include <array>

namespace zindle {

namespace {

// One row of the refusal table: English patterns are sought in the lower-cased text, Chinese ones as written;
// allChinese asks for every Chinese pattern at once.
struct RefusalRow
{
    QStringList english;
    QStringList chinese;
    bool allChinese = false;
    const char* shown;
};

const std::array<RefusalRow, 20>& refusalRows()
{
    static const std::array<RefusalRow, 20> rows{{
        {{"email can not be empty"}, {"邮箱不能为空", "郵箱不能為空"}, false, "register.emailEmptyError"},
        {{"email format is incorrect"},
         {"邮箱格式不正确", "郵箱格式不正確"},
         false,
         "register.emailEmptyError"},
        {{"email already exists"}, {"邮箱已存在"}, false, "register.emailAlreadyExists"},
        {{"email is not registered"}, {"该邮箱未在系统中注册", "邮箱不存在"}, false, "login.emailNotFound"},
        {{"email suffix is not in the whitelist"},
         {"邮箱后缀不在白名单"},
         false,
         "register.emailWhitelistError"},
        {{"password can not be empty"},
         {"密码不能为空", "密碼不能為空"},
         false,
         "register.passwordEmptyError"},
        {{"password must be greater than 8"},
         {"密码必须大于", "密碼必須大於"},
         false,
         "register.passwordLengthError"},
        {{"incorrect email or password"},
         {"邮箱或密码不正确", "密码错误", "密码不正确"},
         false,
         "login.invalidPassword"},
        {{"too many password errors"}, {"密码错误次数过多"}, false, "login.invalidPassword"},
        {{"account has been suspended"}, {"账号已被禁用", "账户已被封禁"}, false, "login.accountDisabled"},
        {{"email verification code cannot be empty"},
         {"邮箱验证码不能为空"},
         false,
         "register.verificationCodeEmptyError"},
        {{"incorrect email verification code"},
         {"邮箱验证码不正确", "邮箱验证码有误"},
         false,
         "register.verificationCodeEmptyError"},
        {{"must use the invitation code"}, {"必须使用邀请码"}, false, "register.inviteCodeEmptyError"},
        {{"invalid invitation code"}, {"无效的邀请码"}, false, "register.invalidInviteCode"},
        {{"register frequently"}, {"注册频繁"}, false, "register.errorOccurred"},
        {{"registration has closed"}, {"注册已关闭"}, false, "register.errorOccurred"},
        {{"gmail alias is not supported"}, {"不支持", "别名"}, true, "register.errorOccurred"},
        {{"register failed"}, {"注册失败"}, false, "register.errorOccurred"},
        {{"reset failed"}, {"重置失败"}, false, "forgetPassword.passwordResetError"},
        {{}, {"登录失败"}, false, "login.loginFailed"},
    }};
    return rows;
}

bool rowMatches(const RefusalRow& row, const QString& text, const QString& lower)
{
    for (const QString& pattern : row.english)
        if (lower.contains(pattern))
            return true;
    if (row.chinese.isEmpty())
        return false;
    if (row.allChinese) {
        for (const QString& pattern : row.chinese)
            if (!text.contains(pattern))
                return false;
        return true;
    }
    for (const QString& pattern : row.chinese)
        if (text.contains(pattern))
            return true;
    return false;
}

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
        if (!stored)
            throw CredentialStoreError("is_remember_me could not be written");
    }
}

} // namespace

LoginViewModel::LoginViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
{
    detached(loadSavedCredentials());
    // The guest configuration often loads after the page opened: its whitelist applies from then on.
    try {
        m_whitelistSubscription = m_container.listen(
            guestConfigEmailWhitelistProvider,
            [this](const std::optional<QStringList>& whitelist) {
                m_whitelist = whitelist;
                emit changed();
            },
            [this](const ErrorInfo& e) { logger().debug(QStringLiteral("no e-mail whitelist"), e.text()); },
            true);
    } catch (...) {
        logger().debug(QStringLiteral("no e-mail whitelist"), ErrorInfo::current().text());
    }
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
    if (email.isEmpty() || !m_whitelist || m_whitelist->isEmpty())
        return std::nullopt;
    const qsizetype at = email.lastIndexOf(u'@');
    const QString suffix = at < 0 ? QString() : email.mid(at + 1);
    if (m_whitelist->contains(suffix))
        return std::nullopt;
    return textByKey(QStringLiteral("login.emailWhitelistError")) + m_whitelist->join(QStringLiteral(", "));
}

QString LoginViewModel::mapErrorMessage(const QString& message)
{
    const QString lower = message.toLower();
    for (const RefusalRow& row : refusalRows())
        if (rowMatches(row, message, lower))
            return textByKey(QString::fromLatin1(row.shown));
    return message;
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
    if (saved && !saved->username.isEmpty() && !saved->password.isEmpty()) {
        m_username = saved->username;
        m_password = saved->password;
        m_rememberMe = true;
    } else {
        m_rememberMe = savedRememberMe();
    }
    emit changed();
}

QCoro::Task<LoginOutcome> LoginViewModel::login(QString email, QString password, ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    if (const std::optional<QString> refused = validateEmailWhitelist(email)) {
        screen.showMessage(*refused, MessageTone::error, errorDuration);
        co_return LoginOutcome::rejected;
    }
    setLoading(true);
    std::exception_ptr failure;
    QString failureText;
    std::optional<QString> authorization;
    try {
        HttpService http;
        co_await http.ensureBaseUrl();
        if (!alive)
            co_return LoginOutcome::abandoned;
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
        co_await storeToken(credentials->authData);
        co_await storeSubscriptionToken(credentials->token);
        if (!alive)
            co_return LoginOutcome::abandoned;
        raiseAccountStateRevision(m_container);
        co_await saveCredentials(email, password, m_rememberMe);
        if (!alive)
            co_return LoginOutcome::abandoned;
        m_container.setState(authProvider, true);
        authorization = credentials->authData;
    } catch (...) {
        failure = std::current_exception();
        failureText = ErrorInfo::current().text();
    }
    if (!alive)
        co_return LoginOutcome::abandoned;
    if (failure) {
        logger().warning(QStringLiteral("sign-in failed"));
        m_container.setState(authProvider, false);
        screen.showMessage(failureMessage(failureText), MessageTone::error, errorDuration);
        setLoading(false);
        std::rethrow_exception(failure);
    }
    co_await signInRest(*authorization, screen, alive);
    if (!alive)
        co_return LoginOutcome::abandoned;
    setLoading(false);
    co_return LoginOutcome::signedIn;
}

QCoro::Task<> LoginViewModel::signInRest(QString authData, ScreenHandle screen, LifetimeToken alive)
{
    try {
        UserService users;
        const UserInfo user = co_await users.fetchUserInfo(authData);
        AnalyticsService& analytics = AnalyticsService::instance();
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
        if (!alive || HttpService::baseUrl.isEmpty())
            co_return false;
        const LoginOutcome outcome = co_await login(saved->username, saved->password, screen);
        if (outcome == LoginOutcome::signedIn)
            co_return true;
        if (outcome == LoginOutcome::abandoned)
            co_return false;
    } catch (...) {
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
    m_ticker = TimerSource::instance().singleShot(tick, [this] {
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
    m_ticker.cancel();
    m_ready = true;
    emit changed();
}

const Provider<std::shared_ptr<DomainCheckViewModel>> domainCheckViewModelProvider{
    "domainCheckViewModelProvider", [](Ref&) {
        auto model = std::make_shared<DomainCheckViewModel>();
        detached(model->checkDomain());
        return model;
    }};

} // namespace zindle
