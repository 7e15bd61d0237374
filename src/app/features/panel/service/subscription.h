#pragma once

#include "core/async/serial_queue.h"
#include "core/providers/provider_container.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/profile/model/profile_entity.h"

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <memory>

namespace zindle {

class ProfileRepository;

// In a namespace of its own: zindle::Subscription is the stream subscription.
namespace panel {

// What one import did.
struct SubscriptionOutcome
{
    enum class Kind { imported, noToken, noUrl, failed };
    Kind kind = Kind::imported;
    QString profileId; // imported
    QString errorText; // failed

    bool operator==(const SubscriptionOutcome&) const = default;
};

// Turns the account's subscription URL into the app's remote profile and reports the outcome on the screen
// that asked. The URL and the panel's answer never reach a log line.
class Subscription
{
public:
    static constexpr std::chrono::milliseconds messageDuration{3000};
    static constexpr std::chrono::milliseconds speedTestDelay{2000};
    // The ids of the profiles stored for the account (ids only): an import replaces only these, so
    // subscriptions the user added by hand stay.
    static inline const QString profileIdsKey = QStringLiteral("panel_profile_ids");
    static inline const QString noProfilesMessage = QStringLiteral("No profiles available");

    // The one guard over the account's profiles, one per container. Whatever reads the account's
    // subscription and then changes profiles by it (an import, the subscription monitor, the update after a
    // payment) holds a turn from before that read until its last profile change, so two such changes never
    // interleave; whoever comes second waits and then reads the subscription afresh.
    [[nodiscard]] static SerialQueue& profileGuard(ProviderContainer& container);

    // Imports the account's subscription and shows the outcome. One import at a time: a request while one
    // runs waits for it and takes its outcome. Holds a turn of profileGuard. Never throws.
    static QCoro::Task<SubscriptionOutcome> updateSubscription(ProviderContainer& container,
                                                               ScreenHandle screen);
    // Adds the URL (with "flag=meta") as a remote profile first, and only then deletes the account's earlier
    // profiles; makes it active when no profile is active, a remote one was, or new profiles are to be made
    // active. Returns the profile made the active profile's state. A failed add changes nothing and throws.
    // The caller holds a turn of profileGuard.
    static QCoro::Task<ProfileEntity> replaceRemoteProfile(ProviderContainer& container, QString url);
    // The delay test of the first proxy group, speedTestDelay from now on the timer source; a later call
    // replaces an earlier one that has not run. Every failure is ignored.
    static void triggerAutoSpeedTest(ProviderContainer& container);
    // The stored profiles in the repository's order; a failure reads as none.
    static QCoro::Task<QList<ProfileEntity>> storedProfiles(std::shared_ptr<ProfileRepository> repository);
    // The URL as the profile feature stores it.
    [[nodiscard]] static QString withMetaFlag(const QString& url);
};

} // namespace panel

} // namespace zindle
