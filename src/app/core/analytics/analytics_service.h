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
    // The "server_changed" event: "old_server" and "new_server", outbound tags.
    virtual QCoro::Task<> logServerChanged(QString newServer, QString oldServer);
    // The language code that later events report as the current locale.
    virtual void setCurrentLocale(QString languageCode);

    // The process-wide service.
    static AnalyticsService& instance();
    // Replaces the process-wide service (not owned); nullptr restores the default. The logger's global error
    // handlers send their crash events to an installed service.
    static void setInstance(AnalyticsService* service);
};

} // namespace zindle
