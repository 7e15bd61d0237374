/*
 * Mirrors two providers into properties that QML can bind to, and shows toasts for profile
 * updates. Both view models follow one pattern: setUp subscribes, the listener reduces the
 * provider's state to plain values, compares them with the cached ones and emits one shared signal
 * when something differs. User actions go the other way, straight to a notifier, and nothing is
 * written to the cached members here. The new state returns through the listener, so the provider
 * stays the only source of truth.
 */
#include "features/profile/overview/profiles_overview_model.h"

#include "core/async/task_helpers.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "features/profile/notifier/profiles_overview_notifier.h"
#include "features/profile/notifier/profiles_update_notifier.h"

namespace zindle {

namespace {

// These keys are the contract with QML: the rows carry them, the current selection is published as
// one, and tapRow compares against them.
QString sortKey(ProfilesSort sort)
{
    return sort == ProfilesSort::lastUpdate ? QStringLiteral("lastUpdate") : QStringLiteral("name");
}

} // namespace

ProfilesOverviewModel::ProfilesOverviewModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

ProfilesOverviewModel::ProfilesOverviewModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void ProfilesOverviewModel::setUp()
{
    // Without a container there is nothing to listen to, so the properties keep their initial
    // values and loading stays true.
    if (!hasContainer())
        return;
    listen(
        profilesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProfileEntity>>& list) {
            // The ids keep the provider's order. A state without a value leaves the list empty,
            // which removes the tiles.
            QStringList ids;
            if (const auto* profiles = list.valueOrNull())
                for (const auto& profile : *profiles)
                    ids << profile.id();
            const ErrorInfo* error = list.errorOrNull();
            const QString errorText = error ? ErrorPresenter::presentShortError(*error) : QString();
            // A reload keeps the tiles on screen.
            const bool loading = list.isLoading() && !list.valueOrNull();
            // Only ids are compared, so a profile whose other fields change emits nothing here. A
            // new order does count as a change, because the string lists compare position by
            // position.
            if (ids == m_ids && errorText == m_listError && loading == m_loading)
                return;
            m_ids = ids;
            m_listError = errorText;
            m_loading = loading;
            emit listChanged();
        },
        true);
    // Only results that arrive while the sheet is open.
    listen(foregroundProfilesUpdateNotifierProvider,
           [this](const AsyncValue<std::optional<ProfileUpdateResult>>& state) {
               const auto* result = state.valueOrNull();
               // Two levels can be empty: the pointer is null while the state has no value, and
               // the optional is empty when there is no update result to announce.
               if (!result || !*result)
                   return;
               const auto notifications = container().read(inAppNotificationControllerProvider);
               const QHash<QString, QString> params{{u"name"_qs, (*result)->name}};
               if ((*result)->success)
                   notifications->showSuccessToast(
                       textByKey(QStringLiteral("profile.update.namedSuccessMsg"), params));
               else
                   notifications->showErrorToast(
                       textByKey(QStringLiteral("profile.update.namedFailureMsg"), params));
           });
}

void ProfilesOverviewModel::updateSubscriptions()
{
    // The cycle outlives the sheet; its results are shown only while the sheet is open.
    detached(container().notifier(foregroundProfilesUpdateNotifierProvider).trigger());
}

ProfilesSortModel::ProfilesSortModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

ProfilesSortModel::ProfilesSortModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void ProfilesSortModel::setUp()
{
    if (!hasContainer())
        return;
    listen(
        profilesOverviewSortNotifierProvider,
        [this](const ProfilesSortSelection& selection) {
            const QString by = sortKey(selection.by);
            const bool descending = selection.mode == SortMode::descending;
            // The cached key starts empty and so equals neither sort key, which makes the first
            // delivered selection emit the signal.
            if (by == m_by && descending == m_descending)
                return;
            m_by = by;
            m_descending = descending;
            emit selectionChanged();
        },
        true);
}

QString ProfilesSortModel::modeName() const
{
    return m_descending ? QStringLiteral("descending") : QStringLiteral("ascending");
}

// Independent of the current selection, so the property can be constant; QML marks the selected
// row by comparing its key with the published one.
QVariantList ProfilesSortModel::rows()
{
    QVariantList rows;
    for (const ProfilesSort sort : {ProfilesSort::lastUpdate, ProfilesSort::name})
        rows << QVariantMap{{QStringLiteral("key"), sortKey(sort)}, {QStringLiteral("label"), present(sort)}};
    return rows;
}

void ProfilesSortModel::tapRow(const QString& key)
{
    auto& notifier = container().notifier(profilesOverviewSortNotifierProvider);
    // The comparison uses the last delivered selection. A key that matches no row is ignored.
    if (key == m_by)
        notifier.toggleMode();
    else if (key == sortKey(ProfilesSort::lastUpdate))
        notifier.changeSort(ProfilesSort::lastUpdate);
    else if (key == sortKey(ProfilesSort::name))
        notifier.changeSort(ProfilesSort::name);
}

void ProfilesSortModel::toggleMode()
{
    container().notifier(profilesOverviewSortNotifierProvider).toggleMode();
}

} // namespace zindle
