#pragma once

#include "core/async/broadcast.h"
#include "core/providers/provider_container.h"
#include "features/stats/model/stats_entity.h"
#include "features/stats/model/stats_failure.h"

#include <expected>
#include <memory>

namespace zindle {

class SingboxService;

using StatsEvent = std::expected<StatsEntity, StatsFailure>;

class StatsRepository
{
public:
    virtual ~StatsRepository() = default;
    // The core's figures; each error on its stream arrives as one failure and the stream goes on. Throws
    // when the core's stream cannot be started.
    virtual Broadcast<StatsEvent> watchStats() = 0;
};

class StatsRepositoryImpl final : public StatsRepository
{
public:
    explicit StatsRepositoryImpl(std::shared_ptr<SingboxService> singbox)
        : m_singbox(std::move(singbox))
    { }
    Broadcast<StatsEvent> watchStats() override;

private:
    std::shared_ptr<SingboxService> m_singbox;
};

extern const Provider<std::shared_ptr<StatsRepository>> statsRepositoryProvider;

} // namespace zindle
