#pragma once

#include "core/async/async_value.h"
#include "core/async/broadcast.h"
#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"

#include <optional>

namespace zindle {

// The active profile (none when no profile is active), following the repository's watch of the active row.
// Loading until the repository and its watch have delivered; a failure of either is the state's error.
class ActiveProfile : public Notifier<AsyncValue<std::optional<ProfileEntity>>>
{
public:
    using ResultType = std::optional<ProfileEntity>;

    AsyncValue<std::optional<ProfileEntity>> build(Ref& ref) override;

private:
    void deliver(AsyncValue<std::optional<ProfileEntity>> value);

    Subscription m_watch;
    bool m_building = false;
    std::optional<AsyncValue<std::optional<ProfileEntity>>> m_first;
};

extern const NotifierProvider<ActiveProfile> activeProfileProvider;

} // namespace zindle
