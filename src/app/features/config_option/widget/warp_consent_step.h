#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <functional>
#include <optional>

namespace zindle {

// Asks for the WARP consent; true: agreed, false: declined, nothing: dismissed.
using AskWarpConsent = std::function<QCoro::Task<std::optional<bool>>()>;

// The WARP switch's flip to value: without consent, asks first (anything but Agree stops here, storing
// nothing); Agree records the consent and generates the first set. Then value is stored, whatever the
// generation's outcome.
QCoro::Task<> warpConsentStep(ProviderContainer& container, bool value, AskWarpConsent ask);

} // namespace zindle
