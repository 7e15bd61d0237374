#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

// The app's single sink for usage events. Event methods never throw and never disturb their callers.
// Until the delivering service is installed, events go nowhere.
class AnalyticsService
{
public:
    virtual ~AnalyticsService() = default;

    // The "crash" event: "crash_reason", and "stack_trace" when a stack text is given.
    virtual QCoro::Task<> logCrash(QString reason, std::optional<QString> stackTrace);
    // The "language_changed" event: "old_language" and "new_language", both language codes.
    virtual QCoro::Task<> logLanguageChanged(QString oldLanguage, QString newLanguage);
    // The "config_imported" event: "config_type" ("url" or "content").
    virtual QCoro::Task<> logConfigImported(QString configType);
    // The "config_exported" event: "config_type" = "subscription".
    virtual QCoro::Task<> logConfigExported();
    // The "server_changed" event: "old_server" and "new_server", outbound tags.
    virtual QCoro::Task<> logServerChanged(QString newServer, QString oldServer);
    // The language code that later events report as the current locale.
    virtual void setCurrentLocale(QString languageCode);
    // The window size ("1280x800") that later events report.
    virtual void setScreenResolution(QString resolution);

    // "user_opened_app" with "is_first_open".
    virtual QCoro::Task<> logAppOpened(bool isFirstOpen);
    // "user_backgrounded_app".
    virtual QCoro::Task<> logAppBackgrounded();
    // "user_closed_app" with "session_duration" in whole seconds.
    virtual QCoro::Task<> logAppClosed(qint64 sessionSeconds);
    // "page_viewed" with "page_path" and "page_name".
    virtual QCoro::Task<> logPageViewed(QString pagePath, QString pageName);
    // "theme_changed" with "old_theme" and "new_theme".
    virtual QCoro::Task<> logThemeChanged(QString newTheme, QString oldTheme);

    // "vpn_connect_attempt" with "server_location".
    virtual QCoro::Task<> logVpnConnectAttempt(QString serverLocation);
    // "vpn_connect_success", no parameters.
    virtual QCoro::Task<> logVpnConnectSuccess();
    // "vpn_connect_failure" with "server_location" and "error_reason".
    virtual QCoro::Task<> logVpnConnectFailure(QString errorReason, QString serverLocation);
    // "vpn_disconnect", no parameters.
    virtual QCoro::Task<> logVpnDisconnect();

    // "login" with "method" "email".
    virtual QCoro::Task<> logLogin();
    // "sign_up" with "method" "email".
    virtual QCoro::Task<> logSignUp();
    // "invite_code_used" with "invite_code", the code entered at sign-up.
    virtual QCoro::Task<> logInviteCodeUsed(QString inviteCode);
    // "password_reset", no parameters.
    virtual QCoro::Task<> logPasswordReset();
    // "subscription_imported" with "subscription_id", the imported profile's id.
    virtual QCoro::Task<> logSubscriptionImported(QString profileId);
    // Start-up: readies delivery, given whether the hosted service's core started. Delivery comes later;
    // for now nothing is sent.
    virtual QCoro::Task<> initialize(bool hostedAvailable);
    // Hands the panel authorization value to the backend sender; nothing while that sender is not set up.
    // Never logged.
    virtual void setUserToken(QString token);
    // The user id later events report.
    virtual void setUserId(QString userId);
    // Travels as "user_id" with every later backend event.
    QString userId;

    // Travels as "is_vpn_connected" with every later event.
    bool isVpnConnected = false;

    // The process-wide service.
    static AnalyticsService& instance();
    // Replaces the process-wide service (not owned); nullptr restores the default. The logger's global error
    // handlers send their crash events to an installed service.
    static void setInstance(AnalyticsService* service);
};

} // namespace zindle
