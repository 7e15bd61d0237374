#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/stream_notifier.h"
#include "features/profile/model/profile_entity.h"

#include <optional>

namespace zindle {

// The one profile marked active in the store, or nothing. Rebuilt whenever the repository provider changes;
// an error while the repository is not ready or reports a failure (the failure itself is the error).
// Its state may be replaced from outside (the panel's import sets the profile it imported); the store's next
// change replaces it again.
class ActiveProfile
    : public StreamNotifier<std::optional<ProfileEntity>>
    , public AppLogger
{
public:
    Broadcast<std::optional<ProfileEntity>> buildStream(Ref& ref) override;
};

// Kept for the life of the process.
extern const NotifierProvider<ActiveProfile> activeProfileProvider;

} // namespace zindle
