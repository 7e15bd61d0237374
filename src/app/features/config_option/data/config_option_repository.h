#pragma once

#include "core/model/deferred_result.h"
#include "core/providers/provider_container.h"
#include "features/config_option/model/config_option_failure.h"
#include "singbox/model/singbox_config_option.h"

#include <functional>
#include <memory>

namespace zindle {

// Gives the connection and profile code the options record of the moment.
class ConfigOptionRepository
{
public:
    explicit ConfigOptionRepository(std::function<SingboxConfigOption()> optionsReader)
        : optionsReader(std::move(optionsReader))
    { }

    // The current record; throws whatever obtaining it throws.
    std::function<SingboxConfigOption()> optionsReader;

    // The current record, or ConfigOptionUnexpectedFailure with the error that was raised. Never throws.
    [[nodiscard]] DeferredResult<SingboxConfigOption, ConfigOptionFailure> getFullSingboxConfigOption() const;
};

// Needs the loaded preferences store when created.
extern const Provider<std::shared_ptr<ConfigOptionRepository>> configOptionRepositoryProvider;

} // namespace zindle
