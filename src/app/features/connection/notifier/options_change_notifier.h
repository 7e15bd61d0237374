#pragma once

#include "core/async/timer_source.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "singbox/model/singbox_config_option.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// Carries option changes to the running core, the way profile changes already reach it: while connected it
// watches the options, judges a burst of changes once (the last one counts) against the options the core
// was last given, and reconnects with the active profile when they differ. Its state is true from the
// moment such a reconnect starts (what the "reconnecting" notice shows) until the next judgement; every
// build starts from false.
class OptionsChangeNotifier
    : public AsyncNotifier<bool>
    , public AppLogger
{
public:
    // Changes closer together than this are judged together, once the window has passed.
    static constexpr milliseconds changeWindow{100};

    QCoro::Task<bool> buildAsync(Ref ref) override;

    // When the watch last judged a change (kept across rebuilds).
    std::optional<Clock::time_point> lastHandledChange;

private:
    struct Watch;
    void deliver(const std::shared_ptr<Watch>& watch, const SingboxConfigOption& next);
    void judge(Watch& watch);

    ProviderContainer* m_container = nullptr;
};

extern const NotifierProvider<OptionsChangeNotifier> optionsChangeNotifierProvider;

} // namespace zindle
