/*
 * Chooses between the build's settings, made once on the first call to current(), and a stored
 * replacement, which wins while present.
 */
#include "core/http_client/remote_config_settings.h"

namespace zindle {

namespace {
std::optional<RemoteConfigSettings>& replacement()
{
    static std::optional<RemoteConfigSettings> settings;
    return settings;
}
} // namespace

const RemoteConfigSettings& RemoteConfigSettings::current()
{
    static const RemoteConfigSettings built = fromBuild();
    const auto& replaced = replacement();
    // May refer into the replacement, so don't keep the reference across replace().
    return replaced ? *replaced : built;
}

void RemoteConfigSettings::replace(std::optional<RemoteConfigSettings> settings)
{
    replacement() = std::move(settings);
}

} // namespace zindle
