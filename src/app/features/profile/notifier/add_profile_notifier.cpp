/*
 * Adds a profile from raw user input, which is either a subscription link or configuration
 * content, and reports the outcome to both the caller and the user. An add sets the loading state,
 * waits for the active profile, stores the new one through the repository, then publishes the
 * final state and shows a toast or dialog. Failures inside the add meet in one catch block. If the
 * notifier is disposed meanwhile, the outcome is still returned but nothing is published or shown.
 */
#include "features/profile/notifier/add_profile_notifier.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/logger/url_for_log.h"
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/general_preferences.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/active_profile_notifier.h"
#include "utils/link_parsers.h"

namespace zindle {

namespace {

QString addBoolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Rethrowing is how the type of the stored exception is recovered; an exception other than
// ProfileFailure gives false.
bool isInvalidUrl(const ErrorInfo& error)
{
    try {
        error.rethrow();
    } catch (const ProfileFailure& failure) {
        return failure.is<ProfileInvalidUrlFailure>();
    } catch (...) {
        // Not logged: any other failure is no invalid URL, and the caller reports it.
    }
    return false;
}

// Analytics must never change the outcome of an add.
QCoro::Task<> logImported(QString configType)
{
    try {
        co_await AnalyticsService::instance().logConfigImported(configType);
    } catch (...) {
        Logger::get(QStringLiteral("AddProfileNotifier"))
            .debug(QStringLiteral("config import not sent to analytics"), ErrorInfo::current());
    }
}

} // namespace

const Provider<std::shared_ptr<QRandomGenerator>> addProfileRandomProvider{
    "addProfileRandomProvider",
    [](Ref&) { return std::make_shared<QRandomGenerator>(QRandomGenerator::securelySeeded()); }};

AddProfile::State AddProfile::build(Ref& ref)
{
    ref.onDispose([this] {
        logger().debug(QStringLiteral("disposing"));
        if (m_cancelToken)
            m_cancelToken->cancel();
    });
    // nullopt means nothing has been added yet; a successful add stores a monostate instead, and
    // react shows its toast only for that.
    return State::data(std::nullopt);
}

QCoro::Task<AddProfileOutcome> AddProfile::add(QString rawInput)
{
    // A second add during a running one is turned away without touching the state.
    if (state().isLoading())
        co_return AddProfileOutcome::dropped();
    Logger& log = logger();
    // Set before the first co_await, so a call made while this one is suspended sees the loading
    // state and is dropped.
    setState(State::loading());
    // Alive while this build is current: the add sheet's Cancel and the provider's disposal end it.
    const LifetimeToken current = ref().lifetime();
    AddProfileOutcome outcome = AddProfileOutcome::done();
    try {
        ProviderContainer& container = ref().container();
        // A repository that is not ready makes requireValue throw, which ends in the catch block
        // below like other failures.
        const std::shared_ptr<ProfileRepository> repository
            = container.read(profileRepositoryProvider).requireValue();
        const bool markNewProfileActive = container.read(Preferences::markNewProfileActive);
        const std::shared_ptr<QRandomGenerator> random = container.read(addProfileRandomProvider);
        const std::optional<ProfileLink> link = LinkParser::parse(rawInput);
        std::optional<CancelToken> cancelToken;
        // Only a link add hands a token to the repository; disposal calls cancel on the one kept
        // in m_cancelToken.
        if (link) {
            cancelToken = CancelToken();
            m_cancelToken = cancelToken;
        }

        QCoro::Task<std::optional<ProfileEntity>> activeProfile = container.future(activeProfileProvider);
        const std::optional<ProfileEntity> active = co_await std::move(activeProfile);
        // With no active profile the new one becomes active whatever the preference says.
        const bool markAsActive = !active || markNewProfileActive;

        ProfileResult result;
        if (!link) {
            const ParsedContent parsed = LinkParser::protocol(rawInput);
            log.debug(QStringLiteral("adding profile, content"));
            QString name = parsed.name;
            std::optional<ProfileEntity> earlierWarp;
            if (name == warpProfileName) {
                // Looked up before the new profile is stored, because afterwards the name alone
                // could not tell the two apart.
                std::optional<ProfileEntity> earlier = co_await repository->getByName(name);
                earlierWarp = std::move(earlier);
            }
            // The WARP profile keeps its plain name: the earlier one goes once the new one is stored.
            while (!earlierWarp) {
                const std::optional<ProfileEntity> clash = co_await repository->getByName(name);
                if (!clash)
                    break;
                // Digits from 0 to 8 pile up until the name is free: if "Home" is taken it may
                // become "Home4", and if that is taken too, "Home47". An earlier WARP profile
                // skips this loop entirely.
                name += QString::number(random->bounded(9));
            }
            const DeferredProfileResult adding = repository->addByContent(parsed.content, markAsActive, name);
            result = co_await adding.run();
            // If storing fails, the earlier profile stays. Otherwise the result of the deletion
            // replaces that of the add and decides the outcome.
            if (result && earlierWarp) {
                const DeferredProfileResult deleting = repository->deleteById(earlierWarp->id());
                result = co_await deleting.run();
            }
        } else {
            log.debug(QStringLiteral("adding profile, url: [%1]").arg(urlForLog(link->url)));
            QString url = link->url;
            // A stored URL carries the flag already; adding it again must find that row.
            const QString query = url.contains(u'?') ? url.mid(url.indexOf(u'?') + 1) : QString();
            // Whole parameters are compared, so "flag=metal" does not count as the flag. A URL
            // ending in "?x=1" becomes "?x=1&flag=meta", and one without a query gets
            // "?flag=meta".
            if (!query.split(u'&').contains(QStringLiteral("flag=meta")))
                url += url.contains(u'?') ? QStringLiteral("&flag=meta") : QStringLiteral("?flag=meta");
            const DeferredProfileResult adding = repository->addByUrl(url, markAsActive, cancelToken);
            result = co_await adding.run();
        }
        if (!result) {
            log.warning(QStringLiteral("failed to add profile"), result.error().toString());
            // Thrown so that a failed result takes the same path as an exception from an earlier
            // step.
            throw result.error();
        }
        log.info(QStringLiteral("successfully added profile, mark as active? [%1]")
                     .arg(addBoolText(markAsActive)));
        // Awaited, so the state stays loading until this has finished; its own failures are caught
        // inside.
        co_await logImported(link ? QStringLiteral("url") : QStringLiteral("content"));
    } catch (...) {
        outcome = AddProfileOutcome::failed(ErrorInfo::current());
    }

    // Checked after the last co_await, since the notifier may have been disposed during any of
    // them and the state must then be left alone.
    if (!current) {
        log.debug(QStringLiteral("add ended after the notifier was disposed, nothing shown"));
        co_return outcome;
    }
    const State next = outcome.error ? State::error(*outcome.error) : State::data(std::monostate{});
    setState(next);
    react(next);
    co_return outcome;
}

void AddProfile::react(const State& state)
{
    const std::shared_ptr<InAppNotificationController> notifications
        = ref().read(inAppNotificationControllerProvider);
    if (const auto* value = state.valueOrNull(); value && value->has_value()) {
        notifications->showSuccessToast(textByKey(QStringLiteral("profile.save.successMsg")));
    } else if (const ErrorInfo* error = state.errorOrNull()) {
        // An invalid URL gets a brief toast, other errors a dialog. The dialog's task is detached,
        // so add returns without waiting for it.
        if (isInvalidUrl(*error))
            notifications->showErrorToast(textByKey(QStringLiteral("failure.profiles.invalidUrl")));
        else
            detached(notifications->showErrorDialog(
                ErrorPresenter::presentError(*error, textByKey(QStringLiteral("profile.add.failureMsg")))));
    }
}

const NotifierProvider<AddProfile> addProfileProvider{"addProfileProvider",
                                                      AutoDispose{milliseconds(60'000)}};

} // namespace zindle
