/*
 * Feeds the profile list and runs the operations on its entries. The sort notifier holds the
 * chosen order; the list notifier watches it, so a changed order rebuilds the repository stream.
 * Deleting, activating and exporting fetch the repository through repositoryOf, await a deferred
 * operation, log a failure and hand it back as a Result. None of them edits the list: changes
 * arrive through the watched stream.
 */
#include "features/profile/notifier/profiles_overview_notifier.h"

#include "core/analytics/analytics_service.h"
#include "core/async/broadcast_transform.h"
#include "core/haptic/haptic_service.h"
#include "core/utils/text_clipboard.h"
#include "features/profile/data/profile_data_providers.h"

namespace zindle {

namespace {

QString overviewBoolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Analytics must never stop an export that succeeded.
QCoro::Task<> logExported()
{
    try {
        co_await AnalyticsService::instance().logConfigExported();
    } catch (...) {
        // A free function has no logger() of its own, so the logger is looked up by the notifier's
        // name.
        Logger::get(QStringLiteral("ProfilesOverviewNotifier"))
            .debug(QStringLiteral("config export not sent to analytics"), ErrorInfo::current());
    }
}

// The repository, or an unexpected failure while it is not ready: the operations fail, never throw.
Result<std::shared_ptr<ProfileRepository>, ProfileFailure> repositoryOf(Ref& ref)
{
    try {
        return ref.read(profileRepositoryProvider).requireValue();
    } catch (...) {
        return std::unexpected(ProfileFailure::unexpected(ErrorInfo::current()));
    }
}

} // namespace

QString ProfilesSortSelection::toString() const
{
    return QStringLiteral("ProfilesSortSelection(by: %1, mode: %2)").arg(textForm(by), textForm(mode));
}

ProfilesSortSelection ProfilesOverviewSortNotifier::build(Ref&)
{
    return {ProfilesSort::lastUpdate, SortMode::descending};
}

// Changes only the criterion; the direction chosen before carries over.
void ProfilesOverviewSortNotifier::changeSort(ProfilesSort by)
{
    setState({by, state().mode});
}

void ProfilesOverviewSortNotifier::toggleMode()
{
    const ProfilesSortSelection now = state();
    setState({now.by, now.mode == SortMode::ascending ? SortMode::descending : SortMode::ascending});
}

Broadcast<QList<ProfileEntity>> ProfilesOverviewNotifier::buildStream(Ref& ref)
{
    // Watched, so a new selection runs buildStream again with the new order. The repository below
    // is only read, and requireValue is not caught here as it is in repositoryOf, so it has to be
    // ready by now.
    const ProfilesSortSelection sort = ref.watch(profilesOverviewSortNotifierProvider);
    const std::shared_ptr<ProfileRepository> repository = ref.read(profileRepositoryProvider).requireValue();
    using Item = Result<QList<ProfileEntity>, ProfileFailure>;
    // Unpacks the repository's results: a list passes on as data, a failure becomes an error
    // event, and errors of the source stream are forwarded as they are.
    return transformBroadcast<QList<ProfileEntity>>(
        repository->watchAll(sort.by, sort.mode),
        [](const Broadcast<QList<ProfileEntity>>& out, const Item& item) {
            if (item)
                out.add(*item);
            else
                out.addError(ErrorInfo{std::make_exception_ptr(item.error()), std::nullopt});
        },
        [](const Broadcast<QList<ProfileEntity>>& out, const ErrorInfo& e) { out.addError(e); });
}

QCoro::Task<Result<void, ProfileFailure>> ProfilesOverviewNotifier::deleteProfile(ProfileEntity profile)
{
    // Taken before the first suspension, so the log lines after the co_await do not go through the
    // notifier.
    Logger& log = logger();
    log.debug(QStringLiteral("deleting profile: ") + profile.name());
    const auto repository = repositoryOf(ref());
    if (!repository) {
        log.warning(QStringLiteral("failed to delete profile"), repository.error().toString());
        co_return std::unexpected(repository.error());
    }
    const DeferredProfileResult deleting = (*repository)->deleteById(profile.id());
    Result<void, ProfileFailure> result = co_await deleting.run();
    if (!result) {
        log.warning(QStringLiteral("failed to delete profile"), result.error().toString());
        co_return result;
    }
    // Reads the flag from the caller's copy of the profile, since the row is gone by now.
    log.info(QStringLiteral("successfully deleted profile, was active? [%1]")
                 .arg(overviewBoolText(profile.active())));
    co_return result;
}

QCoro::Task<Result<void, ProfileFailure>> ProfilesOverviewNotifier::selectActiveProfile(QString id)
{
    Logger& log = logger();
    log.debug(QStringLiteral("changing active profile to: [%1]").arg(id));
    ProviderContainer& container = ref().container();
    // Looked up before the haptic call suspends, because ref() belongs to a notifier that may be
    // disposed meanwhile. A missing repository is reported only after the feedback, so the tap is
    // felt either way.
    const auto repository = repositoryOf(ref());
    co_await container.notifier(hapticServiceProvider).lightImpact();
    if (!repository) {
        log.warning(QStringLiteral("failed to set [%1] as active profile").arg(id),
                    repository.error().toString());
        co_return std::unexpected(repository.error());
    }
    const DeferredProfileResult selecting = (*repository)->setAsActive(id);
    Result<void, ProfileFailure> result = co_await selecting.run();
    if (!result)
        log.warning(QStringLiteral("failed to set [%1] as active profile").arg(id),
                    result.error().toString());
    co_return result;
}

QCoro::Task<Result<void, ProfileFailure>>
ProfilesOverviewNotifier::exportConfigToClipboard(ProfileEntity profile)
{
    Logger& log = logger();
    const auto repository = repositoryOf(ref());
    if (!repository) {
        log.warning(QStringLiteral("error generating config"), repository.error().toString());
        co_return std::unexpected(repository.error());
    }
    // Resolved before generateConfig suspends, so the copy still works if the page closes while
    // the configuration is being generated.
    const std::shared_ptr<TextClipboard> clipboard = ref().read(textClipboardProvider);
    const DeferredResult<QString, ProfileFailure> generating = (*repository)->generateConfig(profile.id());
    const Result<QString, ProfileFailure> config = co_await generating.run();
    if (!config) {
        log.warning(QStringLiteral("error generating config"), config.error().toString());
        co_return std::unexpected(config.error());
    }
    // Reached only with a complete configuration. An exception from the clipboard becomes a
    // failure, so the caller gets a Result here too.
    try {
        clipboard->setText(*config);
    } catch (...) {
        const ProfileFailure failure = ProfileFailure::unexpected(ErrorInfo::current());
        log.warning(QStringLiteral("error copying config"), failure.toString());
        co_return std::unexpected(failure);
    }
    // The export has already succeeded here. Completion waits for the analytics call, but
    // logExported swallows its errors, so they cannot change the result.
    co_await logExported();
    co_return Result<void, ProfileFailure>();
}

// The list notifier watches this one and so keeps it alive. Once both are disposed the selection
// is lost, and the next build starts from the defaults again.
const NotifierProvider<ProfilesOverviewSortNotifier> profilesOverviewSortNotifierProvider{
    "profilesOverviewSortNotifierProvider", AutoDispose{}};
const NotifierProvider<ProfilesOverviewNotifier> profilesOverviewNotifierProvider{
    "profilesOverviewNotifierProvider", AutoDispose{}};

} // namespace zindle
