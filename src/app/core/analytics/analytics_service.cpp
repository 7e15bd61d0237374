/*
 * Builds usage events and delivers them to two sinks. initialize() decides which sinks are on; the
 * event methods pack their arguments into a JSON object, and logEvent() redacts it and passes both
 * sinks to the dispatcher. The hosted sink gets the name and parameters alone, while the panel
 * sink wraps them in a record with device, session and user context and caches that record when
 * sending reports failure. Code that uses members again after a wait checks a lifetime token
 * first, as the service may be gone by then. The logger's crash reports take the same path through
 * logCrash().
 */
#include "core/analytics/analytics_service.h"

#include "core/analytics/analytics_api_service.h"
#include "core/analytics/analytics_cache_service.h"
#include "core/analytics/analytics_event_dispatcher.h"
#include "core/analytics/analytics_event_record.h"
#include "core/analytics/analytics_redaction.h"
#include "core/app_info/app_info_entity.h"
#include "core/async/task_helpers.h"
#include "core/async/timer_source.h"
#include "core/logger/logger.h"
#include "platform/hosted_analytics/hosted_analytics_sink.h"
#include "platform/package_info/package_info.h"

#include <QCoreApplication>
#include <QThread>
#include <QUuid>
#include <nlohmann/json.hpp>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

// Null selects the default service. A replacement is borrowed, so its owner has to reset this
// through setInstance() before destroying it.
AnalyticsService* g_instance = nullptr;
// Lets setInstance(nullptr) decide whether the crash reporter stays installed for the default
// service or is cleared.
bool g_defaultInitialized = false;
// Crash events on their way. An error raised meanwhile (perhaps by the delivery itself) sends none of its
// own, so that a failing delivery cannot feed itself.
int g_crashesInFlight = 0;

std::string text(const QString& value)
{
    return value.toStdString();
}

Json optionalTextJson(const std::optional<QString>& value)
{
    return value ? Json(value->toStdString()) : Json(nullptr);
}

QString newUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Turns an empty text into nullopt, for which eventRecord() then writes "unknown" or null.
std::optional<QString> nonEmpty(const QString& value)
{
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

// Takes its arguments by value: reportCrash() drops the returned task without awaiting it, so
// references could dangle at the first wait. Catching everything makes sure the counter goes down
// again after a failure.
QCoro::Task<> sendCrash(QString reason, std::optional<QString> stack)
{
    // A QCoro task starts running at the call, so the count is already up when reportCrash() gets
    // control back.
    ++g_crashesInFlight;
    try {
        co_await AnalyticsService::instance().logCrash(std::move(reason), std::move(stack));
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsService"))
            .debug(QStringLiteral("crash event not sent"), ErrorInfo::current());
    }
    --g_crashesInFlight;
}

void reportCrash(const QString& reason, const std::optional<QString>& stack)
{
    auto* app = QCoreApplication::instance();
    // An error can be raised on another thread, while the service and the counter belong to the
    // application's thread. The report is queued there with copies of its texts, and this function
    // then runs a second time.
    if (app && QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(
            app, [reason, stack] { reportCrash(reason, stack); }, Qt::QueuedConnection);
        return;
    }
    if (g_crashesInFlight > 0)
        return;
    sendCrash(reason, stack);
}

void installCrashReporter()
{
    Logger::setCrashReporter(reportCrash);
}

AnalyticsService& defaultInstance()
{
    // Never destroyed: events may still be on their way while the process ends.
    static auto* service = new AnalyticsService;
    return *service;
}

// The dispatcher awaits whatever a sink returns, so even a sink with nothing left to do must
// return a task.
QCoro::Task<> nothing()
{
    co_return;
}

// Recurses through arrays and objects: {"a": true, "b": [false, 2]} becomes {"a": 1, "b": [0, 2]}.
Json booleansAsNumbers(Json value)
{
    if (value.is_boolean())
        return Json(value.get<bool>() ? 1 : 0);
    if (value.is_structured())
        for (Json& child : value)
            child = booleansAsNumbers(std::move(child));
    return value;
}

} // namespace

// Constructors and destructor are defined here because the unique_ptr members need the API and
// cache classes as complete types, and the header only declares them.
AnalyticsService::AnalyticsService() = default;

AnalyticsService::AnalyticsService(Sources sources)
    : m_sources(std::move(sources))
{ }

AnalyticsService::~AnalyticsService() = default;

void AnalyticsService::setSources(Sources sources)
{
    m_sources = std::move(sources);
}

