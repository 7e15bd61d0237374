#pragma once

#include "core/async/async_value.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/profile/model/profile_entity.h"

#include <optional>

namespace zindle {

// The one active profile, or none, as the profile repository's stream gives it. Loading until the
// repository is ready and has answered; a failure of the stream is the state's error.
class ActiveProfile
    : public Notifier<AsyncValue<std::optional<ProfileEntity>>>
    , public AppLogger
{
public:
    using ResultType = std::optional<ProfileEntity>;

    AsyncValue<std::optional<ProfileEntity>> build(Ref& ref) override;

private:
    void deliver(AsyncValue<std::optional<ProfileEntity>> value);

    bool m_building = false;
    std::optional<AsyncValue<std::optional<ProfileEntity>>> m_delivered;
};

extern const NotifierProvider<ActiveProfile> activeProfileProvider;

} // namespace zindle
