/*
 * Feeds one profile tile from the profiles list and carries out its menu. Setting the profile id
 * starts a listener that copies the matching list entry into m_profile, and the property getters
 * derive their values from that copy, so one profileChanged signal covers them. Menu actions come
 * in by key through trigger, which looks the key up in the entries built for the current profile.
 * Selecting, exporting and deleting each have a Busy guard against a second start, while updating
 * relies on the loading state of the profile's own update notifier.
 */
#include "features/profile/overview/profile_tile_model.h"

#include "core/async/timer_source.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/router/route_classes.h"
#include "core/utils/text_clipboard.h"
#include "features/profile/notifier/profiles_overview_notifier.h"
#include "features/profile/notifier/update_profile_notifier.h"
#include "features/profile/overview/profile_tile_rules.h"
#include "utils/link_parsers.h"

#include <QUrl>
#include <cmath>

namespace zindle {

namespace {

const QUrl qrCodeDialog(QStringLiteral("qrc:/Zindle/features/common/QrCodeDialog.qml"));

// Calls itself for the children, so a submenu becomes a nested list and a leaf carries an empty
// one. The action is left out: trigger finds it again from the key.
QVariantList toVariant(const QList<ProfileMenuEntry>& entries)
{
    QVariantList list;
    for (const auto& entry : entries)
        list << QVariantMap{{QStringLiteral("key"), entry.key},
                            {QStringLiteral("title"), entry.title},
                            {QStringLiteral("children"), toVariant(entry.children)}};
    return list;
}

// Asks, then deletes; nothing when the answer is no. Holds only its parameters: the tile may go meanwhile.
QCoro::Task<std::optional<Result<void, ProfileFailure>>>
confirmThenDelete(ProviderContainer* container, NotificationContext* context, ProfileEntity profile)
{
    const bool confirmed
        = co_await showConfirmationDialog(context, textByKey(QStringLiteral("profile.delete.buttonTxt")),
                                          textByKey(QStringLiteral("profile.delete.confirmationMsg")));
    // The empty optional tells requestDelete's handler that nothing was tried, which differs from
    // a deletion that failed.
    if (!confirmed)
        co_return std::nullopt;
    Result<void, ProfileFailure> result
        = co_await container->notifier(profilesOverviewNotifierProvider).deleteProfile(profile);
    co_return result;
}

} // namespace

ProfileTileModel::ProfileTileModel(QObject* parent)
    : ViewModel(parent)
{ }

ProfileTileModel::ProfileTileModel(ProviderContainer& container, QString profileId, QObject* parent)
    : ViewModel(container, parent)
{
    setProfileId(profileId);
}

void ProfileTileModel::setProfileId(const QString& id)
{
    // A tile shows one profile for its whole life.
    if (!m_profileId.isEmpty() || id.isEmpty())
        return;
    // Stored before listening, because the callback matches list entries against it.
    m_profileId = id;
    emit profileIdChanged();
    listen(
        profilesOverviewNotifierProvider,
        [this](const AsyncValue<QList<ProfileEntity>>& list) {
            // While the list has no value, the last known profile stays on the tile.
            const QList<ProfileEntity>* profiles = list.valueOrNull();
            if (!profiles)
                return;
            // Stays empty when the list no longer holds the id; m_profile is then cleared and
            // hasProfile turns false.
            std::optional<ProfileEntity> found;
            for (const auto& profile : *profiles)
                if (profile.id() == m_profileId)
                    found = profile;
            // An equal profile stops here, so a list change that concerns other tiles does not
            // make this tile's bindings read everything again.
            if (found == m_profile)
                return;
            m_profile = std::move(found);
            emit profileChanged();
        },
        true);
    // Keeps this profile's update notifier, so that a running update is seen.
    listen(updateProfileProvider(id), [](const UpdateProfile::State&) {});
}

// Null without a profile or for one that is not remote. The pointer comes from m_profile, which
// the list listener replaces, so use it at once and do not keep it across a suspension.
const RemoteProfileEntity* ProfileTileModel::remote() const
{
    return m_profile ? m_profile->remote() : nullptr;
}

const SubscriptionInfo* ProfileTileModel::info() const
{
    return remote() && remote()->subInfo ? &*remote()->subInfo : nullptr;
}

QString ProfileTileModel::name() const
{
    return m_profile ? m_profile->name() : QString();
}

bool ProfileTileModel::active() const
{
    return m_profile && m_profile->active();
}

QString ProfileTileModel::nameLabel() const
{
    return m_profile ? profileNameSemanticLabel(name(), active()) : QString();
}

bool ProfileTileModel::showsTraffic() const
{
    return info() != nullptr;
}

double ProfileTileModel::ratio() const
{
    // Without figures the ratio is 0.0, which also puts both gradient getters in their lowest
    // band.
    return info() ? info()->ratio() : 0.0;
}

QColor ProfileTileModel::gradientFrom() const
{
    return RemainingTrafficIndicator::gradient(ratio()).from;
}

QColor ProfileTileModel::gradientTo() const
{
    return RemainingTrafficIndicator::gradient(ratio()).to;
}

QString ProfileTileModel::consumedText() const
{
    return info() ? ProfileSubscriptionInfo::consumedText(*info()) : QString();
}

QString ProfileTileModel::consumedLabel() const
{
    return info() ? ProfileSubscriptionInfo::consumedSemanticLabel(*info()) : QString();
}

QString ProfileTileModel::remainingText() const
{
    // The days are counted from the time of this call, and a binding calls again on
    // profileChanged.
    return info()
        ? ProfileSubscriptionInfo::remainingText(*info(), TimerSource::instance().currentDateTime()).text
        : QString();
}

bool ProfileTileModel::remainingIsError() const
{
    return info()
        && ProfileSubscriptionInfo::remainingText(*info(), TimerSource::instance().currentDateTime()).isError;
}

QVariantList ProfileTileModel::menuEntries() const
{
    return m_profile ? toVariant(profileMenuEntries(*m_profile)) : QVariantList();
}

void ProfileTileModel::select()
{
    // A profile that is already active returns here without closeRequested, so the sheet stays
    // open.
    if (m_selecting.running() || !m_profile || m_profile->active())
        return;
    run(m_selecting, container().notifier(profilesOverviewNotifierProvider).selectActiveProfile(m_profileId),
        [this](const Result<void, ProfileFailure>& result) {
            if (result) {
                emit closeRequested();
                return;
            }
            container()
                .read(inAppNotificationControllerProvider)
                ->showErrorToast(ErrorPresenter::presentShortError(result.error()));
        });
}

void ProfileTileModel::trigger(const QString& key)
{
    using Action = ProfileMenuEntry::Action;
    if (!m_profile)
        return;
    // Searches depth first and takes itself as a parameter, because a lambda held in an auto
    // variable cannot name itself. Only an entry without children matches, so "share" yields
    // nothing. For a remote profile "qrCode" is found inside the share entry; for a local one that
    // entry holds only "exportConfig", so the same key gives nullopt and nothing runs.
    const auto find = [&key](const QList<ProfileMenuEntry>& entries, auto& self) -> std::optional<Action> {
        for (const auto& entry : entries) {
            if (entry.key == key && entry.children.isEmpty())
                return entry.action;
            if (auto inner = self(entry.children, self))
                return inner;
        }
        return std::nullopt;
    };
    // Only what the menu offers for this profile runs.
    const std::optional<Action> action = find(profileMenuEntries(*m_profile), find);
    if (!action)
        return;
    switch (*action) {
    case Action::update:
        update();
        break;
    case Action::copyLink:
        copyLink();
        break;
    case Action::qrCode:
        showQrCode();
        break;
    case Action::exportConfig:
        exportConfig();
        break;
    case Action::edit:
        edit();
        break;
    case Action::remove:
        requestDelete();
        break;
    // Not reached through find, since the share entry has at least the export child; the case
    // keeps the switch complete over the actions.
    case Action::share:
        break;
    }
}

void ProfileTileModel::update()
{
    if (!remote())
        return;
    if (container().read(updateProfileProvider(m_profileId)).isLoading())
        return;
    // updateProfile takes the profile by value, so the running update keeps its own copy when the
    // list replaces m_profile.
    run(container().notifier(updateProfileProvider(m_profileId)).updateProfile(*remote()));
}

// An empty string means there is nothing to share; copyLink and showQrCode both stop on it.
QString ProfileTileModel::shareLink() const
{
    return remote() ? LinkParser::generateSubShareLink(remote()->url, remote()->name) : QString();
}

void ProfileTileModel::copyLink()
{
    const QString link = shareLink();
    if (link.isEmpty())
        return;
    container().read(textClipboardProvider)->setText(link);
    container()
        .read(inAppNotificationControllerProvider)
        ->showInfoToast(textByKey(QStringLiteral("profile.share.exportToClipboardSuccess")),
                        InAppNotificationController::successDuration);
}

void ProfileTileModel::showQrCode()
{
    const QString link = shareLink();
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (link.isEmpty() || !context)
        return;
    QObject* popup = context->openPopup(qrCodeDialog,
                                        {{QStringLiteral("data"), link},
                                         {QStringLiteral("message"), name()},
                                         {QStringLiteral("codeWidth"), 268},
                                         {QStringLiteral("backgroundColor"), QColor(Qt::white)}});
    if (popup)
        run(waitForPopup(popup));
}

void ProfileTileModel::exportConfig()
{
    if (m_exporting.running() || !m_profile)
        return;
    run(m_exporting,
        container().notifier(profilesOverviewNotifierProvider).exportConfigToClipboard(*m_profile),
        [this](const Result<void, ProfileFailure>& result) {
            const auto notifications = container().read(inAppNotificationControllerProvider);
            if (result)
                notifications->showSuccessToast(
                    textByKey(QStringLiteral("profile.share.exportConfigToClipboardSuccess")));
            else
                notifications->showErrorToast(ErrorPresenter::presentShortError(result.error()));
        });
}

void ProfileTileModel::edit()
{
    // Navigation leaves as a signal carrying the route's location; the model does not push the
    // route itself.
    emit pushRequested(ProfileDetailsRoute{.id = m_profileId}.location());
}

void ProfileTileModel::requestDelete()
{
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    // Without a context the confirmation could not be shown, so nothing is deleted either.
    if (m_deleting.running() || !m_profile || !context)
        return;
    // The profile is copied into the coroutine, so the one that was asked about is the one
    // deleted, even if the list changes while the dialog is open.
    run(m_deleting, confirmThenDelete(&container(), context, *m_profile),
        [](const std::optional<Result<void, ProfileFailure>>& result) {
            // A declined dialog (empty optional) and a successful deletion both end silently; only
            // an error goes on to the alert.
            if (!result || result->has_value())
                return;
            // The context is fetched anew, because the one used for the confirmation may have gone
            // while the deletion ran.
            CustomAlertDialog::fromErr(ErrorPresenter::errorToPair(result->error()))
                .open(RootScaffold::stateKey().currentContext());
        });
}

} // namespace zindle