AnalyticsService& AnalyticsService::instance()
{
    return g_instance ? *g_instance : defaultInstance();
}

void AnalyticsService::setInstance(AnalyticsService* service)
{
    g_instance = service;
    // A replacement gets the reporter at once, initialized or not; the default service gets it
    // back only if its initialize() has run.
    if (service || g_defaultInitialized)
        installCrashReporter();
    else
        Logger::setCrashReporter({});
}

QCoro::Task<> AnalyticsService::initialize(bool hostedAvailable)
{
    // Only the default service sets the flag. The comparison also creates that service if it does
    // not exist yet.
    if (this == &defaultInstance())
        g_defaultInitialized = true;
    installCrashReporter();
    // A repeated call tries only what is still off, so a sink that failed to start gets another
    // chance.
    if (m_backendOn && m_hostedOn)
        co_return;
    if (hostedAvailable && !m_hostedOn) {
        try {
            // A null client leaves the sink off, as a throwing source does, so m_hostedOn is never
            // true without a client.
            m_hosted = m_sources.hostedSink ? m_sources.hostedSink() : nullptr;
            m_hostedOn = m_hosted != nullptr;
        } catch (...) {
            m_hosted = nullptr;
        }
    }
    if (m_backendOn)
        co_return;
    const LifetimeToken alive = m_lifetime.token();
    try {
        // Kept across repeated calls, so a second attempt continues the same session.
        if (!m_sessionId)
            m_sessionId = newUuid();
        // Made before the first wait, so that a token handed over meanwhile is kept.
        if (!m_api)
            m_api = std::make_unique<AnalyticsApiService>(m_sources.panel);
        co_await _loadDeviceInfo();
        if (!alive)
            co_return;
        // _loadDeviceInfo() swallows its failures, so a missing device shows only here. Both
        // values are required because eventRecord() dereferences them unchecked.
        m_backendOn = m_deviceId.has_value() && m_platform.has_value();
    } catch (...) {
        co_return;
    }
    // Without a cache, an event that does not reach the panel is lost.
    if (!m_sources.cacheDirectory)
        co_return;
    // Also with the panel sink off: what earlier runs cached is still delivered.
    try {
        if (!m_cache)
            m_cache = std::make_unique<AnalyticsCacheService>(m_sources.cacheDirectory);
        AnalyticsCacheService* cache = m_cache.get();
        // The cache is given the API object and must be open before the retry; if opening throws,
        // the retry is skipped.
        co_await cache->initialize(m_api.get());
        if (!alive)
            co_return;
        co_await cache->retryPendingEvents();
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsService"))
            .warning(QStringLiteral("analytics cache not started"), ErrorInfo::current());
    }
}

QCoro::Task<> AnalyticsService::_loadDeviceInfo()
{
    const LifetimeToken alive = m_lifetime.token();
    try {
        if (!m_sources.deviceId)
            co_return;
        const QString id = co_await m_sources.deviceId();
        if (!alive || id.isEmpty())
            co_return;
        // Identifier and platform come first because they alone decide whether the panel sink
        // turns on; a failure further down costs only details. Without a usable identifier none of
        // these lines run.
        m_deviceId = id;
        m_platform = currentOperatingSystem();
        m_appVersion = nonEmpty(platform::PackageInfo::version());
        m_buildNumber = nonEmpty(platform::PackageInfo::buildNumber());
        if (m_sources.osVersion)
            m_osVersion = nonEmpty(m_sources.osVersion());
        if (m_sources.deviceModel)
            m_deviceModel = m_sources.deviceModel();
    } catch (...) {
        // What was learnt before the failure is kept.
    }
}

// Gathered anew for each event with parameters, so a changed secret or token counts from the next
// one on. The length limit applies to the source's values only: "12345" is skipped, "123456" is
// kept, and a token is added at any length unless empty.
QStringList AnalyticsService::secretValues() const
{
    QStringList secrets;
    if (m_sources.secrets) {
        for (const QString& value : m_sources.secrets())
            if (value.size() >= minSecretLength)
                secrets << value;
    }
    if (m_api && m_api->token() && !m_api->token()->isEmpty())
        secrets << *m_api->token();
    return secrets;
}

QString AnalyticsService::currencyCode() const
{
    return m_sources.currencyCode ? m_sources.currencyCode() : QStringLiteral("USD");
}

