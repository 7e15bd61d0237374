#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "singbox/model/singbox_config_option.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// Import, export and reset of the options. Carrying changed options to a running core is the connection's
// own work (OptionsChangeNotifier); this notifier knows nothing of the connection. Its state is always false.
class ConfigOptionNotifier
    : public AsyncNotifier<bool>
    , public AppLogger
{
public:
    QCoro::Task<bool> buildAsync(Ref ref) override;

    // Puts the options document on the clipboard, without the WARP account values unless excludePrivate is
    // false. True when done. Never throws.
    QCoro::Task<bool> exportJsonToClipboard(bool excludePrivate = true);
    // Applies an options document from the clipboard, path by path. True when the clipboard held JSON.
    // Never throws.
    QCoro::Task<bool> importFromClipboard();
    // Resets every mapped entry to its default, then rebuilds.
    QCoro::Task<> resetOption();

private:
    ProviderContainer* m_container = nullptr;
};

extern const NotifierProvider<ConfigOptionNotifier> configOptionNotifierProvider;

} // namespace zindle
