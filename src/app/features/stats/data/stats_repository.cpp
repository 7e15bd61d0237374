/*
 * Translates the core's statistics stream into the app's own event type, so that listeners depend
 * on neither SingboxStats nor raw stream errors.
 */
#include "features/stats/data/stats_repository.h"

#include "core/async/broadcast_transform.h"
#include "singbox/service/singbox_service.h"
#include "singbox/service/singbox_service_provider.h"

namespace zindle {

// Adapts nothing until called: each call asks the service for its stream and wraps that one.
Broadcast<StatsEvent> StatsRepositoryImpl::watchStats()
{
    // The two connection counters of the core are not part of the app's figures.
    return transformBroadcast<StatsEvent>(
        m_singbox->watchStats(),
        [](const Broadcast<StatsEvent>& out, const SingboxStats& s) {
            out.add(StatsEntity{.uplink = s.uplink,
                                .downlink = s.downlink,
                                .uplinkTotal = s.uplinkTotal,
                                .downlinkTotal = s.downlinkTotal});
        },
        [](const Broadcast<StatsEvent>& out, const ErrorInfo& e) {
            // Added as an ordinary event, not as a stream error, so listeners must check the
            // expected before using it.
            out.add(std::unexpected(StatsFailure::unexpected(e)));
        });
}

const Provider<std::shared_ptr<StatsRepository>> statsRepositoryProvider{
    "statsRepositoryProvider", [](Ref& ref) -> std::shared_ptr<StatsRepository> {
        // Watched, not read, so a changed service yields a repository that holds the new one.
        return std::make_shared<StatsRepositoryImpl>(ref.watch(singboxServiceProvider));
    }};

} // namespace zindle
