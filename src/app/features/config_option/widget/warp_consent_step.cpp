/*
 * Stores the WARP switch's new value behind a consent gate: the dialog is awaited only while no
 * consent is on record.
 */
#include "features/config_option/widget/warp_consent_step.h"

#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/warp_option_notifier.h"

namespace zindle {

QCoro::Task<> warpConsentStep(ProviderContainer& container, bool value, AskWarpConsent ask)
{
    if (!container.read(warpOptionNotifierProvider).consentGiven) {
        const std::optional<bool> agreed = co_await ask();
        // An empty optional also differs from true, so a dismissed dialog leaves here like a
        // decline.
        if (agreed != true)
            co_return;
        co_await container.notifier(warpOptionNotifierProvider).agree();
    }
    co_await container.notifier(ConfigOptions::enableWarp).update(value);
}

} // namespace zindle