QCoro::Task<> AnalyticsService::logEvent(QString eventName, std::optional<Json> parameters)
{
    if (!m_backendOn && !m_hostedOn)
        co_return;
    try {
        // Done once, before the sinks take their copies, so neither gets the raw parameters. If
        // the secrets source throws, the event is dropped in the catch below instead of going out
        // unredacted.
        if (parameters)
            parameters = redactParameters(std::move(*parameters), secretValues());
        const QString eventId = newUuid();
        // The panel record needs an object, so absent parameters become {} here, while the hosted
        // sink still receives nullopt.
        const Json backendParameters = parameters.value_or(Json::object());
        const LifetimeToken alive = m_lifetime.token();
        // Runs after the hosted sink, which may have outlived this service.
        AnalyticsEventDispatcher::Sink backend = [this, alive, eventId, eventName, backendParameters] {
            if (!alive)
                return nothing();
            return sendToBackend(eventId, eventName, backendParameters);
        };
        // The dispatcher calls this sink before its first wait, so the service still exists and no
        // token is checked. Running the backend sink first would break that.
        AnalyticsEventDispatcher::Sink hosted
            = [this, eventName, parameters] { return sendToHosted(eventName, parameters); };
        // A sink's error ends here without a log line; the catch below sees only failures in
        // preparing or dispatching the event.
        AnalyticsEventDispatcher::ErrorCallback ignore = [](const QString&, std::exception_ptr) {};
        co_await AnalyticsEventDispatcher::dispatch(std::move(backend), std::move(hosted), std::move(ignore));
    } catch (...) {
        Logger::get(QStringLiteral("AnalyticsService"))
            .debug(QStringLiteral("analytics event [%1] not sent").arg(eventName), ErrorInfo::current());
    }
}

QCoro::Task<> AnalyticsService::sendToHosted(QString eventName, std::optional<Json> parameters)
{
    if (!m_hostedOn || !m_hosted)
        co_return;
    platform::HostedAnalyticsSink* hosted = m_hosted;
    co_await hosted->logEvent(std::move(eventName), _sanitizeHostedParameters(std::move(parameters)));
}

QCoro::Task<> AnalyticsService::sendToBackend(QString eventId, QString eventName, Json parameters)
{
    // Establishes what eventRecord() relies on: a device identifier and a platform.
    if (!m_backendOn || !m_api || !m_deviceId || !m_platform)
        co_return;
    const LifetimeToken alive = m_lifetime.token();
    // The record takes the context of the moment the caller's own code has gone on: the connection notifier
    // marks itself connected right after starting "vpn_connect_success".
    co_await nextTurn();
    if (!alive)
        co_return;
    // The same record is sent and, on failure, cached, so a late delivery keeps the event's own
    // time and context.
    const Json record = eventRecord(eventId, eventName, parameters);
    AnalyticsApiService* api = m_api.get();
    const AnalyticsApiService::TrackResult result = co_await api->trackEvent(record);
    // The token is tested first, since m_cache is itself a member. An exception from trackEvent()
    // skips this and goes to the dispatcher, so only a reported failure leads to caching.
    if (!alive || result.success || !m_cache)
        co_return;
    AnalyticsCacheService* cache = m_cache.get();
    co_await cache->cacheEvent(record);
}

Json AnalyticsService::eventRecord(const QString& eventId, const QString& eventName,
                                   const Json& parameters) const
{
    Json record = Json::object();
    record["event_id"] = text(eventId);
    record["event_name"] = text(eventName);
    record["parameters"] = parameters.is_object() ? parameters : Json::object();
    // The moment the record is built: after the hosted sink has finished and one turn after that,
    // not the moment of the logging call.
    record["timestamp"] = text(analyticsTimestamp(wallClockNow()));
    record["device_id"] = text(*m_deviceId);
    record["platform"] = text(*m_platform);
    // cachedRowOf() throws unless version, build number, session and locale are text, so these
    // have fallbacks, while the optional fields below may be null.
    record["app_version"] = text(m_appVersion.value_or(QStringLiteral("unknown")));
    record["build_number"] = text(m_buildNumber.value_or(QStringLiteral("unknown")));
    // Only a null id becomes JSON null; an empty one that is not null is sent as "".
    record["user_id"] = userId.isNull() ? Json(nullptr) : Json(text(userId));
    record["session_id"] = text(m_sessionId.value_or(QString()));
    record["locale"] = text(m_locale.value_or(QStringLiteral("en")));
    record["os_version"] = optionalTextJson(m_osVersion);
    record["device_model"] = optionalTextJson(m_deviceModel);
    record["screen_resolution"] = optionalTextJson(m_screenResolution);
    record["is_vpn_connected"] = isVpnConnected;
    return record;
}

