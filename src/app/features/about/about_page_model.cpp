/*
 * Mirrors provider state into the page's properties and turns taps into coroutines.
 * checkForUpdate() hands nothing back itself: the outcome arrives as a new state of the update
 * notifier, and react() answers it with a toast or the new-version dialog. The two remote links
 * share openLink(), which receives the fetch as a task and asks the page for a snack bar when no
 * link comes back.
 */
#include "features/about/about_page_model.h"

#include "core/app_info/app_info.h"
#include "core/directories/app_directories.h"
#include "core/http_client/remote_config.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/utils/uri_utils.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"

namespace zindle {

AboutPageModel::AboutPageModel(QObject* parent)
    : ViewModel(parent)
{
    bindAll();
}

AboutPageModel::AboutPageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    bindAll();
}

void AboutPageModel::bindAll()
{
    bind(m_presentVersion, appInfoProvider, &AboutPageModel::presentVersionChanged,
         [](const AppInfoEntity& info) { return info.presentVersion(); });
    bind(m_checking, appUpdateNotifierProvider, &AboutPageModel::checkingChanged,
         [](const AppUpdateState& state) { return state.kind == AppUpdateState::Kind::checking; });
    listen(appUpdateNotifierProvider, [this](const AppUpdateState& state) { react(state); });
}

void AboutPageModel::react(const AppUpdateState& state)
{
    const auto notifications = container().read(inAppNotificationControllerProvider);
    switch (state.kind) {
    case AppUpdateState::Kind::notAvailable:
        notifications->showSuccessToast(textByKey(QStringLiteral("appUpdate.notAvailableMsg")));
        break;
    case AppUpdateState::Kind::available:
        // A state of this kind must carry versionInfo, and one of kind error must carry error,
        // since both are dereferenced directly.
        run(container().read(newVersionDialogShowProvider)(m_presentVersion, *state.versionInfo));
        break;
    case AppUpdateState::Kind::error:
        notifications->showErrorToast(ErrorPresenter::presentShortError(*state.error));
        break;
    // Neither kind is an outcome; a running check shows through the checking property instead.
    case AppUpdateState::Kind::initial:
    case AppUpdateState::Kind::checking:
        break;
    }
}

QCoro::Task<> AboutPageModel::checkForUpdate()
{
    co_await container().notifier(appUpdateNotifierProvider).check(true);
}

QCoro::Task<> AboutPageModel::openWorkingDirectory()
{
    const Directories dirs = container().read(appDirectoriesProvider);
    QStringList appFolders;
    appFolders << dirs.baseDir << dirs.workingDir;
    co_await UriUtils::tryLaunch(QUrl::fromLocalFile(dirs.workingDir), std::move(appFolders));
}

QCoro::Task<> AboutPageModel::openTelegramChannel()
{
    co_await openLink(RemoteConfig::getTelegramUrl(), QStringLiteral("about.telegramChannelNotAvailable"));
}

QCoro::Task<> AboutPageModel::openOfficialWebsite()
{
    co_await openLink(RemoteConfig::getOfficialWebsiteUrl(),
                      QStringLiteral("about.officialWebsiteNotAvailable"));
}

// Both parameters are taken by value so that they live in the coroutine frame across the wait.
QCoro::Task<> AboutPageModel::openLink(QCoro::Task<QString> fetch, QString notAvailableKey)
{
    // Taken before the first suspension: the model can be destroyed while the fetch runs, and
    // emitting the signal afterwards would then touch a dead object.
    const LifetimeToken alive = lifetime();
    const QString link = co_await std::move(fetch);
    if (!alive)
        co_return;
    if (link.isEmpty()) {
        Q_EMIT snackRequested(textByKey(notAvailableKey), int(snackDuration.count()));
        co_return;
    }
    // Links of the remote document never open local files.
    co_await UriUtils::tryLaunch(QUrl(link));
}

} // namespace zindle
