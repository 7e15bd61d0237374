/*
 * Drives the password-reset form: it keeps the typed text, has a verification code sent to the
 * e-mail address and submits the new password together with that code. State changes are announced
 * through the single changed signal, which all the properties share. Sending and resetting are
 * coroutines that take a lifetime token before their first wait and test it before touching
 * members again. Refusals in an answer and exceptions are both turned into text with the help of
 * mapErrorMessage and shown on the ScreenHandle the caller passed in.
 */
#include "features/panel/views/forget_password/forget_password_view_model.h"

#include "core/analytics/analytics_service.h"
#include "core/async/timer_source.h"
#include "core/localization/text_lookup.h"
#include "features/panel/data/auth_service.h"
#include "features/panel/notifier/guest_config_notifier.h"
#include "features/panel/notifier/panel_refusal.h"

#include <nlohmann/json.hpp>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

QString forgetPasswordText(const char* key)
{
    return textByKey(QString::fromLatin1(key));
}

// Tells a real boolean apart from everything else: {"data": true} gives true, while {"data": 1}, a
// missing "data" or an answer that is no object gives nullopt.
std::optional<bool> dataFlag(const Json& answer)
{
    if (!answer.is_object())
        return std::nullopt;
    const auto data = answer.find("data");
    if (data == answer.end() || !data->is_boolean())
        return std::nullopt;
    return data->get<bool>();
}

// A reset the panel confirmed: "data" present and neither null nor false. Any other answer says nothing
// was changed, whatever its status.
bool resetConfirmed(const Json& answer)
{
    if (!answer.is_object())
        return false;
    const auto data = answer.find("data");
    // Only null and false count as unconfirmed, so {"data": 0} or {"data": "ok"} passes. The end
    // test must come first, because the iterator may not be dereferenced otherwise.
    return data != answer.end() && !data->is_null() && !(data->is_boolean() && !data->get<bool>());
}

} // namespace

ForgetPasswordViewModel::ForgetPasswordViewModel(ProviderContainer& container, QObject* parent)
    : QObject(parent)
{
    // A configuration that loads later, or after Retry on the registration page, applies from then on.
    m_whitelistSubscription
        = followEmailWhitelist(container, logger(), [this](const std::optional<QStringList>& whitelist) {
              // The field errors are not worked out again here; they keep the result of the last
              // validate().
              m_whitelist = whitelist;
              emit changed();
          });
}

ForgetPasswordViewModel::~ForgetPasswordViewModel() = default;

