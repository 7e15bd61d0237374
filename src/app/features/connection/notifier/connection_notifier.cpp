/*
 * Merges the repository's status stream, the user's toggles and changes of the active profile into
 * one connection state. The build listens to the profile and starts the repository's setup;
 * statuses then pass through onStatus into updateState, where failures of connect, disconnect and
 * reconnect also arrive through setFailure. A running toggle keeps a shared record in m_toggle,
 * and later presses and abortConnection wait on its done. Operations that suspend take a lifetime
 * token first and test it before they go on with the notifier's state.
 */
#include "features/connection/notifier/connection_notifier.h"

#include "core/analytics/analytics_service.h"
#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "core/haptic/haptic_service.h"
#include "core/preferences/general_preferences.h"
#include "features/profile/notifier/active_profile_notifier.h"

namespace zindle {

const NotifierProvider<ConnectionNotifier> connectionNotifierProvider{"connectionNotifierProvider"};

namespace {

enum class Impact { light, medium, heavy };

QCoro::Task<> playImpact(ProviderContainer* container, Impact impact)
{
    HapticService& haptics = container->notifier(hapticServiceProvider);
    switch (impact) {
    case Impact::light:
        co_await haptics.lightImpact();
        break;
    case Impact::medium:
        co_await haptics.mediumImpact();
        break;
    case Impact::heavy:
        co_await haptics.heavyImpact();
        break;
    }
}

// Status events are sent without waiting; what they throw is only logged.
QCoro::Task<> sendStatusEvent(QCoro::Task<> event, Logger* logger)
{
    // A failed task throws when it is awaited, which can be after onStatus has returned, so the
    // catch there would miss it.
    try {
        co_await std::move(event);
    } catch (...) {
        logger->warning(QStringLiteral("追踪连接状态事件失败: ") + errorText(std::current_exception()));
    }
}

// While the profile reloads, its previous value still counts: with A selected and a reload running
// this returns A, so onActiveProfile sees no change. An error, or loading with nothing before it,
// gives no profile.
std::optional<ProfileEntity> selectedProfile(const AsyncValue<std::optional<ProfileEntity>>& value)
{
    if (const auto* profile = value.valueOrNull())
        return *profile;
    if (value.isLoading() && value.previous())
        return *value.previous();
    return std::nullopt;
}

} // namespace

// Ends a toggle's flight on every way out of it, also when it throws.
class ConnectionNotifier::ToggleScope
{
public:
    ToggleScope(ConnectionNotifier* owner, std::shared_ptr<Toggle> toggle)
        : m_owner(owner)
        , m_alive(owner->lifetime())
        , m_toggle(std::move(toggle))
    {
        owner->m_toggle = m_toggle;
    }
    ~ToggleScope()
    {
        // The slot is cleared before done completes, so a resumed waiter no longer finds this
        // toggle in flight. When the notifier is gone m_owner is not touched, but done still
        // completes, or the coroutines waiting on it would never resume.
        if (m_alive && m_owner->m_toggle == m_toggle)
            m_owner->m_toggle.reset();
        m_toggle->done.complete();
    }
    ToggleScope(const ToggleScope&) = delete;
    ToggleScope& operator=(const ToggleScope&) = delete;

private:
    ConnectionNotifier* m_owner;
    LifetimeToken m_alive;
    std::shared_ptr<Toggle> m_toggle;
};

AsyncValue<ConnectionStatus> ConnectionNotifier::build(Ref& ref)
{
    m_container = &ref.container();
    m_repository = ref.read(connectionRepositoryProvider);
    // Statuses that arrive during the build go to m_builtState, since updateState does not call
    // setState then; the latest one becomes the build's result.
    m_inBuild = true;
    m_builtState.reset();

    ref.listen(
        activeProfileProvider,
        [this](const AsyncValue<std::optional<ProfileEntity>>& value) { onActiveProfile(value); },
        [this](const ErrorInfo&) { onActiveProfile(AsyncValue<std::optional<ProfileEntity>>::loading()); });
    // Seeds the value later changes are compared with: onActiveProfile ignores a change that has
    // no previous profile.
    try {
        m_activeProfile = selectedProfile(m_container->read(activeProfileProvider));
    } catch (...) {
        m_activeProfile.reset();
    }
    // The status callback holds a bare pointer to the notifier, so the subscription has to end
    // with the build.
    ref.onDispose([this] { m_statuses.cancel(); });
    watchStatuses(this, lifetime(), m_repository, ref);

    m_inBuild = false;
    if (m_builtState)
        return *std::exchange(m_builtState, std::nullopt);
    return {};
}

// Static and given its arguments by value, so the frame holds its own token and repository while
// setup runs, and self is used only after the check. A failed setup is logged and the statuses are
// listened to all the same.
QCoro::Task<> ConnectionNotifier::watchStatuses(ConnectionNotifier* self, LifetimeToken alive,
                                                std::shared_ptr<ConnectionRepository> repository, Ref ref)
{
    const DeferredConnectionResult setup = repository->setup();
    const ConnectionResult setUp = co_await setup.run();
    if (!alive || !ref.mounted())
        co_return;
    if (!setUp)
        self->logger().error(QStringLiteral("error setting up connection repository"),
                             setUp.error().toString());
    self->m_statuses = repository->watchConnectionStatus().listen(
        [self](const ConnectionStatus& s) { self->onStatus(s); });
}

void ConnectionNotifier::onStatus(const ConnectionStatus& status)
{
    if (status.failure())
        detached(writeStartedByUser(false));
    logger().info(QStringLiteral("connection status: ") + status.format());
    try {
        AnalyticsService& analytics = AnalyticsService::instance();
        if (status.is<Connected>()) {
            detached(sendStatusEvent(analytics.logVpnConnectSuccess(), &logger()));
            analytics.isVpnConnected = true;
        } else if (status.is<Disconnected>()) {
            detached(sendStatusEvent(analytics.logVpnDisconnect(), &logger()));
            analytics.isVpnConnected = false;
        }
    } catch (...) {
        logger().warning(QStringLiteral("追踪连接状态事件失败: ") + errorText(std::current_exception()));
    }
    updateState(AsyncValue<ConnectionStatus>::data(status));
}

void ConnectionNotifier::updateState(AsyncValue<ConnectionStatus> next)
{
    // Compared before next is moved and the old state replaced, because before points into that
    // state. Connecting to Connected gives the impact; Connected to Connected does not, nor does
    // Connected after an error, which has no value to leave.
    const AsyncValue<ConnectionStatus>* before
        = m_inBuild ? (m_builtState ? &*m_builtState : nullptr) : peekState();
    const bool entersConnected = before && before->hasValue() && !before->valueOrNull()->is<Connected>()
        && next.hasValue() && next.valueOrNull()->is<Connected>();
    if (m_inBuild)
        m_builtState = std::move(next);
    else
        setState(std::move(next));
    if (entersConnected)
        detached(playImpact(m_container, Impact::heavy));
}

void ConnectionNotifier::setFailure(const ConnectionFailure& failure)
{
    updateState(
        AsyncValue<ConnectionStatus>::error(ErrorInfo{std::make_exception_ptr(failure), currentStackText()}));
}

void ConnectionNotifier::onActiveProfile(const AsyncValue<std::optional<ProfileEntity>>& value)
{
    std::optional<ProfileEntity> next = selectedProfile(value);
    const std::optional<ProfileEntity> previous = std::exchange(m_activeProfile, next);
    // A first selection starts nothing. Going from A to none and then to B calls reconnect once,
    // with no profile; at B the previous value is already empty.
    if (previous == next || !previous)
        return;
    // An edit that keeps the id does not restart the core.
    if (next && next->id() == previous->id())
        return;
    detached(reconnect(std::move(next)));
}

QCoro::Task<> ConnectionNotifier::writeStartedByUser(bool value)
{
    auto& preference = m_container->notifier(Preferences::startedByUser);
    co_await preference.update(value);
}

bool ConnectionNotifier::showsOutcomeOf(const Toggle& toggle) const
{
    const AsyncValue<ConnectionStatus>* state = peekState();
    if (!state || state->isLoading())
        return false;
    if (state->hasError())
        return true;
    return toggle.connecting ? state->valueOrNull()->is<Connected>()
                             : state->valueOrNull()->is<Disconnected>();
}

QCoro::Task<> ConnectionNotifier::toggleConnection()
{
    const LifetimeToken alive = lifetime();
    // The status can show a toggle's outcome while the toggle still finishes (a disconnect restoring the
    // desktop's proxy): a press then is meant for the next toggle, which waits for this one. A press before
    // the status moved is a second press of the same toggle.
    while (const std::shared_ptr<Toggle> inFlight = m_toggle) {
        if (!showsOutcomeOf(*inFlight)) {
            logger().warning(QStringLiteral("switching status, debounce"));
            co_return;
        }
        // The loop looks again after the wait because another waiting press may have gone first.
        // With two presses during a finishing disconnect, the first starts a connect; the second
        // then finds it in flight with the status still Disconnected and is dropped.
        const OneShot<> done = inFlight->done;
        co_await done;
        if (!alive)
            co_return;
    }
    const AsyncValue<ConnectionStatus>* current = peekState();
    if (!current || current->isLoading())
        co_return;
    // A copy, because the live state can change during the waits below while the branch taken must
    // match toggle->connecting.
    const AsyncValue<ConnectionStatus> state = *current;
    if (state.hasValue()
        && (state.valueOrNull()->is<Connecting>() || state.valueOrNull()->is<Disconnecting>())) {
        logger().warning(QStringLiteral("switching status, debounce"));
        co_return;
    }

    const auto toggle = std::make_shared<Toggle>();
    toggle->connecting = state.hasError() || state.valueOrNull()->is<Disconnected>();
    // Nothing suspends between the last look at m_toggle and this line, so two presses cannot both
    // get through. The scope's end releases the waiters, on early returns too.
    const ToggleScope scope(this, toggle);
    if (state.hasError()) {
        co_await playImpact(m_container, Impact::light);
        if (!alive)
            co_return;
        toggle->connected = co_await _connect();
    } else if (state.valueOrNull()->is<Disconnected>()) {
        co_await playImpact(m_container, Impact::light);
        if (!alive)
            co_return;
        co_await writeStartedByUser(true);
        if (!alive)
            co_return;
        toggle->connected = co_await _connect();
    } else {
        // Only Connected is left here: loading, Connecting and Disconnecting returned above.
        co_await playImpact(m_container, Impact::medium);
        if (!alive)
            co_return;
        co_await writeStartedByUser(false);
        if (!alive)
            co_return;
        co_await _disconnect();
    }
}

QCoro::Task<bool> ConnectionNotifier::_connect()
{
    const LifetimeToken alive = lifetime();
    ProviderContainer* container = m_container;
    // Waits for a profile that is still loading, when m_activeProfile could still be empty. If
    // this throws, the toggle's scope still ends the flight.
    const std::optional<ProfileEntity> profile = co_await container->future(activeProfileProvider);
    if (!alive)
        co_return false;
    if (!profile) {
        logger().info(QStringLiteral("no active profile, not connecting"));
        co_return false;
    }
    try {
        co_await AnalyticsService::instance().logVpnConnectAttempt(profile->name());
    } catch (...) {
        logger().warning(QStringLiteral("追踪 vpn_connect_attempt 事件失败: ")
                         + errorText(std::current_exception()));
    }
    if (!alive)
        co_return false;

    const bool disableMemoryLimit = container->read(Preferences::disableMemoryLimit);
    const DeferredConnectionResult connect
        = m_repository->connect(profile->id(), disableMemoryLimit, profile->testUrl());
    const ConnectionResult result = co_await connect.run();
    if (!alive)
        co_return false;
    if (result)
        co_return true;

    const ConnectionFailure& failure = result.error();
    const QString text = failure.toString();
    logger().warning(QStringLiteral("error connecting"), text);
    logger().warning(text);
    if (text.contains(QStringLiteral("panic")))
        logger().error(text);
    // Written before the failure is shown, so code reacting to the error state finds the
    // preference already cleared.
    co_await writeStartedByUser(false);
    if (!alive)
        co_return false;
    setFailure(failure);
    // The toggle is still in flight while this is sent. As the state already shows the error, a
    // press now waits for the end of the flight instead of being dropped.
    try {
        co_await AnalyticsService::instance().logVpnConnectFailure(text, profile->name());
    } catch (...) {
        logger().warning(QStringLiteral("追踪 vpn_connect_failure 事件失败: ")
                         + errorText(std::current_exception()));
    }
    co_return false;
}

QCoro::Task<> ConnectionNotifier::_disconnect()
{
    const LifetimeToken alive = lifetime();
    const DeferredConnectionResult disconnect = m_repository->disconnect();
    const ConnectionResult result = co_await disconnect.run();
    // Success sets no state here; the new status comes through onStatus.
    if (!alive || result)
        co_return;
    logger().warning(QStringLiteral("error disconnecting"), result.error().toString());
    setFailure(result.error());
}

QCoro::Task<> ConnectionNotifier::reconnect(std::optional<ProfileEntity> profile)
{
    if (reconnectInProgress) {
        logger().warning(QStringLiteral("reconnect already in progress, skipping"));
        co_return;
    }
    const AsyncValue<ConnectionStatus>* state = peekState();
    if (!state || !state->hasValue() || !state->valueOrNull()->is<Connected>())
        co_return;
    const LifetimeToken alive = lifetime();
    if (!profile) {
        logger().info(QStringLiteral("no active profile, disconnecting"));
        co_await _disconnect();
        co_return;
    }

    // Raised before the first wait, so a second call sees it. Reset lowers it on every way out,
    // also on a throw, and leaves it alone when the notifier is gone.
    reconnectInProgress = true;
    struct Reset
    {
        ConnectionNotifier* owner;
        LifetimeToken alive;
        ~Reset()
        {
            if (alive)
                owner->reconnectInProgress = false;
        }
    } const reset{this, alive};

    logger().info(QStringLiteral("active profile changed, reconnecting"));
    co_await writeStartedByUser(true);
    if (!alive)
        co_return;
    const bool disableMemoryLimit = m_container->read(Preferences::disableMemoryLimit);
    const DeferredConnectionResult restart
        = m_repository->reconnect(profile->id(), disableMemoryLimit, profile->testUrl());
    const ConnectionResult result = co_await restart.run();
    if (!alive || result)
        co_return;
    logger().warning(QStringLiteral("error reconnecting"), result.error().toString());
    setFailure(result.error());
}

QCoro::Task<> ConnectionNotifier::abortConnection()
{
    const LifetimeToken alive = lifetime();
    if (const std::shared_ptr<Toggle> toggle = m_toggle) {
        const OneShot<> done = toggle->done;
        co_await done;
        if (!alive)
            co_return;
        // The core accepted the start, though its status may not have arrived yet; the check below
        // could still read Disconnected and leave the core running. This frame holds the toggle,
        // so connected can be read after m_toggle was cleared.
        if (toggle->connected) {
            logger().debug(QStringLiteral("aborting connection"));
            co_await _disconnect();
            co_return;
        }
    }
    // Read after the wait, which can have changed the state. On a failure, Disconnected,
    // Disconnecting or loading this does nothing.
    const AsyncValue<ConnectionStatus>* state = peekState();
    if (!state || !state->hasValue()
        || !(state->valueOrNull()->is<Connected>() || state->valueOrNull()->is<Connecting>()))
        co_return;
    logger().debug(QStringLiteral("aborting connection"));
    co_await _disconnect();
}

} // namespace zindle
