#include "features/connection/notifier/options_change_notifier.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "features/config_option/data/config_options.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/service_running.h"
#include "features/profile/notifier/active_profile_notifier.h"

namespace zindle {

struct OptionsChangeNotifier::Watch
{
    LifetimeToken build; // the build this watch belongs to
    bool running = false;
    std::optional<SingboxConfigOption> previous;
    std::optional<SingboxConfigOption> latest;
    bool subscribing = false;
    TimerHandle pending;
};

namespace {

// Free: the notifier may be rebuilt by the time the active profile arrives; the container outlives it.
QCoro::Task<> reconnectWithActiveProfile(ProviderContainer* container, Logger* logger)
{
    try {
        const std::optional<ProfileEntity> profile = co_await container->future(activeProfileProvider);
        co_await container->notifier(connectionNotifierProvider).reconnect(profile);
    } catch (...) {
        logger->warning(QStringLiteral("error reconnecting for changed options"),
                        errorText(std::current_exception()));
    }
}

} // namespace

const NotifierProvider<OptionsChangeNotifier> optionsChangeNotifierProvider{"optionsChangeNotifierProvider"};

QCoro::Task<bool> OptionsChangeNotifier::buildAsync(Ref ref)
{
    m_container = &ref.container();
    const AsyncValue<bool> runningNow = ref.watch(serviceRunningProvider);
    bool running = false;
    if (const bool* v = runningNow.valueOrNull()) {
        running = *v;
    } else if (runningNow.isLoading()) {
        try {
            running = co_await ref.future(serviceRunningProvider);
        } catch (...) {
            // The connection's failure is its own notifier's to report; without a status nothing runs.
            running = false;
        }
    }
    if (!ref.mounted())
        co_return false;

    auto watch = std::make_shared<Watch>();
    watch->build = ref.lifetime();
    watch->running = running;
    ref.onDispose([watch] { watch->pending.cancel(); });

    watch->subscribing = true;
    ref.listen(
        ConfigOptions::singboxConfigOptions,
        [this, watch](const SingboxConfigOption& next) { deliver(watch, next); }, true);
    watch->subscribing = false;
    co_return false;
}

void OptionsChangeNotifier::deliver(const std::shared_ptr<Watch>& watch, const SingboxConfigOption& next)
{
    if (!watch->build)
        return;
    const std::optional<SingboxConfigOption> previous = std::exchange(watch->previous, next);
    watch->latest = next;
    if (!watch->running || (previous && *previous == next))
        return;

    TimerSource& timers = TimerSource::instance();
    const Clock::time_point now = timers.now();
    if (lastHandledChange && now - *lastHandledChange <= changeWindow) {
        // Inside the window: judge the latest record once the window has passed, so the last change of a
        // burst is never lost.
        if (!watch->pending.active()) {
            const auto remaining
                = std::chrono::duration_cast<milliseconds>(*lastHandledChange + changeWindow - now);
            // The timer belongs to the watch: it never fires once the watch is gone, and the watch's build
            // token tells whether this notifier still owns it.
            Watch* w = watch.get();
            watch->pending = timers.singleShot(remaining + milliseconds(1), [this, w] {
                if (!w->build)
                    return;
                w->pending.release();
                judge(*w);
            });
        }
        return;
    }
    judge(*watch);
}

void OptionsChangeNotifier::judge(Watch& watch)
{
    watch.pending.cancel();
    lastHandledChange = TimerSource::instance().now();
    // The delivery made while subscribing counts as handled, but the build's own result (false) stands.
    if (watch.subscribing || !watch.latest)
        return;
    const std::optional<SingboxConfigOption> applied
        = m_container->read(connectionRepositoryProvider)->lastAppliedOptions();
    const bool differs = applied && *watch.latest != *applied;
    setState(AsyncValue<bool>::data(differs));
    if (differs)
        detached(reconnectWithActiveProfile(m_container, &logger()));
}

} // namespace zindle