std::optional<Json> AnalyticsService::_sanitizeHostedParameters(std::optional<Json> parameters)
{
    if (!parameters)
        return std::nullopt;
    return booleansAsNumbers(std::move(*parameters));
}

// secretValues() reads the token back from the API object, so a new token is also masked in later
// events.
void AnalyticsService::setUserToken(QString token)
{
    if (m_api)
        m_api->setToken(std::move(token));
}

// Read when a panel record is built, so an event still waiting in sendToBackend() takes the new
// id.
void AnalyticsService::setUserId(QString id)
{
    userId = std::move(id);
}

void AnalyticsService::setCurrentLocale(QString languageCode)
{
    m_locale = std::move(languageCode);
}

void AnalyticsService::setScreenResolution(QString resolution)
{
    m_screenResolution = std::move(resolution);
}

// An exception text can quote a URL or a secret; both strings pass through the redaction in
// logEvent() like other parameters.
QCoro::Task<> AnalyticsService::logCrash(QString reason, std::optional<QString> stackTrace)
{
    Json p = Json::object();
    p["crash_reason"] = text(reason);
    if (stackTrace)
        p["stack_trace"] = text(*stackTrace);
    co_await logEvent(QStringLiteral("crash"), std::move(p));
}

QCoro::Task<> AnalyticsService::logLanguageChanged(QString oldLanguage, QString newLanguage)
{
    Json p = Json::object();
    p["old_language"] = text(oldLanguage);
    p["new_language"] = text(newLanguage);
    co_await logEvent(QStringLiteral("language_changed"), std::move(p));
}

QCoro::Task<> AnalyticsService::logConfigImported(QString configType)
{
    Json p = Json::object();
    p["config_type"] = text(configType);
    co_await logEvent(QStringLiteral("config_imported"), std::move(p));
}

QCoro::Task<> AnalyticsService::logConfigExported()
{
    Json p = Json::object();
    p["config_type"] = "subscription";
    co_await logEvent(QStringLiteral("config_exported"), std::move(p));
}

// The new value comes first here and in logThemeChanged(), but second in logLanguageChanged(). All
// are strings, so a swapped call still compiles.
QCoro::Task<> AnalyticsService::logServerChanged(QString newServer, QString oldServer)
{
    Json p = Json::object();
    p["old_server"] = text(oldServer);
    p["new_server"] = text(newServer);
    co_await logEvent(QStringLiteral("server_changed"), std::move(p));
}

// The flag stays a boolean in the panel record and reaches the hosted sink as 1 or 0.
QCoro::Task<> AnalyticsService::logAppOpened(bool isFirstOpen)
{
    Json p = Json::object();
    p["is_first_open"] = isFirstOpen;
    co_await logEvent(QStringLiteral("user_opened_app"), std::move(p));
}

QCoro::Task<> AnalyticsService::logAppBackgrounded()
{
    // The hosted sink is passed nullopt here but an empty object for logVpnConnectSuccess(); the
    // panel record shows {} for both.
    const std::optional<Json> none;
    co_await logEvent(QStringLiteral("user_backgrounded_app"), none);
}

// Completes only after both sinks have had their turn, so a caller that awaits it before quitting
// leaves time for sending or caching.
QCoro::Task<> AnalyticsService::logAppClosed(qint64 sessionSeconds)
{
    Json p = Json::object();
    p["session_duration"] = sessionSeconds;
    co_await logEvent(QStringLiteral("user_closed_app"), std::move(p));
}

QCoro::Task<> AnalyticsService::logPageViewed(QString pagePath, QString pageName)
{
    Json p = Json::object();
    p["page_path"] = text(pagePath);
    p["page_name"] = text(pageName);
    co_await logEvent(QStringLiteral("page_viewed"), std::move(p));
}

QCoro::Task<> AnalyticsService::logThemeChanged(QString newTheme, QString oldTheme)
{
    Json p = Json::object();
    p["old_theme"] = text(oldTheme);
    p["new_theme"] = text(newTheme);
    co_await logEvent(QStringLiteral("theme_changed"), std::move(p));
}

QCoro::Task<> AnalyticsService::logVpnConnectAttempt(QString serverLocation)
{
    Json p = Json::object();
    p["server_location"] = text(serverLocation);
    co_await logEvent(QStringLiteral("vpn_connect_attempt"), std::move(p));
}

