/*
 * Holds the registration form and runs its three flows: sending an e-mail code, posting the
 * registration and signing the new account in. Settings from the guest configuration arrive
 * through subscriptions and decide which fields the validation demands. The flows are coroutines
 * that can outlast this object, so they copy what they need into locals, take a lifetime token at
 * the start and check it before touching members after a wait. Results reach the user through the
 * screen handle, while form changes are announced by one shared signal.
 */
#include "features/panel/views/register/register_view_model.h"

#include "core/analytics/analytics_service.h"
#include "core/async/timer_source.h"
#include "core/localization/text_lookup.h"
#include "features/panel/data/auth_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/notifier/panel_refusal.h"
#include "features/panel/views/login/login_view_model.h"

#include <nlohmann/json.hpp>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

QString registerText(const char* key)
{
    return textByKey(QString::fromLatin1(key));
}

// A registration the panel took: a "data" entry that is not null.
bool accepted(const Json& answer)
{
    if (!answer.is_object())
        return false;
    const auto data = answer.find("data");
    return data != answer.end() && !data->is_null();
}

// Stricter than the registration check: only a boolean true counts, so {"data": 1} or {"data":
// "ok"} is treated as a refusal.
bool codeSent(const Json& answer)
{
    if (!answer.is_object())
        return false;
    const auto data = answer.find("data");
    return data != answer.end() && data->is_boolean() && data->get<bool>();
}

} // namespace

// The container is kept by reference and must outlive this object. Each listener copies one
// setting into a member, so validation and the property getters read plain fields.
RegisterViewModel::RegisterViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
    , m_container(container)
{
    follow(guestConfigEmailWhitelistProvider,
           [this](const std::optional<QStringList>& whitelist) { m_whitelist = whitelist; });
    follow(guestConfigInviteForceProvider, [this](bool required) { m_inviteRequired = required; });
    follow(guestConfigEmailVerifyProvider, [this](bool verify) { m_emailVerify = verify; });
    follow(guestConfigErrorProvider, [this](bool failed) { m_configFailed = failed; });
    follow(guestConfigLoadedProvider, [this](bool loaded) { m_configLoaded = loaded; });
}

RegisterViewModel::~RegisterViewModel() = default;

// Subscribes to one provider and keeps the subscription in m_follows with the object. Every value
// is stored first and announced after, so a reader woken by the signal sees the new setting. An
// error, whether delivered later or thrown while subscribing, is only logged and leaves the member
// at its last value.
template <typename P, typename F> void RegisterViewModel::follow(const P& provider, F apply)
{
    try {
        m_follows.push_back(m_container.listen(
            provider,
            [this, apply](const typename P::Value& value) {
                apply(value);
                emit changed();
            },
            [this](const ErrorInfo& e) {
                logger().debug(QStringLiteral("Error loading config: ") + e.text());
            },
            true));
    } catch (...) {
        logger().debug(QStringLiteral("Error loading config: ") + ErrorInfo::current().text());
    }
}

void RegisterViewModel::setText(QString& field, const QString& text)
{
    // Writing the same text back sends no signal, so a bound input field does not set off another
    // round of updates.
    if (field == text)
        return;
    field = text;
    emit changed();
}

void RegisterViewModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit changed();
}

void RegisterViewModel::togglePasswordVisibility()
{
    m_passwordObscured = !m_passwordObscured;
    emit changed();
}

std::optional<QString> RegisterViewModel::validateEmailWhitelist(const QString& email) const
{
    return emailWhitelistMessage(email, m_whitelist,
                                 textByKey(QStringLiteral("register.emailWhitelistError")));
}

// Every rule runs before the result is formed, so one press marks all failing fields, not just the
// first. A password of 8 units still fails and one of 9 passes. The whitelist is consulted only
// for a non-empty address.
bool RegisterViewModel::validate()
{
    // Starting from empty texts clears the errors of an earlier press for fields that now pass.
    FieldErrors errors;
    if (m_email.isEmpty())
        errors.email = registerText("register.emailEmptyError");
    else
        errors.email = validateEmailWhitelist(m_email).value_or(QString());
    if (emailVerification() && m_emailCode.isEmpty())
        errors.emailCode = registerText("register.verificationCodeEmptyError");
    // Lengths in UTF-16 units of the text as typed.
    if (m_password.isEmpty())
        errors.password = registerText("register.passwordEmptyError");
    else if (m_password.size() <= 8)
        errors.password = registerText("register.passwordLengthError");
    if (m_inviteRequired && m_inviteCode.isEmpty())
        errors.inviteCode = registerText("register.inviteCodeEmptyError");
    m_errors = std::move(errors);
    emit changed();
    return m_errors.email.isEmpty() && m_errors.emailCode.isEmpty() && m_errors.password.isEmpty()
        && m_errors.inviteCode.isEmpty();
}

QString RegisterViewModel::mapErrorMessage(const QString& message)
{
    return mapRefusal(registerRefusals(), message);
}

