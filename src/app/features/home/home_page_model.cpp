/*
 * Turns four provider values into what the home page shows. Both constructors run setUp(), whose
 * listeners cache the profile and connection states and emit signals; button and texts are worked
 * out on demand from the cached connection by static functions. A sign-in starts a delayed update
 * check, and its outcome comes back through the update state, which opens the dialog. m_shown
 * gates the check, the dialog and toggle().
 */
#include "features/home/home_page_model.h"

#include "core/app_info/app_info.h"
#include "core/localization/text_lookup.h"
#include "core/model/error_presenter.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/home/app_update_check.h"
#include "features/panel/notifier/auth_provider.h"
#include "features/profile/notifier/active_profile_notifier.h"

namespace zindle {

HomePageModel::HomePageModel(QObject* parent)
    : ViewModel(parent)
{
    setUp();
}

HomePageModel::HomePageModel(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    setUp();
}

void HomePageModel::setUp()
{
    listen(
        activeProfileProvider,
        [this](const AsyncValue<std::optional<ProfileEntity>>& profile) {
            QString state;
            QString error;
            // A value is tested before an error, so a state that holds both still shows the page
            // by its value. The connection functions below test the error first.
            if (const auto* value = profile.valueOrNull())
                state = value->has_value() ? QStringLiteral("content") : QStringLiteral("empty");
            else if (const ErrorInfo* e = profile.errorOrNull()) {
                state = QStringLiteral("error");
                error = e->text();
            } else {
                state = QStringLiteral("loading");
            }
            // Signals only what the page can see: going from one active profile to another keeps
            // "content" and emits nothing.
            if (state == m_profileState && error == m_profileError)
                return;
            m_profileState = state;
            m_profileError = error;
            emit profileChanged();
        },
        true);
    listen(
        connectionNotifierProvider,
        [this](const AsyncValue<ConnectionStatus>& state) {
            m_connection = state;
            emit connectionChanged();
        },
        true);
    listen(
        authProvider, [this](bool signedIn) { onSignedIn(signedIn); }, true);
    listen(appUpdateNotifierProvider, [this](const AppUpdateState& state) { onUpdateState(state); });
}

void HomePageModel::onUpdateState(const AppUpdateState& state)
{
    // An offer found while another page is on top is that page's to show.
    if (state.kind != AppUpdateState::Kind::available || !state.versionInfo || !m_shown)
        return;
    // The running version is read when the offer arrives and handed to the dialog together with
    // the offered one.
    const QString current = container().read(appInfoProvider).presentVersion();
    run(container().read(newVersionDialogShowProvider)(current, *state.versionInfo));
}

// m_signedIn starts unset, so the first value counts as a change even when it is false. A repeated
// value returns before the cancel and so leaves a running timer alone.
void HomePageModel::onSignedIn(bool signedIn)
{
    if (m_signedIn == signedIn)
        return;
    m_signedIn = signedIn;
    m_updateTimer.cancel();
    if (!signedIn || !m_shown)
        return;
    // Assigning the handle to m_updateTimer is what lets a sign-out or a hidden page cancel the
    // check during the 3000 ms wait.
    m_updateTimer = TimerSource::instance().singleShot(updateCheckDelay, [this] {
        if (!m_shown || !hasContainer())
            return;
        // Passing false keeps the check's own throttle in force.
        run(container().read(appUpdateCheckProvider)->check(false));
    });
}

void HomePageModel::setAvailableHeight(qreal height)
{
    if (height == m_availableHeight)
        return;
    // compact and ringSize follow from this value and share its signal: 599 gives the compact
    // layout with a ring of 184, 600 the full one with 244.
    m_availableHeight = height;
    emit layoutChanged();
}

void HomePageModel::setShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    // Leaving the page drops a pending check; showing it again waits for the next sign-in.
    if (!shown)
        m_updateTimer.cancel();
    emit shownChanged();
}

// Also false while the connection has no value yet.
bool HomePageModel::connected() const
{
    const ConnectionStatus* status = m_connection.valueOrNull();
    return status && status->is<Connected>();
}

// The order decides. An error comes first and gives an enabled, unfilled button, so the user can
// try again. No value yet counts as busy, like Connecting and Disconnecting, and a busy button
// cannot be pressed. Connected is the one case with the disconnect tooltip; whatever is left is
// treated as not connected.
HomePageModel::PowerButton HomePageModel::powerButtonFor(const AsyncValue<ConnectionStatus>& state)
{
    const QString connect = textByKey(QStringLiteral("connection.connect"));
    const PowerButton busy{.busy = true, .filled = true, .enabled = false, .tooltip = connect};
    const ConnectionStatus* status = state.valueOrNull();
    if (state.errorOrNull())
        return {.busy = false, .filled = false, .enabled = true, .tooltip = connect};
    if (!status)
        return busy;
    if (status->is<Connected>())
        return {.busy = false,
                .filled = true,
                .enabled = true,
                .tooltip = textByKey(QStringLiteral("connection.disconnect"))};
    if (status->is<Connecting>() || status->is<Disconnecting>())
        return busy;
    return {.busy = false, .filled = false, .enabled = true, .tooltip = connect};
}

// Tests the error first, as powerButtonFor does, so text and button agree. A state with neither
// error nor value reads as connecting, which matches the busy button.
QString HomePageModel::statusTextFor(const AsyncValue<ConnectionStatus>& state)
{
    if (const ErrorInfo* error = state.errorOrNull())
        return ErrorPresenter::presentShortError(*error);
    const ConnectionStatus* status = state.valueOrNull();
    if (!status || status->is<Connecting>())
        return textByKey(QStringLiteral("connection.connecting"));
    if (status->is<Connected>())
        return textByKey(QStringLiteral("home.secureConnection"));
    if (status->is<Disconnecting>())
        return textByKey(QStringLiteral("connection.disconnecting"));
    return textByKey(QStringLiteral("home.notConnected"));
}

// An error without a message gives an empty string too, so an empty result does not prove that the
// connection is fine; statusTextFor still shows the short error.
QString HomePageModel::failureMessageFor(const AsyncValue<ConnectionStatus>& state)
{
    const ErrorInfo* error = state.errorOrNull();
    if (!error)
        return {};
    return ErrorPresenter::errorToPair(*error).message.value_or(QString());
}

void HomePageModel::toggle()
{
    // The button's state when pressed decides: a busy button does nothing, nor a page no longer shown.
    if (!powerEnabled() || !m_shown || !hasContainer())
        return;
    run(container().notifier(connectionNotifierProvider).toggleConnection());
}

} // namespace zindle
