#pragma once

#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/app_update/model/app_update_state.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

// Asks the panel for the newest release of this platform and offers it when it is newer than the running
// app. Automatic checks (forceCheck false) run at most once per 5 minutes and skip a version the user put
// off for 24 hours; forced checks always run. The panel token is sent only in the request's query; every
// text logged or kept shows it as "<redacted>".
class AppUpdateNotifier
    : public Notifier<AppUpdateState>
    , public AppLogger
{
public:
    static inline const QString _postponedReleasePref = QStringLiteral("postponed_release_data");
    static constexpr std::chrono::minutes checkInterval{5};
    static constexpr std::chrono::hours postponePeriod{24};

    // The prefix of the answer's keys ("<key>_version", …): the CMake cache variable
    // ZINDLE_UPDATE_PLATFORM_KEY.
    static QString platformKey();

    AppUpdateState build(Ref& ref) override;

    // Resolves to the state the check ended in, or the unchanged state when it was skipped.
    QCoro::Task<AppUpdateState> check(bool forceCheck);
    // Puts off the entity's version for 24 hours, replacing any earlier record.
    QCoro::Task<> postponeUpdate(RemoteVersionEntity entity);
    // Whether version is put off now. Removes an expired or unreadable record.
    QCoro::Task<bool> _isVersionPostponed(QString version);

    // On the timer source's clock: when the last check that was not skipped began.
    [[nodiscard]] std::optional<Clock::time_point> lastCheck() const { return m_lastCheck; }

private:
    QCoro::Task<AppUpdateState> runCheck(bool forceCheck, LifetimeToken alive);

    std::optional<Clock::time_point> m_lastCheck;
};

extern const NotifierProvider<AppUpdateNotifier> appUpdateNotifierProvider;

// text with every occurrence of the token (as stored and percent-encoded) replaced by "<redacted>".
QString redactToken(QString text, const QString& token);

} // namespace zindle