// The field is one of the three text members, passed by reference. Equal text returns without a
// signal, so a bound input that writes back what it has just read does not start another round of
// updates.
void ForgetPasswordViewModel::setText(QString& field, const QString& text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void ForgetPasswordViewModel::togglePasswordVisibility()
{
    m_obscurePassword = !m_obscurePassword;
    emit changed();
}

std::optional<QString> ForgetPasswordViewModel::validateEmailWhitelist(const QString& email) const
{
    return emailWhitelistMessage(email, m_whitelist,
                                 textByKey(QStringLiteral("forgetPassword.emailWhitelistError")));
}

bool ForgetPasswordViewModel::validate()
{
    // Starts from empty errors, so a field that passes now loses its earlier text. The whitelist
    // is checked only for a non-empty address, and an empty string stands for "passed".
    FieldErrors errors;
    if (m_email.isEmpty())
        errors.email = forgetPasswordText("forgetPassword.emailEmptyError");
    else
        errors.email = validateEmailWhitelist(m_email).value_or(QString());
    if (m_password.isEmpty())
        errors.password = forgetPasswordText("forgetPassword.passwordEmptyError");
    if (m_code.isEmpty())
        errors.code = forgetPasswordText("forgetPassword.verificationCodeEmptyError");
    m_errors = std::move(errors);
    emit changed();
    return m_errors.email.isEmpty() && m_errors.password.isEmpty() && m_errors.code.isEmpty();
}

// Static, so that its address can be handed to the refusal readers as a plain function and used
// without a live view model.
QString ForgetPasswordViewModel::mapErrorMessage(const QString& message)
{
    return mapRefusal(resetRefusals(), message);
}

// With true the countdown goes back to 60 at once; with false it stays where the loop left it,
// which is 0 after a full run.
void ForgetPasswordViewModel::endSending(bool resetCountdown)
{
    m_sendingCode = false;
    if (resetCountdown)
        m_countdown = countdownStart;
    emit changed();
}

QCoro::Task<> ForgetPasswordViewModel::sendVerificationCode(ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    const QString email = m_email.trimmed();
    // Both early exits come before any state is changed, so isSendingCode stays false and no
    // countdown starts.
    if (email.isEmpty()) {
        screen.showMessage(forgetPasswordText("forgetPassword.emailEmptyError"), MessageTone::error,
                           messageDuration);
        co_return;
    }
    if (const std::optional<QString> refused = validateEmailWhitelist(email)) {
        screen.showMessage(*refused, MessageTone::error, messageDuration);
        co_return;
    }
    // Stays true through the request and the whole countdown after it, until endSending.
    m_sendingCode = true;
    m_countdown = countdownStart;
    emit changed();
    bool sent = false;
    try {
        AuthService auth;
        const Json answer = co_await auth.sendVerificationCode(email);
        if (!alive)
            co_return;
        // Comparing the optional with true sends both false and nullopt on to the refusal branch.
        if (dataFlag(answer) == true) {
            sent = true;
            screen.showMessage(forgetPasswordText("forgetPassword.codeSentSuccess") + u' ' + email,
                               MessageTone::success, messageDuration);
        } else if (const std::optional<QString> refused
                   = readRefusalObject(answer, std::nullopt, &mapErrorMessage)) {
            endSending(true);
            screen.showMessage(*refused, MessageTone::error, messageDuration);
        }
    } catch (...) {
        const QString failure = ErrorInfo::current().text();
        if (!alive)
            co_return;
        endSending(true);
        screen.showMessage(
            readPanelRefusal(failure, forgetPasswordText("forgetPassword.emailSendError"), &mapErrorMessage),
            MessageTone::error, messageDuration);
    }
    // Runs only after a confirmed send: from 60, the first second gives 59 and the sixtieth gives
    // 0, which ends the loop. The token is tested after each sleep because the next line writes a
    // member.
    while (sent && m_countdown > 0) {
        co_await sleep(std::chrono::seconds(1));
        if (!alive)
            co_return;
        --m_countdown;
        emit changed();
    }
    // After a refusal or an exception the sending has already been ended, and this call merely
    // emits changed once more.
    endSending(false);
}

QCoro::Task<bool> ForgetPasswordViewModel::resetPassword(ScreenHandle screen)
{
    const LifetimeToken alive = m_lifetime.token();
    if (!validate())
        co_return false;
    m_loading = true;
    emit changed();
    const QString fallback = forgetPasswordText("forgetPassword.passwordResetError");
    // Decides the outcome: empty means the reset was confirmed, and any text means it was not.
    std::optional<QString> refusal;
    try {
        AuthService auth;
        const Json answer
            = co_await auth.resetPassword(m_email.trimmed(), m_password.trimmed(), m_code.trimmed());
        // An unconfirmed answer always yields a refusal, with the fallback text when none can be
        // read from it.
        if (!resetConfirmed(answer))
            refusal = readRefusalObject(answer, std::nullopt, &mapErrorMessage).value_or(fallback);
    } catch (...) {
        refusal = readPanelRefusal(ErrorInfo::current().text(), fallback, &mapErrorMessage);
    }
    if (refusal) {
        screen.showMessage(*refusal, MessageTone::error, messageDuration);
    } else if (screen.shown()) {
        screen.showMessage(forgetPasswordText("forgetPassword.resetSuccess"), MessageTone::success,
                           messageDuration);
        try {
            co_await AnalyticsService::instance().logPasswordReset();
        } catch (...) {
            // Looked up by name instead of through logger(), since the view model may have gone
            // during the wait and the token is not tested until further down.
            Logger::get(QStringLiteral("ForgetPasswordViewModel"))
                .debug(QStringLiteral("password reset not sent to analytics"), ErrorInfo::current());
        }
        screen.navigate(QStringLiteral("/login"));
    }
    if (!alive)
        co_return false;
    m_loading = false;
    emit changed();
    co_return !refusal;
}

const Provider<std::shared_ptr<ForgetPasswordViewModel>> forgetPasswordViewModelProvider{
    "forgetPasswordViewModelProvider",
    [](Ref& ref) { return std::make_shared<ForgetPasswordViewModel>(ref.container()); }};

} // namespace zindle
