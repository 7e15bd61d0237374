#pragma once

#include "core/analytics/analytics_panel.h"
#include "core/async/lifetime.h"
#include "core/logger/layer_loggers.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zindle::platform {
class HostedAnalyticsSink;
} // namespace zindle::platform

namespace zindle {

class AnalyticsApiService;
class AnalyticsCacheService;

// The app's single sink for usage events, one method per event. Each event goes first to the hosted
// analytics service, then to the panel's analytics endpoint, whose undelivered events wait in an offline
// cache. Both sinks are off until initialize(); events before that are dropped. Event methods never throw
// and never disturb their callers. Every text of an event's parameters is redacted first: the app's secrets
// and the panel token become "***", URLs keep only scheme, host and port. GUI thread only.
class AnalyticsService : public InfraLogger
{
public:
    // What the service learns from the layers above it; start-up supplies the app's. An empty function
    // counts as "not known".
    struct Sources
    {
        // The device identifier; throwing or empty: unknown, and then nothing goes to the panel.
        std::function<QCoro::Task<QString>()> deviceId;
        // The system's name and version, and the machine's model (none when unknown).
        std::function<QString()> osVersion;
        std::function<std::optional<QString>()> deviceModel;
        // The hosted service's client, taken when its core started; null or throwing: none.
        std::function<platform::HostedAnalyticsSink*()> hostedSink;
        AnalyticsPanel panel;
        // The current values of the app's secrets, which no event may carry.
        std::function<QStringList()> secrets;
        // The panel's configured currency code, which "begin_checkout" and "purchase" report.
        std::function<QString()> currencyCode;
        // The folder of the offline cache file; empty: no cache.
        std::function<QCoro::Task<QString>()> cacheDirectory;
    };

    // Secret values shorter than this are common words and numbers, not secrets worth hiding.
    static constexpr qsizetype minSecretLength = 6;

    AnalyticsService();
    explicit AnalyticsService(Sources sources);
    ~AnalyticsService() override;
    AnalyticsService(const AnalyticsService&) = delete;
    AnalyticsService& operator=(const AnalyticsService&) = delete;

    // Replaces the sources; before initialize().
    void setSources(Sources sources);

    // Start-up, given whether the hosted service's core started: turns the hosted sink on when it did, the
    // panel sink when the device is known, installs the crash reporter of the global error handlers, opens
    // the offline cache and sends what it holds. Never throws.
    virtual QCoro::Task<> initialize(bool hostedAvailable);
    [[nodiscard]] bool hostedSinkOn() const { return m_hostedOn; }
    [[nodiscard]] bool backendSinkOn() const { return m_backendOn; }

    // One event: name and parameters (none at all is not the same as an empty object). Never throws.
    QCoro::Task<> logEvent(QString eventName, std::optional<nlohmann::ordered_json> parameters);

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

    // "user_opened_app" with "is_first_open".
    virtual QCoro::Task<> logAppOpened(bool isFirstOpen);
    // "user_backgrounded_app", no parameters.
    virtual QCoro::Task<> logAppBackgrounded();
    // "user_closed_app" with "session_duration" in whole seconds.
    virtual QCoro::Task<> logAppClosed(qint64 sessionSeconds);
    // "page_viewed" with "page_path" and "page_name".
    virtual QCoro::Task<> logPageViewed(QString pagePath, QString pageName);
    // "theme_changed" with "old_theme" and "new_theme".
    virtual QCoro::Task<> logThemeChanged(QString newTheme, QString oldTheme);

    // "vpn_connect_attempt" with "server_location".
    virtual QCoro::Task<> logVpnConnectAttempt(QString serverLocation);
    // "vpn_connect_success" with an empty parameter object.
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
    // "invite_link_copied" with an empty parameter object.
    virtual QCoro::Task<> logInviteLinkCopied();
    // "subscription_imported" with "subscription_id", the imported profile's id.
    virtual QCoro::Task<> logSubscriptionImported(QString profileId);

    // "begin_checkout" with "item_id", "item_name", "currency" (the panel's) and "value".
    virtual QCoro::Task<> logBeginCheckout(QString itemId, QString itemName, double value);
    // "add_payment_info" with "payment_type", "item_id" and "item_name".
    virtual QCoro::Task<> logAddPaymentInfo(QString itemId, QString itemName, QString paymentType);
    // "purchase" with "transaction_id", "item_id", "item_name", "currency" (the panel's), "value" and
    // "payment_method".
    virtual QCoro::Task<> logPurchase(QString transactionId, QString itemId, QString itemName, double value,
                                      QString paymentMethod);
    // "purchase_failed" with "item_id", "item_name", "error_code" and "error_message".
    virtual QCoro::Task<> logPurchaseFailed(QString errorCode, QString errorMessage, QString itemId,
                                            QString itemName);
    // "purchase_cancelled" with "item_id" and "item_name".
    virtual QCoro::Task<> logPurchaseCancelled(QString itemId, QString itemName);

    // The panel authorization value the panel sink sends from now on; nothing before initialize(). Never
    // logged, never in an event.
    virtual void setUserToken(QString token);
    // The user id later events report.
    virtual void setUserId(QString userId);
    // The language code that later events report as the locale (until one is set: "en").
    virtual void setCurrentLocale(QString languageCode);
    // The window size ("1280x800") that later events report.
    virtual void setScreenResolution(QString resolution);

    // Travels as "user_id" with every later panel event; null: none.
    QString userId;
    // Travels as "is_vpn_connected" with every later panel event.
    bool isVpnConnected = false;

    // The process-wide service.
    static AnalyticsService& instance();
    // Replaces the process-wide service (not owned); nullptr restores the default. The logger's global error
    // handlers send their crash events to the process-wide service.
    static void setInstance(AnalyticsService* service);

    // The hosted service's form of the parameters: booleans become 1 and 0, none stays none.
    static std::optional<nlohmann::ordered_json>
    _sanitizeHostedParameters(std::optional<nlohmann::ordered_json> parameters);

private:
    QCoro::Task<> _loadDeviceInfo();
    QCoro::Task<> sendToHosted(QString eventName, std::optional<nlohmann::ordered_json> parameters);
    QCoro::Task<> sendToBackend(QString eventId, QString eventName, nlohmann::ordered_json parameters);
    [[nodiscard]] nlohmann::ordered_json eventRecord(const QString& eventId, const QString& eventName,
                                                     const nlohmann::ordered_json& parameters) const;
    [[nodiscard]] QStringList secretValues() const;
    [[nodiscard]] QString currencyCode() const;

    Sources m_sources;
    platform::HostedAnalyticsSink* m_hosted = nullptr;
    std::unique_ptr<AnalyticsApiService> m_api;
    std::unique_ptr<AnalyticsCacheService> m_cache; // after m_api, which it uses: goes first
    bool m_backendOn = false;
    bool m_hostedOn = false;
    std::optional<QString> m_sessionId;
    std::optional<QString> m_deviceId;
    std::optional<QString> m_platform;
    std::optional<QString> m_appVersion;
    std::optional<QString> m_buildNumber;
    std::optional<QString> m_locale;
    std::optional<QString> m_osVersion;
    std::optional<QString> m_deviceModel;
    std::optional<QString> m_screenResolution;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