QCoro::Task<> RegisterViewModel::sendVerificationCode(ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString email = m_email.trimmed();
    if (email.isEmpty()) {
        screen.showMessage(registerText("register.emailEmptyError"), MessageTone::error, messageDuration);
        co_return;
    }
    if (const std::optional<QString> refused = validateEmailWhitelist(email)) {
        screen.showMessage(*refused, MessageTone::error, messageDuration);
        co_return;
    }
    // Set before the request, so the page's check on counting already holds while the answer is
    // awaited. The refusals above return earlier and therefore start no countdown.
    m_counting = true;
    m_seconds = countdownStart;
    emit changed();
    const QString fallback = registerText("register.errorOccurred");
    try {
        // A service of this frame's own: the request may outlive the view model.
        AuthService auth;
        const Json answer = co_await auth.sendVerificationCode(email);
        if (codeSent(answer)) {
            screen.showMessage(registerText("register.codeSentSuccess") + u' ' + email, MessageTone::success,
                               messageDuration);
        } else {
            // The panel's own words: this answer is not mapped.
            screen.showMessage(readRefusalObject(answer, fallback, &unmappedRefusal).value_or(fallback),
                               MessageTone::error, messageDuration);
        }
    } catch (...) {
        // The mapper is static and the handle belongs to this frame, so the message needs nothing
        // from the view model, which may have ended by now.
        screen.showMessage(readPanelRefusal(ErrorInfo::current().text(), fallback, &mapErrorMessage),
                           MessageTone::error, messageDuration);
    }
    // The countdown runs whatever the answer, also while the page is closed.
    while (alive && m_seconds > 0) {
        // The count starts after the answer: sixty waits of one second, announcing 59 down to 0.
        // The object can end during any wait, hence the second check before the decrement.
        co_await sleep(std::chrono::seconds(1));
        if (!alive)
            co_return;
        --m_seconds;
        emit changed();
    }
    if (!alive)
        co_return;
    m_counting = false;
    emit changed();
}

QCoro::Task<bool> RegisterViewModel::registerAccount(ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    if (!validate())
        co_return false;
    setLoading(true);
    // Copied before the first await, so typing during the request changes neither what is posted
    // nor the invite code reported afterwards.
    const QString email = m_email.trimmed();
    const QString password = m_password.trimmed();
    const QString invite = m_inviteCode.trimmed();
    const QString code = m_emailCode.trimmed();
    const QString fallback = registerText("register.errorOccurred");
    bool succeeded = false;
    try {
        AuthService auth;
        const Json answer = co_await auth.registerAccount(email, password, invite, code);
        if (accepted(answer)) {
            succeeded = true;
            screen.showMessage(registerText("register.registrationSuccess"), MessageTone::success,
                               messageDuration);
            // Analytics has its own handler: without it, a failure here would reach the outer
            // catch and show an error for a registration the panel had already taken.
            try {
                co_await AnalyticsService::instance().logSignUp();
                if (!invite.isEmpty())
                    co_await AnalyticsService::instance().logInviteCodeUsed(invite);
            } catch (...) {
                Logger::get(QStringLiteral("RegisterViewModel"))
                    .debug(QStringLiteral("sign-up not sent to analytics"), ErrorInfo::current());
            }
        } else if (const std::optional<QString> refused
                   = readRefusalObject(answer, std::nullopt, &mapErrorMessage)) {
            screen.showMessage(*refused, MessageTone::error, messageDuration);
        }
    } catch (...) {
        const QString failure = ErrorInfo::current().text();
        // The logger is reached through this object, unlike the screen handle, so it is used only
        // while the object lives.
        if (alive)
            logger().debug(QStringLiteral("registration refused"));
        screen.showMessage(readPanelRefusal(failure, fallback, &mapErrorMessage), MessageTone::error,
                           messageDuration);
    }
    if (!alive)
        co_return false;
    // Success, refusal and exception all meet here, so the loading flag is cleared on each of
    // them.
    setLoading(false);
    co_return succeeded;
}

QCoro::Task<> RegisterViewModel::enterAfterRegister(ScreenHandle screen,
                                                    std::function<void(bool shown)> overlay)
{
    const LifetimeToken alive = m_lifetime.token();
    ProviderContainer& container = m_container;
    const std::shared_ptr<LoginViewModel> login = container.read(loginViewModelProvider);
    const QString email = m_email.trimmed();
    const QString password = m_password.trimmed();
    bool refused = false;
    try {
        co_await login->login(email, password, screen);
    } catch (...) {
        // A coroutine cannot await inside a catch handler, so the failure is only noted here and
        // the deletions that need awaiting follow below.
        refused = true;
    }
    if (refused) {
        // Once the screen is gone, the saved credentials and the token are left untouched.
        if (!screen.shown())
            co_return;
        try {
            co_await deleteSavedCredentials(true);
            co_await deleteToken();
        } catch (...) {
            Logger::get(QStringLiteral("RegisterViewModel"))
                .warning(QStringLiteral("cannot delete the saved credentials"), ErrorInfo::current());
        }
        screen.navigate(QStringLiteral("/login"));
        co_return;
    }
    co_await sleep(beforeVerify);
    if (!alive)
        co_return;
    // A login that returned without throwing is not enough: a stored token and the app's signed-in
    // state must both be there.
    bool signedIn = false;
    try {
        const std::optional<QString> token = co_await getToken();
        // The order matters: the lifetime is checked after the await and before the container is
        // read.
        signedIn = token.has_value() && alive && container.read(authProvider);
    } catch (...) {
        Logger::get(QStringLiteral("RegisterViewModel"))
            .warning(QStringLiteral("cannot read the token after signing up"), ErrorInfo::current());
    }
    if (!screen.shown())
        co_return;
    if (!signedIn) {
        screen.navigate(QStringLiteral("/login"));
        co_return;
    }
    // An empty std::function throws when called, so a caller may pass none and simply get no
    // overlay.
    if (overlay)
        overlay(true);
    // There is no early return between showing and hiding, so the overlay comes down even if the
    // page closes during the pause.
    co_await sleep(enteringPause);
    if (overlay)
        overlay(false);
    screen.navigate(QStringLiteral("/"));
}

const Provider<std::shared_ptr<RegisterViewModel>> registerViewModelProvider{
    "registerViewModelProvider",
    [](Ref& ref) { return std::make_shared<RegisterViewModel>(ref.container()); }};

} // namespace zindle
