/*
 * Backs the details form of one profile. The getters compute their answers from the last state
 * received, while edits and actions go to the notifier and become visible here when it sends a new
 * state. Setting the profile id starts the listening; each state then passes through onState,
 * which stores it, tells the view, and compares the three action outcomes with the earlier ones to
 * choose a toast, a dialog or closing the page. Edits and actions do nothing while there is no
 * value.
 */
#include "features/profile/details/profile_details_page_model.h"

#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/utils/approximate_duration.h"
#include "core/utils/byte_formatter.h"
#include "core/utils/date_time_formatter.h"
#include "core/utils/validators.h"
#include "features/settings/widget/settings_input_dialog.h"

#include <QTimer>

namespace zindle {

namespace {

// The order matters: react uses these numbers as indexes into its table of success messages.
enum Action { saveAction, updateAction, deleteAction };

// Empty text, other characters and numbers too large for int give nothing instead of 0: "24" gives
// 24, "99999999999" gives no value.
std::optional<int> parseWholeNumber(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

// For creation from QML; listening starts later, when the profileId property is set.
ProfileDetailsPageModel::ProfileDetailsPageModel(QObject* parent)
    : ViewModel(parent)
{ }

ProfileDetailsPageModel::ProfileDetailsPageModel(ProviderContainer& container, QString profileId,
                                                 QObject* parent)
    : ViewModel(container, parent)
{
    setProfileId(profileId);
}

void ProfileDetailsPageModel::setProfileId(const QString& id)
{
    // The page shows one profile for its whole life.
    if (!m_profileId.isEmpty() || id.isEmpty())
        return;
    // Stored before listening starts, since notifier() builds its provider from the id and must
    // find it once states arrive.
    m_profileId = id;
    emit profileIdChanged();
    listen(
        profileDetailsNotifierProvider(id),
        [this](const AsyncValue<ProfileDetailsState>& next) { onState(next); }, true);
}

// Looked up anew on each call with the stored id; callers check hasValue() first.
ProfileDetailsNotifier& ProfileDetailsPageModel::notifier()
{
    return container().notifier(profileDetailsNotifierProvider(m_profileId));
}

void ProfileDetailsPageModel::onState(const AsyncValue<ProfileDetailsState>& next)
{
    // value() points into m_state, so the old state is copied before the assignment below
    // overwrites it.
    const ProfileDetailsState* before = value();
    const std::optional<ProfileDetailsState> previous = before ? std::optional(*before) : std::nullopt;
    m_state = next;
    emit stateChanged();
    const ProfileDetailsState* after = next.valueOrNull();
    // Without a value on both sides there is nothing to compare. An outcome already present in the
    // first loaded state therefore raises no message.
    if (!previous || !after)
        return;
    react(previous->save, after->save, saveAction);
    react(previous->update, after->update, updateAction);
    react(previous->deletion, after->deletion, deleteAction);
}

// Reports an outcome once, when it changes to a finished one. Going from none to loading is
// silent, loading to done shows the toast, and a later state carrying the same outcome, for
// example after an edit to the name, is silent again.
void ProfileDetailsPageModel::react(const std::optional<ProfileDetailsAction>& before,
                                    const std::optional<ProfileDetailsAction>& after, int which)
{
    if (!after || after->isLoading() || before == after)
        return;
    const auto notifications = container().read(inAppNotificationControllerProvider);
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (after->isDone()) {
        static const char* const successKeys[]
            = {"profile.save.successMsg", "profile.update.successMsg", "profile.delete.successMsg"};
        notifications->showSuccessToast(textByKey(QString::fromLatin1(successKeys[which])));
        // An update leaves the page open on the profile; a save or delete ends it.
        if (which != updateAction)
            closeAfterThisFrame();
        return;
    }
    // Neither loading nor done at this point, so the action has failed and failure is expected to
    // be set.
    const ProfileFailure& failure = *after->failure;
    if (which == saveAction) {
        // onState has already stored the new state, so isEditing() answers from that one, not from
        // the state before the action.
        const QString title = textByKey(isEditing() ? QStringLiteral("profile.save.failureMsg")
                                                    : QStringLiteral("profile.add.failureMsg"));
        const PresentedError pair = ErrorPresenter::presentError(failure, title);
        CustomAlertDialog{pair.type, pair.message.value_or(QString())}.open(context);
    } else if (which == updateAction) {
        CustomAlertDialog::fromErr(ErrorPresenter::errorToPair(failure)).open(context);
    } else {
        notifications->showErrorToast(ErrorPresenter::presentShortError(failure));
    }
}

void ProfileDetailsPageModel::closeAfterThisFrame()
{
    // The zero timer waits for the event loop, so the page is not closed in the middle of onState.
    // With this as the context object, the call is dropped if the model is destroyed first.
    QTimer::singleShot(0, this, [this] { emit closeRequested(); });
}

QString ProfileDetailsPageModel::loadError() const
{
    const ErrorInfo* error = m_state.errorOrNull();
    return error ? ErrorPresenter::presentShortError(*error) : QString();
}

bool ProfileDetailsPageModel::isEditing() const
{
    return value() && value()->isEditing;
}

bool ProfileDetailsPageModel::isRemote() const
{
    return remote() != nullptr;
}

// Null both without a state and for a profile that is not remote. The pointer leads into m_state
// and must not be kept across a state change.
const RemoteProfileEntity* ProfileDetailsPageModel::remote() const
{
    return value() ? value()->profile.remote() : nullptr;
}

QString ProfileDetailsPageModel::name() const
{
    return value() ? value()->profile.name() : QString();
}

QString ProfileDetailsPageModel::url() const
{
    return remote() ? remote()->url : QString();
}

QString ProfileDetailsPageModel::nameError() const
{
    if (!value() || !value()->showErrorMessages || !name().isEmpty())
        return {};
    return textByKey(QStringLiteral("profile.detailsForm.emptyNameMsg"));
}

QString ProfileDetailsPageModel::urlError() const
{
    // value() needs no check of its own here, because a non-null remote() implies it.
    if (!remote() || !value()->showErrorMessages || isUrl(remote()->url))
        return {};
    return textByKey(QStringLiteral("profile.detailsForm.invalidUrlMsg"));
}

QString ProfileDetailsPageModel::intervalSubtitle() const
{
    if (!remote())
        return {};
    // A remote profile without options has no automatic interval and reads as disabled; a profile
    // that is not remote gets empty text.
    if (!remote()->options)
        return textByKey(QStringLiteral("general.toggle.disabled"));
    return approximateDuration(remote()->options->updateInterval);
}

QString ProfileDetailsPageModel::lastUpdateText() const
{
    return value() ? DateTimeFormatter::format(value()->profile.lastUpdate()) : QString();
}

// Guards the four texts below, which read subInfo without a further check.
bool ProfileDetailsPageModel::hasFigures() const
{
    return remote() && remote()->subInfo.has_value();
}

QString ProfileDetailsPageModel::uploadText() const
{
    return hasFigures() ? ByteFormatter::size(remote()->subInfo->upload) : QString();
}

QString ProfileDetailsPageModel::downloadText() const
{
    return hasFigures() ? ByteFormatter::size(remote()->subInfo->download) : QString();
}

QString ProfileDetailsPageModel::totalText() const
{
    return hasFigures() ? ByteFormatter::size(remote()->subInfo->total) : QString();
}

QString ProfileDetailsPageModel::expireText() const
{
    return hasFigures() ? DateTimeFormatter::format(remote()->subInfo->expire) : QString();
}

QString ProfileDetailsPageModel::configContent() const
{
    return value() ? value()->configContent : QString();
}

int ProfileDetailsPageModel::editorRevision() const
{
    return value() ? value()->contentRevision : 0;
}

bool ProfileDetailsPageModel::busy() const
{
    if (!value())
        return false;
    // An action that is absent or finished does not count as running.
    const auto running = [](const std::optional<ProfileDetailsAction>& a) { return a && a->isLoading(); };
    return running(value()->save) || running(value()->update) || running(value()->deletion);
}

// Nothing is stored here: name() returns the new text once the notifier's next state arrives.
void ProfileDetailsPageModel::setName(const QString& name)
{
    if (hasValue())
        notifier().setField({.name = name});
}

void ProfileDetailsPageModel::setUrl(const QString& url)
{
    if (hasValue())
        notifier().setField({.url = url});
}

void ProfileDetailsPageModel::setConfigContent(const QString& content)
{
    if (hasValue())
        notifier().setField({.configContent = content});
}

// The outcome is not taken from the task; it comes back in the state and is reported by react.
void ProfileDetailsPageModel::save()
{
    if (hasValue())
        run(notifier().save());
}

void ProfileDetailsPageModel::update()
{
    if (hasValue())
        run(notifier().updateProfile());
}

void ProfileDetailsPageModel::requestDelete()
{
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    // Without a context the confirmation cannot be shown, so nothing is deleted.
    if (!hasValue() || !context)
        return;
    run(showConfirmationDialog(context, QString(),
                               textByKey(QStringLiteral("profile.delete.confirmationMsg")), QUrl(),
                               textByKey(QStringLiteral("profile.delete.buttonTxt"))),
        [this](bool confirmed) {
            // The value is checked again because the state may have changed while the dialog was
            // open.
            if (confirmed && hasValue())
                run(notifier().deleteProfile());
        });
}

void ProfileDetailsPageModel::editInterval()
{
    if (!remote())
        return;
    std::optional<int> hours;
    // The dialog works in whole hours, so one day is offered as 24 and any remainder is dropped.
    // Without options hours stays empty and the field has no initial value.
    if (remote()->options)
        hours
            = int(std::chrono::duration_cast<std::chrono::hours>(remote()->options->updateInterval).count());
    // isPort serves here for its number range, not for any link with ports.
    SettingsInputDialog<int> dialog{
        .title = textByKey(QStringLiteral("profile.detailsForm.updateIntervalDialogTitle")),
        .initialValue = hours,
        .mapTo = parseWholeNumber,
        .validator = isPort,
        .customAction
        = SettingsInputDialog<int>::CustomAction{textByKey(QStringLiteral("general.state.disable")),
                                                 [this, alive = lifetime()] {
                                                     // The dialog holds this callback and may outlast the
                                                     // model, so alive is tested before this is touched.
                                                     if (alive && hasValue())
                                                         notifier().setField(
                                                             {.updateIntervalHours = std::optional<int>()});
                                                 }},
        .digitsOnly = true};
    // An empty result leaves the interval as it is; removing it goes through the custom action
    // above, which sends an empty optional on purpose.
    run(dialog.show(RootScaffold::stateKey().currentContext()), [this](const std::optional<int>& result) {
        if (result && hasValue())
            notifier().setField({.updateIntervalHours = result});
    });
}

} // namespace zindle