QCoro::Task<> AnalyticsService::logVpnConnectSuccess()
{
    co_await logEvent(QStringLiteral("vpn_connect_success"), Json::object());
}

// The reason is the first argument although the location is the first key; both are strings, so
// the compiler does not catch a mix-up.
QCoro::Task<> AnalyticsService::logVpnConnectFailure(QString errorReason, QString serverLocation)
{
    Json p = Json::object();
    p["server_location"] = text(serverLocation);
    p["error_reason"] = text(errorReason);
    co_await logEvent(QStringLiteral("vpn_connect_failure"), std::move(p));
}

QCoro::Task<> AnalyticsService::logVpnDisconnect()
{
    const std::optional<Json> none;
    co_await logEvent(QStringLiteral("vpn_disconnect"), none);
}

QCoro::Task<> AnalyticsService::logLogin()
{
    Json p = Json::object();
    p["method"] = "email";
    co_await logEvent(QStringLiteral("login"), std::move(p));
}

QCoro::Task<> AnalyticsService::logSignUp()
{
    Json p = Json::object();
    p["method"] = "email";
    co_await logEvent(QStringLiteral("sign_up"), std::move(p));
}

QCoro::Task<> AnalyticsService::logInviteCodeUsed(QString inviteCode)
{
    Json p = Json::object();
    p["invite_code"] = text(inviteCode);
    co_await logEvent(QStringLiteral("invite_code_used"), std::move(p));
}

QCoro::Task<> AnalyticsService::logPasswordReset()
{
    const std::optional<Json> none;
    co_await logEvent(QStringLiteral("password_reset"), none);
}

QCoro::Task<> AnalyticsService::logInviteLinkCopied()
{
    co_await logEvent(QStringLiteral("invite_link_copied"), Json::object());
}

QCoro::Task<> AnalyticsService::logSubscriptionImported(QString profileId)
{
    Json p = Json::object();
    p["subscription_id"] = text(profileId);
    co_await logEvent(QStringLiteral("subscription_imported"), std::move(p));
}

QCoro::Task<> AnalyticsService::logBeginCheckout(QString itemId, QString itemName, double value)
{
    Json p = Json::object();
    p["item_id"] = text(itemId);
    p["item_name"] = text(itemName);
    // Asked at the time of the event, so a currency that became known after start-up is used.
    // "USD" applies only when no source is set; an empty answer is passed on as it is.
    p["currency"] = text(currencyCode());
    p["value"] = value;
    co_await logEvent(QStringLiteral("begin_checkout"), std::move(p));
}

QCoro::Task<> AnalyticsService::logAddPaymentInfo(QString itemId, QString itemName, QString paymentType)
{
    Json p = Json::object();
    p["payment_type"] = text(paymentType);
    p["item_id"] = text(itemId);
    p["item_name"] = text(itemName);
    co_await logEvent(QStringLiteral("add_payment_info"), std::move(p));
}

QCoro::Task<> AnalyticsService::logPurchase(QString transactionId, QString itemId, QString itemName,
                                            double value, QString paymentMethod)
{
    Json p = Json::object();
    p["transaction_id"] = text(transactionId);
    p["item_id"] = text(itemId);
    p["item_name"] = text(itemName);
    p["currency"] = text(currencyCode());
    // Stays a JSON number, which redaction leaves alone, and is sent as given, without rounding or
    // conversion.
    p["value"] = value;
    p["payment_method"] = text(paymentMethod);
    co_await logEvent(QStringLiteral("purchase"), std::move(p));
}

// The error texts come before the item in the arguments but after it in the record. A URL within
// the message is shortened by logEvent().
QCoro::Task<> AnalyticsService::logPurchaseFailed(QString errorCode, QString errorMessage, QString itemId,
                                                  QString itemName)
{
    Json p = Json::object();
    p["item_id"] = text(itemId);
    p["item_name"] = text(itemName);
    p["error_code"] = text(errorCode);
    p["error_message"] = text(errorMessage);
    co_await logEvent(QStringLiteral("purchase_failed"), std::move(p));
}

QCoro::Task<> AnalyticsService::logPurchaseCancelled(QString itemId, QString itemName)
{
    Json p = Json::object();
    p["item_id"] = text(itemId);
    p["item_name"] = text(itemName);
    co_await logEvent(QStringLiteral("purchase_cancelled"), std::move(p));
}

} // namespace zindle
