/*
 * Runs the proxy core through its lifecycle and turns its replies into connection results. Each
 * public operation is a deferred wrapper that checks the lifetime token and hands over to a
 * private coroutine; connect and reconnect share doConnect, which chains the option read, the
 * privilege check, the set-up and the option push before the core is started. The first step that
 * fails ends the chain with its failure. The coroutines share isSetUp and lastAppliedConfigOption,
 * and after an await they may touch members only once the token has been checked again.
 */
#include "features/connection/data/connection_repository.h"

#include "core/async/broadcast_transform.h"
#include "core/model/exception_handler.h"
#include "features/config_option/data/config_options.h"
#include "features/profile/data/profile_data_providers.h"
#include "singbox/service/singbox_service_provider.h"

#include <stdexcept>

namespace zindle {

namespace {

// After a co_await: an operation whose repository is gone stops here, with an unexpected failure.
void ensureAlive(const LifetimeToken& alive)
{
    if (!alive)
        throw std::runtime_error("the connection repository is gone");
}

// ensureAlive throws instead of returning a failure, so the work of the public operations has to
// run inside this wrapper, where a raised error becomes a ConnectionFailure.
template <typename Work> auto guarded(Work work)
{
    return ExceptionHandler::exceptionHandler(
        std::move(work), [](const ErrorInfo& e) { return ConnectionFailure::unexpected(e); });
}

QString trueFalse(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ConnectionRepositoryImpl::ConnectionRepositoryImpl(Directories directories,
                                                   std::shared_ptr<SingboxService> singbox,
                                                   std::shared_ptr<ConnectionPlatformSource> platformSource,
                                                   std::shared_ptr<ConfigOptionRepository> optionRepository,
                                                   ProfilePathResolver profilePathResolver)
    : m_directories(std::move(directories))
    , m_singbox(std::move(singbox))
    , m_platformSource(std::move(platformSource))
    , m_optionRepository(std::move(optionRepository))
    , m_paths(std::move(profilePathResolver))
{ }

DeferredResult<SingboxConfigOption, ConnectionFailure> ConnectionRepositoryImpl::getConfigOption()
{
    // The token is taken when the operation is made, not when it runs: an operation run after the
    // repository is gone stops at ensureAlive before a member is touched.
    return guarded([this, alive = m_lifetime.token()] {
        ensureAlive(alive);
        return doGetConfigOption();
    });
}

QCoro::Task<Result<SingboxConfigOption, ConnectionFailure>> ConnectionRepositoryImpl::doGetConfigOption()
{
    // Kept in a local so that the deferred result outlives the task it runs.
    const DeferredResult<SingboxConfigOption, ConfigOptionFailure> read
        = m_optionRepository->getFullSingboxConfigOption();
    Result<SingboxConfigOption, ConfigOptionFailure> options = co_await read.run();
    if (!options)
        co_return std::unexpected(ConnectionFailure(InvalidConfigOption()));
    SingboxConfigOption value = std::move(*options);
    co_return value;
}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::checkPrivilege(bool enableTun)
{
    if (!enableTun)
        co_return ConnectionResult();
    // The token and the copied pointer live in the coroutine frame: the platform source stays
    // alive through the await even if the repository goes, and the check after it stops the
    // coroutine before the logger is used.
    const LifetimeToken alive = m_lifetime.token();
    const std::shared_ptr<ConnectionPlatformSource> source = m_platformSource;
    const bool privileged = co_await source->checkPrivilege();
    ensureAlive(alive);
    if (privileged)
        co_return ConnectionResult();
    logger().warning(QStringLiteral("missing privileges for tun mode"));
    co_return std::unexpected(ConnectionFailure(MissingPrivilege()));
}

DeferredConnectionResult ConnectionRepositoryImpl::setup()
{
    return guarded([this, alive = m_lifetime.token()] {
        ensureAlive(alive);
        return doSetup();
    });
}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::doSetup()
{
    // After one success the later connects pass straight through; the folders are not handed over
    // again.
    if (isSetUp)
        co_return ConnectionResult();
    const LifetimeToken alive = m_lifetime.token();
    logger().debug(QStringLiteral("setting up singbox"));
    // The callable stays in a local until its task has finished: a coroutine lambda's captures
    // live in the callable, not in the coroutine frame, so a temporary could leave them dangling.
    // The other core calls below follow the same pattern.
    const CoreTask<void> setup = m_singbox->setup(m_directories, false);
    QCoro::Task<CoreResult<void>> running = setup();
    const CoreResult<void> reply = co_await std::move(running);
    ensureAlive(alive);
    if (!reply)
        co_return std::unexpected(
            ConnectionFailure(UnexpectedConnectionFailure::fromCoreText(reply.error(), CoreStep::create)));
    // Set only after the core accepted the folders, so a failed attempt is repeated by the next
    // setup or connect.
    isSetUp = true;
    co_return ConnectionResult();
}

DeferredConnectionResult ConnectionRepositoryImpl::applyConfigOption(SingboxConfigOption options,
                                                                     std::optional<QString> testUrl)
{
    // The lambda is not a coroutine itself: it passes its captures by value to one, whose frame
    // then owns them across the awaits.
    return guarded([this, alive = m_lifetime.token(), options, testUrl] {
        ensureAlive(alive);
        return doApplyConfigOption(options, testUrl);
    });
}

QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::doApplyConfigOption(SingboxConfigOption options,
                                                                            std::optional<QString> testUrl)
{
    // Recorded before the push, so lastAppliedOptions() gives these options even when the core
    // refuses them. The copy has to come before the move below.
    lastAppliedConfigOption = options;
    SingboxConfigOption pushed = std::move(options);
    if (testUrl) {
        pushed.connectionTestUrl = *testUrl;
        pushed.executeConfigAsIs = false;
    }
    const CoreTask<void> change = m_singbox->changeOptions(pushed);
    QCoro::Task<CoreResult<void>> running = change();
    const CoreResult<void> reply = co_await std::move(running);
    // Nothing of the repository is used after this await, so no token check is needed here;
    // doConnect makes its own when this returns.
    if (!reply)
        co_return std::unexpected(ConnectionFailure(InvalidConfigOption(reply.error())));
    co_return ConnectionResult();
}

DeferredConnectionResult ConnectionRepositoryImpl::connect(QString profileId, bool disableMemoryLimit,
                                                           std::optional<QString> testUrl)
{
    return guarded([this, alive = m_lifetime.token(), profileId, disableMemoryLimit, testUrl] {
        ensureAlive(alive);
        return doConnect(profileId, disableMemoryLimit, testUrl, false);
    });
}

DeferredConnectionResult ConnectionRepositoryImpl::reconnect(QString profileId, bool disableMemoryLimit,
                                                             std::optional<QString> testUrl)
{
    return guarded([this, alive = m_lifetime.token(), profileId, disableMemoryLimit, testUrl] {
        ensureAlive(alive);
        return doConnect(profileId, disableMemoryLimit, testUrl, true);
    });
}

// The shared path of connect (restart false) and reconnect (restart true). The options read at the
// top serve the whole run: their enableTun decides the privilege check, and the same values are
// pushed to the core.
QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::doConnect(QString profileId, bool disableMemoryLimit,
                                                                  std::optional<QString> testUrl,
                                                                  bool restart)
{
    const LifetimeToken alive = m_lifetime.token();
    Result<SingboxConfigOption, ConnectionFailure> options = co_await doGetConfigOption();
    // doGetConfigOption does not check the token after its own await, so this check guards the
    // member accesses that follow.
    ensureAlive(alive);
    if (!options)
        co_return std::unexpected(options.error());
    // The WARP account values never reach the log.
    logger().info(QStringLiteral("config options: ")
                  + QString::fromStdString(ConfigOptions::anonymousDocument(*options).dump(2))
                  + QStringLiteral("\nMemory Limit: ") + trueFalse(!disableMemoryLimit));

    // Checked before the core is touched: a missing privilege leaves the set-up undone and
    // lastAppliedConfigOption as it was.
    const ConnectionResult privileged = co_await checkPrivilege(options->enableTun);
    ensureAlive(alive);
    if (!privileged)
        co_return privileged;

    if (!restart) {
        const ConnectionResult setUp = co_await doSetup();
        ensureAlive(alive);
        if (!setUp)
            co_return setUp;
    }

    // The options must reach the core before it starts or restarts; if it refuses them, the
    // lifecycle call is not made.
    const ConnectionResult applied = co_await doApplyConfigOption(*options, testUrl);
    ensureAlive(alive);
    if (!applied)
        co_return applied;

    const QString path = m_paths.file(profileId);
    const CoreTask<void> lifecycle
        = restart ? m_singbox->restart(path, disableMemoryLimit) : m_singbox->start(path, disableMemoryLimit);
    QCoro::Task<CoreResult<void>> running = lifecycle();
    const CoreResult<void> reply = co_await std::move(running);
    // A failed restart is reported as CoreStep::start too, so both paths present under the same
    // title.
    if (!reply)
        co_return std::unexpected(
            ConnectionFailure(UnexpectedConnectionFailure::fromCoreText(reply.error(), CoreStep::start)));
    co_return ConnectionResult();
}

DeferredConnectionResult ConnectionRepositoryImpl::disconnect()
{
    return guarded([this, alive = m_lifetime.token()] {
        ensureAlive(alive);
        return doDisconnect();
    });
}

// Leaves isSetUp and lastAppliedConfigOption alone: the next connect skips a set-up that
// succeeded, and the last options stay readable after the stop.
QCoro::Task<ConnectionResult> ConnectionRepositoryImpl::doDisconnect()
{
    const CoreTask<void> stop = m_singbox->stop();
    QCoro::Task<CoreResult<void>> running = stop();
    const CoreResult<void> reply = co_await std::move(running);
    if (!reply)
        co_return std::unexpected(
            ConnectionFailure(UnexpectedConnectionFailure::fromCoreText(reply.error(), CoreStep::stop)));
    co_return ConnectionResult();
}

// The mapper captures nothing, so it needs no lifetime token.
Broadcast<ConnectionStatus> ConnectionRepositoryImpl::watchConnectionStatus()
{
    return mapBroadcast<ConnectionStatus>(
        m_singbox->watchStatus(), [](const SingboxStatus& s) { return ConnectionStatus::fromCore(s); });
}

// isSetUp and the last applied options belong to the instance: a newly made repository starts
// without them and hands the core its folders on its first connect.
const Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider{
    "connectionRepositoryProvider", [](Ref& ref) -> std::shared_ptr<ConnectionRepository> {
        return std::make_shared<ConnectionRepositoryImpl>(
            ref.watch(appDirectoriesProvider), ref.watch(singboxServiceProvider),
            ref.watch(connectionPlatformSourceProvider), ref.watch(configOptionRepositoryProvider),
            ref.watch(profilePathResolverProvider));
    }};

} // namespace zindle
