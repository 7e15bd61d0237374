#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/stream_notifier.h"
#include "core/utils/periodic_task_runner.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zindle {

// The outcome of one profile in an automatic update cycle; name is the profile's name before the update.
struct ProfileUpdateResult
{
    QString name;
    bool success = false;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileUpdateResult&) const = default;
};

// Re-downloads every remote profile whose own update interval has elapsed, every 900 s while the app is
// open (once the intro is completed). The state is the latest result; loading until a profile was tried.
// It never reconnects.
class ForegroundProfilesUpdateNotifier
    : public StreamNotifier<std::optional<ProfileUpdateResult>>
    , public AppLogger
{
public:
    // The local time the last cycle ended, ISO-8601.
    static inline const QString lastCheckKey = QStringLiteral("profiles_update_check");
    static inline const PeriodicTaskRunner::Settings runnerSettings{
        QStringLiteral("profiles update worker"), milliseconds(900'000), milliseconds(300'000),
        milliseconds(300'000)};

    Broadcast<std::optional<ProfileUpdateResult>> buildStream(Ref& ref) override;

    // A cycle over every remote profile now; completes when it has ended (or timed out), or at once when a
    // cycle is running, in which case the next cycle is forced.
    QCoro::Task<> trigger();
    // One cycle. Writes the time it ended whatever happened, then raises any failure.
    QCoro::Task<> updateProfiles();

private:
    std::shared_ptr<PeriodicTaskRunner> m_runner;
    bool m_forced = false;
};

// Kept for the life of the process; the root view creates it.
extern const NotifierProvider<ForegroundProfilesUpdateNotifier> foregroundProfilesUpdateNotifierProvider;

} // namespace zindle
