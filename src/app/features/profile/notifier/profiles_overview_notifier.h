#pragma once

#include "core/logger/layer_loggers.h"
#include "core/model/failure.h"
#include "core/providers/stream_notifier.h"
#include "features/profile/model/profile_entity.h"
#include "features/profile/model/profile_failure.h"
#include "features/profile/model/profile_sort_enum.h"

#include <QCoroTask>
#include <QList>

namespace zindle {

// How the profile list is ordered; in memory only.
struct ProfilesSortSelection
{
    ProfilesSort by = ProfilesSort::lastUpdate;
    SortMode mode = SortMode::descending;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfilesSortSelection&) const = default;
};

// The sort selection of the profile list; starts at (lastUpdate, descending) on every build.
class ProfilesOverviewSortNotifier : public Notifier<ProfilesSortSelection>
{
public:
    ProfilesSortSelection build(Ref& ref) override;
    void changeSort(ProfilesSort by);
    void toggleMode();
};

// The profile list in the chosen order (the active profile first). Its operations work on the repository;
// the list follows the store. They log failures and pass them on; they show nothing themselves.
class ProfilesOverviewNotifier
    : public StreamNotifier<QList<ProfileEntity>>
    , public AppLogger
{
public:
    Broadcast<QList<ProfileEntity>> buildStream(Ref& ref) override;

    // Completes once the row and the configuration file are gone.
    QCoro::Task<Result<void, ProfileFailure>> deleteProfile(ProfileEntity profile);
    QCoro::Task<Result<void, ProfileFailure>> selectActiveProfile(QString id);
    // Puts the profile's full generated configuration on the clipboard; a failure leaves the clipboard alone.
    QCoro::Task<Result<void, ProfileFailure>> exportConfigToClipboard(ProfileEntity profile);
};

// Both disposed as soon as nothing watches them.
extern const NotifierProvider<ProfilesOverviewSortNotifier> profilesOverviewSortNotifierProvider;
extern const NotifierProvider<ProfilesOverviewNotifier> profilesOverviewNotifierProvider;

} // namespace zindle
