/*
 * Builds the stream of traffic figures from whether the service is running. Watching
 * serviceRunningProvider makes a change there run build again, and the repository's stream is
 * opened just in the running case. Exceptions thrown while building are logged and turned into
 * zeros instead of reaching the provider.
 */
#include "features/stats/notifier/stats_notifier.h"

#include "core/async/broadcast_transform.h"
#include "core/logger/logger.h"
#include "core/utils/ref_life_cycle.h"
#include "features/connection/notifier/service_running.h"
#include "features/stats/data/stats_repository.h"

#include <chrono>

namespace zindle {

namespace {

Logger& statsLog()
{
    return Logger::get(QStringLiteral("StatsNotifier"));
}

Broadcast<StatsEntity> zerosOnce()
{
    // The replayed value lets a listener that arrives after build has returned still get the
    // zeros.
    return Broadcast<StatsEntity>(Replay::Latest, StatsEntity::empty());
}

} // namespace

Broadcast<StatsEntity> StatsNotifier::build(Ref& ref)
{
    try {
        const AsyncValue<bool> running = ref.watch(serviceRunningProvider);
        if (const ErrorInfo* e = running.errorOrNull()) {
            statsLog().error(QStringLiteral("StatsNotifier.build() 异常"), *e);
            return zerosOnce();
        }
        const bool* connected = running.valueOrNull();
        if (!connected)
            return Broadcast<StatsEntity>(); // pending: nothing yet
        if (!*connected) {
            statsLog().debug(QStringLiteral("服务未运行，返回空统计数据"));
            return zerosOnce();
        }
        statsLog().debug(QStringLiteral("服务正在运行，开始监听统计信息"));
        // The repository is read, not watched, so it does not cause a rebuild by itself.
        return transformBroadcast<StatsEntity>(
            ref.read(statsRepositoryProvider)->watchStats(),
            [](const Broadcast<StatsEntity>& out, const StatsEvent& event) {
                // A failure replaces the last figures with zeros, so old rates do not stay on
                // show.
                out.add(event ? *event : StatsEntity::empty());
            },
            [](const Broadcast<StatsEntity>&, const ErrorInfo& e) {
                // Logged only: nothing is added to out, so listeners keep the figures they had.
                statsLog().warning(QStringLiteral("获取统计信息时出错"), e);
            });
    } catch (...) {
        const ErrorInfo e = ErrorInfo::current();
        statsLog().error(QStringLiteral("StatsNotifier.build() 异常"), e);
        return zerosOnce();
    }
}

const StreamProvider<StatsEntity> statsNotifierProvider{"statsNotifierProvider", &StatsNotifier::build,
                                                        RefLifeCycle::disposeDelay(std::chrono::seconds(10))};

} // namespace zindle
