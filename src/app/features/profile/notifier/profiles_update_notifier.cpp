/*
 * Keeps remote profiles up to date while the app runs. buildStream creates a periodic runner,
 * started only once the intro is completed, and each of its cycles calls updateProfiles. A cycle
 * goes through the stored profiles one after another, downloads those that are due and publishes a
 * result for each through setState. trigger sets m_forced and asks the runner for a cycle that
 * skips both the minimum gap and the profiles' own intervals. The end time of a cycle is kept in
 * the preferences, so the gap also holds across restarts.
 */
#include "features/profile/notifier/profiles_update_notifier.h"

#include "core/async/first_event.h"
#include "core/async/task_helpers.h"
#include "core/preferences/general_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "features/profile/data/profile_data_providers.h"

namespace zindle {

namespace {

// A cycle that is not forced does nothing while the stored time plus this gap is later than now:
// with 10:00:00 stored, 10:14:59 is too soon and 10:15:00 runs.
constexpr std::chrono::seconds minimumGap{900};

// Takes the pointer by value, so the runner lives in this coroutine's frame until stop has
// finished, even after the notifier has let go of it.
QCoro::Task<> stopRunner(std::shared_ptr<PeriodicTaskRunner> runner)
{
    co_await runner->stop();
}

QCoro::Task<> nothing()
{
    co_return;
}

// An absent, empty or unreadable value means no previous cycle.
std::optional<QDateTime> previousCycle(const PreferencesStore& store)
{
    std::optional<QString> stored;
    try {
        stored = store.getString(ForegroundProfilesUpdateNotifier::lastCheckKey);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!stored || stored->isEmpty())
        return std::nullopt;
    const QDateTime parsed = QDateTime::fromString(*stored, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    return parsed;
}

// Without options a profile is updated only by a forced cycle. Otherwise the elapsed seconds must
// reach the interval: for 3600, a last update 3600 s ago is due and one 3599 s ago is not. A
// lastUpdate in the future gives a negative count.
bool isDue(const RemoteProfileEntity& profile, bool forced, const QDateTime& now)
{
    if (forced)
        return true;
    if (!profile.options)
        return false;
    const qint64 elapsedSeconds = profile.lastUpdate.secsTo(now);
    return elapsedSeconds >= profile.options->updateInterval.count();
}

} // namespace

QString ProfileUpdateResult::toString() const
{
    return QStringLiteral("ProfileUpdateResult(name: %1, success: %2)")
        .arg(name, success ? QStringLiteral("true") : QStringLiteral("false"));
}

Broadcast<std::optional<ProfileUpdateResult>> ForegroundProfilesUpdateNotifier::buildStream(Ref& ref)
{
    // Watched, so completing the intro builds again: the idle runner is disposed of and a new one
    // is started.
    const bool introCompleted = ref.watch(Preferences::introCompleted);
    const LifetimeToken alive = lifetime();
    auto cycles = std::make_shared<int>(0);
    auto runner = std::make_shared<PeriodicTaskRunner>(runnerSettings, [this, alive, cycles] {
        // The runner may still fire after disposal; the token is checked before anything is
        // reached through this.
        if (!alive)
            return nothing();
        logger().debug(QStringLiteral("cycle [%1]").arg((*cycles)++));
        return updateProfiles();
    });
    m_runner = runner;
    ref.onDispose([this, runner] {
        // Cleared only if it is still this build's runner, so that a late disposal cannot drop the
        // runner of a newer build. The dispose callback cannot await, hence the detached stop.
        if (m_runner == runner)
            m_runner.reset();
        detached(stopRunner(runner));
    });
    if (introCompleted) {
        logger().debug(QStringLiteral("intro done, starting"));
        runner->start();
    } else {
        logger().debug(QStringLiteral("intro in process, skipping"));
    }
    // Carries no events itself; the results reach listeners through setState in updateProfiles.
    return Broadcast<std::optional<ProfileUpdateResult>>();
}

QCoro::Task<> ForegroundProfilesUpdateNotifier::trigger()
{
    logger().debug(QStringLiteral("triggering update"));
    // Set before the runner is asked, so the cycle it starts finds the flag. With no runner, it
    // stays set for the next cycle.
    m_forced = true;
    // A local copy keeps the runner alive during the co_await, even if disposal resets m_runner.
    const std::shared_ptr<PeriodicTaskRunner> runner = m_runner;
    if (runner)
        co_await runner->trigger();
}

QCoro::Task<> ForegroundProfilesUpdateNotifier::updateProfiles()
{
    Logger& log = logger();
    const LifetimeToken alive = lifetime();
    // Read and cleared in one step before any suspension: one trigger forces one cycle, and a
    // trigger arriving during this cycle counts for the next.
    const bool forced = std::exchange(m_forced, false);
    ProviderContainer& container = ref().container();
    const std::shared_ptr<PreferencesStore> store = container.read(sharedPreferencesProvider);
    std::exception_ptr failure;
    try {
        const std::optional<QDateTime> previous = previousCycle(*store);
        const QDateTime now = wallClockNow();
        if (!forced && previous && previous->addSecs(minimumGap.count()) > now) {
            log.debug(QStringLiteral("too soon! previous run: [%1]").arg(dateTimeText(*previous)));
        } else {
            log.debug((forced ? QStringLiteral("[FORCED] ") : QString())
                      + QStringLiteral("running, previous run: [%1]")
                            .arg(previous ? dateTimeText(*previous) : QStringLiteral("null")));
            const std::shared_ptr<ProfileRepository> repository
                = container.read(profileRepositoryProvider).requireValue();
            // Takes one snapshot of the list, so the rows changed by the updates below do not
            // disturb the loop.
            const Result<QList<ProfileEntity>, ProfileFailure> all
                = co_await firstEvent(repository->watchAll());
            if (!all) {
                log.error(QStringLiteral("error getting profiles"), all.error().toString());
                throw all.error();
            }
            for (const ProfileEntity& entity : *all) {
                const RemoteProfileEntity* profile = entity.remote();
                if (!profile)
                    continue;
                // The clock is read anew for each profile, as the downloads before it may have
                // taken a while.
                if (!isDue(*profile, forced, wallClockNow())) {
                    log.debug(QStringLiteral("skipping profile [%1] update. last successful update: [%2] - "
                                             "interval: [%3]")
                                  .arg(profile->id, dateTimeText(profile->lastUpdate),
                                       profile->options ? durationText(profile->options->updateInterval)
                                                        : QStringLiteral("null")));
                    continue;
                }
                const DeferredProfileResult updating = repository->updateSubscription(*profile);
                const ProfileResult result = co_await updating.run();
                // Leaves the loop rather than the coroutine, so the end time is still stored while
                // setState is no longer called.
                if (!alive)
                    break;
                // A failed profile is published with success false and the loop goes on, so one
                // bad subscription does not hold up the others.
                if (result) {
                    log.debug(QStringLiteral("profile [%1] updated successfully").arg(profile->id));
                    setState(AsyncValue<std::optional<ProfileUpdateResult>>::data(
                        ProfileUpdateResult{profile->name, true}));
                } else {
                    log.debug(QStringLiteral("error updating profile [%1]").arg(profile->id),
                              result.error().toString());
                    setState(AsyncValue<std::optional<ProfileUpdateResult>>::data(
                        ProfileUpdateResult{profile->name, false}));
                }
            }
        }
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch block. The end time is
        // stored first and the error rethrown after it, so a failing cycle also starts the gap.
        failure = std::current_exception();
    }
    const QString ended = wallClockNow().toString(Qt::ISODateWithMs);
    co_await store->setString(lastCheckKey, ended);
    if (failure)
        std::rethrow_exception(failure);
}

const NotifierProvider<ForegroundProfilesUpdateNotifier> foregroundProfilesUpdateNotifierProvider{
    "foregroundProfilesUpdateNotifierProvider"};

} // namespace zindle
