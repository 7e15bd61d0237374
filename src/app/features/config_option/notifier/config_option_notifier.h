#pragma once

#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "singbox/model/singbox_config_option.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// Import, export and reset of the options, and the watch that tells whether the options differ from the ones
// the running core was given (true: a reconnect would change something).
class ConfigOptionNotifier
    : public AsyncNotifier<bool>
    , public AppLogger
{
public:
    // Changes closer together than this are judged together, once the window has passed.
    static constexpr milliseconds changeWindow{100};

    QCoro::Task<bool> buildAsync(Ref ref) override;

    // Puts the options document on the clipboard, without the WARP account values unless excludePrivate is
    // false. True when done. Never throws.
    QCoro::Task<bool> exportJsonToClipboard(bool excludePrivate = true);
    // Applies an options document from the clipboard, path by path. True when the clipboard held JSON.
    // Never throws.
    QCoro::Task<bool> importFromClipboard();
    // Resets every mapped entry to its default, then rebuilds.
    QCoro::Task<> resetOption();

    // When the watch last judged a change (kept across rebuilds).
    std::optional<Clock::time_point> lastHandledChange;

private:
    struct Watch;
    void deliver(const std::shared_ptr<Watch>& watch, const SingboxConfigOption& next);
    void judge(Watch& watch);

    ProviderContainer* m_container = nullptr;
};

extern const NotifierProvider<ConfigOptionNotifier> configOptionNotifierProvider;

} // namespace zindle
