#pragma once

#include "core/providers/provider_container.h"
#include "singbox/model/singbox_config_option.h"

#include <memory>
#include <optional>

namespace zindle {

// The connection to the proxy core. For now it only remembers which options were last handed to the core.
class ConnectionRepository
{
public:
    virtual ~ConnectionRepository() = default;
    // Records options as the ones the core runs with (on every connect and reconnect).
    virtual void applyConfigOption(SingboxConfigOption options) = 0;
};

class ConnectionRepositoryImpl final : public ConnectionRepository
{
public:
    void applyConfigOption(SingboxConfigOption options) override
    {
        lastAppliedConfigOption = std::move(options);
    }

    // The record most recently handed to applyConfigOption; nothing before the first push of the run.
    std::optional<SingboxConfigOption> lastAppliedConfigOption;
};

extern const Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider;

} // namespace zindle
