#include "singbox/service/ffi_singbox_service.h"

#include "core/logger/logger.h"
#include "singbox/model/core_command.h"
#include "singbox/model/singbox_model_error.h"
#include "singbox/service/core_worker.h"

#include <dlfcn.h>
#include <stdexcept>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;
using Groups = QList<SingboxOutboundGroup>;

const auto kErrorPrefix = QLatin1StringView("error:");

template <typename E> ErrorInfo errorOf(E error)
{
    return ErrorInfo{std::make_exception_ptr(std::move(error)), std::nullopt};
}

// A message that is not UTF-8 text, as far as a log line can show it.
QString shown(const PortMessage& message)
{
    return message.text ? *message.text : QString::fromUtf8(message.bytes);
}

// Work handed out by the service may run after the service is gone; then the core counts as unreachable.
void ensureServiceAlive(const LifetimeToken& alive)
{
    if (!alive)
        throw NativeCoreError(QStringLiteral("the core service is gone"));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// A broadcast over a port's messages. The port is listened to when the first listener arrives (messages
// wait in the port until then); cancel runs once, when the last listener leaves, and ends the stream.
template <typename T>
Broadcast<T> portStream(const std::shared_ptr<ReceivePort>& port,
                        std::function<void(const Broadcast<T>&, const PortMessage&)> map,
                        std::function<void()> cancel)
{
    Broadcast<T> stream;
    std::weak_ptr<ReceivePort> weakPort = port;
    // While listened to, the port's handler holds the stream; the stream's own actions hold it only weakly,
    // so a stream that is never listened to, or no longer, is freed.
    stream.setOnListen([weakPort, weakStream = stream.weakRef(), map] {
        const auto p = weakPort.lock();
        const auto s = weakStream.lock();
        if (p && s)
            p->listen([s = *s, map](const PortMessage& message) { map(s, message); });
    });
    // Holds the port until the stream ends, also when the service has forgotten it.
    stream.setOnCancel([weakStream = stream.weakRef(), port, cancel] {
        // Clearing the actions may destroy this closure: keep what is still needed first.
        const auto keepPort = port;
        const auto stop = cancel;
        if (const auto s = weakStream.lock()) {
            s->setOnListen({});
            s->setOnCancel({});
        }
        stop();
    });
    return stream;
}

void mapStatus(const Broadcast<SingboxStatus>& stream, const PortMessage& message)
{
    if (!message.isText()) {
        stream.addError(errorOf(SingboxModelError(QStringLiteral("invalid type"))));
        return;
    }
    try {
        stream.add(SingboxStatus::fromEvent(Json::parse(message.text->toStdString())));
    } catch (...) {
        stream.addError(ErrorInfo::current());
    }
}

} // namespace

namespace {

#ifdef Q_OS_MACOS
constexpr auto coreLibraryName = QLatin1StringView("libcore.dylib");
#else
constexpr auto coreLibraryName = QLatin1StringView("libcore.so");
#endif

} // namespace

QString FFISingboxService::_libraryPath()
{
    if (qEnvironmentVariableIsSet("APP_UNDER_TEST"))
        return QStringLiteral("libcore/") + coreLibraryName;
    return coreLibraryName;
}

std::unique_ptr<SingboxNativeLibrary> FFISingboxService::_gen()
{
    const QString path = _libraryPath();
    Logger::get(QStringLiteral("FFISingboxService")).debug([&] {
        return QStringLiteral("singbox native libs path: \"%1\"").arg(path);
    });
    // Called from libApp so that the loader searches libApp's run path, where the core sits next to us.
    // RTLD_NOW: a core with unresolved dependencies fails here, not in the middle of a call.
    void* handle = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = dlerror();
        throw NativeCoreError(
            QStringLiteral("cannot open the core library [%1]: %2")
                .arg(path, reason ? QString::fromLocal8Bit(reason) : QStringLiteral("unknown")));
    }
    return std::make_unique<SingboxNativeLibrary>(handle);
}

SingboxNativeLibrary& FFISingboxService::_box()
{
    thread_local std::unique_ptr<SingboxNativeLibrary> box;
    if (!box)
        box = _gen();
    return *box;
}

CoreResult<void> _startNative(QString configPath, bool disableMemoryLimit)
{
    return emptyReplyResult(FFISingboxService::_box().start(configPath, disableMemoryLimit));
}

CoreResult<void> _restartNative(QString configPath, bool disableMemoryLimit)
{
    return emptyReplyResult(FFISingboxService::_box().restart(configPath, disableMemoryLimit));
}

CoreResult<void> _stopNative()
{
    return emptyReplyResult(FFISingboxService::_box().stop());
}

FFISingboxService::FFISingboxService()
{
    m_pool.setObjectName(QStringLiteral("core workers"));
    m_pool.setMaxThreadCount(4);
    // Each worker thread keeps its own binding, so keep the threads.
    m_pool.setExpiryTimeout(-1);
}

FFISingboxService::~FFISingboxService()
{
    m_pool.waitForDone();
}

Logger& FFISingboxService::logger()
{
    return Logger::get(QStringLiteral("FFISingboxService"));
}

Logger& FFISingboxService::groupsLogger()
{
    return Logger::get(QStringLiteral("FFISingboxService.watchGroups"));
}

Logger& FFISingboxService::activeGroupsLogger()
{
    return Logger::get(QStringLiteral("FFISingboxService.[ActiveGroupsClient]"));
}

QCoro::Task<> FFISingboxService::init()
{
    logger().debug("initializing");
    if (m_statusReceiver)
        throw std::logic_error("the core service is already initialized");
    m_statusReceiver = std::make_shared<ReceivePort>(QStringLiteral("service status receiver"));
    Broadcast<SingboxStatus> status(Replay::Latest, SingboxStatus::stopped());
    std::weak_ptr<ReceivePort> port = m_statusReceiver;
    // The service holds the stream; the port's handler must not, or the two would keep each other.
    auto handler = [weak = status.weakRef()](const PortMessage& message) {
        if (const auto s = weak.lock())
            mapStatus(*s, message);
    };
    // Once connected, the port stays connected: the latest status is kept while nobody listens.
    status.setOnListen([port, handler] {
        if (auto p = port.lock())
            p->listen(handler);
    });
    m_status = status;
    co_return;
}

qint64 FFISingboxService::statusPort() const
{
    if (!m_statusReceiver)
        throw std::logic_error("the core service is not initialized");
    return m_statusReceiver->sendPort();
}

Broadcast<SingboxStatus> FFISingboxService::watchStatus()
{
    if (!m_status)
        throw std::logic_error("the core service is not initialized");
    return *m_status;
}

CoreTask<void> FFISingboxService::setup(const Directories& directories, bool debug)
{
    const qint64 port = statusPort();
    return [this, alive = m_lifetime.token(), directories, port, debug] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [directories, port, debug] {
            auto& box = _box();
            box.setupOnce(portMessagingApi());
            return emptyReplyResult(
                box.setup(directories.baseDir, directories.workingDir, directories.tempDir, port, debug));
        });
    };
}

CoreTask<void> FFISingboxService::validateConfigByPath(QString path, QString tempPath, bool debug)
{
    return [this, alive = m_lifetime.token(), path, tempPath, debug] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [path, tempPath, debug] {
            return emptyReplyResult(_box().parse(path, tempPath, debug));
        });
    };
}

CoreTask<void> FFISingboxService::changeOptions(const SingboxConfigOption& options)
{
    return changeOptionsDocument(options.compact());
}

CoreTask<void> FFISingboxService::changeOptionsDocument(QString compactDocument)
{
    return [this, alive = m_lifetime.token(), compactDocument] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [compactDocument] {
            return emptyReplyResult(_box().changeQuorvixOptions(compactDocument));
        });
    };
}

CoreTask<QString> FFISingboxService::generateFullConfigByPath(QString path)
{
    return [this, alive = m_lifetime.token(), path] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [path] { return generateConfigResult(_box().generateConfig(path)); });
    };
}

CoreTask<void> FFISingboxService::start(QString path, bool disableMemoryLimit)
{
    logger().debug(
        [&] { return QStringLiteral("starting, memory limit: [%1]").arg(boolText(!disableMemoryLimit)); });
    return [this, alive = m_lifetime.token(), path, disableMemoryLimit] {
        ensureServiceAlive(alive);
        return _enqueueLifecycleOperation(LifecycleCall{Lifecycle::start, path, disableMemoryLimit});
    };
}

CoreTask<void> FFISingboxService::stop()
{
    return [this, alive = m_lifetime.token()] {
        ensureServiceAlive(alive);
        return _enqueueLifecycleOperation(LifecycleCall{Lifecycle::stop, QString(), false});
    };
}

CoreTask<void> FFISingboxService::restart(QString path, bool disableMemoryLimit)
{
    logger().debug(
        [&] { return QStringLiteral("restarting, memory limit: [%1]").arg(boolText(!disableMemoryLimit)); });
    return [this, alive = m_lifetime.token(), path, disableMemoryLimit] {
        ensureServiceAlive(alive);
        return _enqueueLifecycleOperation(LifecycleCall{Lifecycle::restart, path, disableMemoryLimit});
    };
}

QCoro::Task<CoreResult<void>> FFISingboxService::_enqueueLifecycleOperation(LifecycleCall call)
{
    // Whatever the outcome, the turn ends with this coroutine; the queue begins the next operation only
    // after this outcome has reached its runner.
    const LifetimeToken alive = m_lifetime.token();
    const SerialQueue::Hold turn = co_await m_lifecycle.turn();
    ensureServiceAlive(alive);
    CoreResult<void> result = co_await _runLifecycle(std::move(call));
    co_return result;
}

namespace {

// Builds the worker's closure here, outside the caller's co_await (see core/async/COROUTINES.md, rule 2).
QCoro::Task<CoreResult<void>> lifecycleOnWorker(QThreadPool& pool, int kind, const QString& path,
                                                bool disableMemoryLimit)
{
    if (kind == 0)
        return runOnWorker(pool,
                           [path, disableMemoryLimit] { return _startNative(path, disableMemoryLimit); });
    if (kind == 1)
        return runOnWorker(pool,
                           [path, disableMemoryLimit] { return _restartNative(path, disableMemoryLimit); });
    return runOnWorker(pool, [] { return _stopNative(); });
}

} // namespace

QCoro::Task<CoreResult<void>> FFISingboxService::_runLifecycle(LifecycleCall call)
{
    const LifetimeToken alive = m_lifetime.token();
    _stopGroupClients();
    const int kind = call.kind == Lifecycle::start ? 0 : call.kind == Lifecycle::restart ? 1 : 2;
    QCoro::Task<CoreResult<void>> work = lifecycleOnWorker(m_pool, kind, call.path, call.disableMemoryLimit);
    CoreResult<void> result = co_await std::move(work);
    if (alive && result && call.kind != Lifecycle::stop)
        _resumeGroupClients();
    co_return result;
}

namespace {

// A command-client call on the GUI thread; an unreachable core answers like a refusing one.
QString commandClientCall(const std::function<QString()>& call)
{
    try {
        return call();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
}

QString startClient(CoreCommand command, qint64 port)
{
    return commandClientCall(
        [&] { return FFISingboxService::_box().startCommandClient(int(command), port); });
}

QString stopClient(CoreCommand command)
{
    return commandClientCall([&] { return FFISingboxService::_box().stopCommandClient(int(command)); });
}

// A command client's message: a value decoded from its JSON text, or an error event for a message that is not
// text ("invalid type") or that begins with "error:" (the rest). Both errors are logged with the given
// beginnings of their lines.
template <typename T, typename Decode>
void mapCommandMessage(const Broadcast<T>& stream, const PortMessage& message, Logger& log,
                       const QString& typeLine, const QString& errorLine, Decode decode)
{
    if (!message.isText()) {
        log.error(typeLine + shown(message));
        stream.addError(errorOf(SingboxModelError(QStringLiteral("invalid type"))));
        return;
    }
    const QString& text = *message.text;
    if (text.startsWith(kErrorPrefix)) {
        log.error(errorLine + text);
        stream.addError(errorOf(SingboxCoreError(text.mid(kErrorPrefix.size()))));
        return;
    }
    try {
        stream.add(decode(Json::parse(text.toStdString())));
    } catch (...) {
        stream.addError(ErrorInfo::current());
    }
}

void mapGroups(const Broadcast<Groups>& stream, const PortMessage& message, Logger& log, bool prefixErrorLine)
{
    mapCommandMessage(stream, message, log, QStringLiteral("unexpected type, msg: "),
                      prefixErrorLine ? QStringLiteral("error received: ") : QString(),
                      [](const Json& json) { return SingboxOutboundGroup::listFromJson(json); });
}

// Starts the core's client for command on the stream's port. A refusal is logged, leaves the port closed and
// the stream inert, and is thrown.
template <typename T>
void startClientOrThrow(CoreCommand command, ReceivePort& port, const Broadcast<T>& stream, Logger& log,
                        const QString& errorLine)
{
    const QString reply = startClient(command, port.sendPort());
    if (reply.isEmpty())
        return;
    log.error(errorLine + reply);
    port.close();
    stream.setOnCancel({});
    stream.setOnListen({});
    throw SingboxCoreError(reply);
}

} // namespace

void FFISingboxService::_stopGroupClients()
{
    if (m_groupClientRunning) {
        const QString reply = stopClient(CoreCommand::groups);
        if (!reply.isEmpty())
            logger().warning(QStringLiteral("error stopping group client: ") + reply);
        m_groupClientRunning = false;
    }
    if (m_activeGroupClientRunning) {
        const QString reply = stopClient(CoreCommand::activeGroups);
        if (!reply.isEmpty())
            logger().warning(QStringLiteral("error stopping active group client: ") + reply);
        m_activeGroupClientRunning = false;
    }
}

void FFISingboxService::_resumeGroupClients()
{
    if (m_groupsPort && !m_groupClientRunning) {
        const QString reply = startClient(CoreCommand::groups, m_groupsPort->sendPort());
        if (reply.isEmpty())
            m_groupClientRunning = true;
        else
            logger().warning(QStringLiteral("error restarting group client: ") + reply);
    }
    if (m_activeGroupsPort && !m_activeGroupClientRunning) {
        const QString reply = startClient(CoreCommand::activeGroups, m_activeGroupsPort->sendPort());
        if (reply.isEmpty())
            m_activeGroupClientRunning = true;
        else
            logger().warning(QStringLiteral("error restarting active group client: ") + reply);
    }
}

Broadcast<SingboxStats> FFISingboxService::watchStats()
{
    if (m_statsStream)
        return *m_statsStream;
    auto port = std::make_shared<ReceivePort>(QStringLiteral("stats"));
    auto map = [](const Broadcast<SingboxStats>& stream, const PortMessage& message) {
        mapCommandMessage(stream, message, logger(),
                          QStringLiteral("[service status client] unexpected type, msg: "),
                          QStringLiteral("[service stats client] error received: "),
                          [](const Json& json) { return SingboxStats::fromJson(json); });
    };
    std::weak_ptr<ReceivePort> weakPort = port;
    auto cancel = [this, alive = m_lifetime.token(), weakPort] {
        logger().debug("stopping stats command client");
        auto p = weakPort.lock();
        // A stream the service has already let go of (or a service that is gone) no longer owns the client.
        if (alive && p && p == m_statsPort) {
            if (!stopClient(CoreCommand::stats).isEmpty())
                logger().error("error stopping stats client");
            m_statsPort.reset();
            m_statsStream.reset();
        }
        if (p)
            p->close();
    };
    auto stream = portStream<SingboxStats>(port, map, cancel);
    startClientOrThrow(CoreCommand::stats, *port, stream, logger(),
                       QStringLiteral("error starting status command: "));
    m_statsPort = port;
    m_statsStream = stream;
    return stream;
}

Broadcast<Groups> FFISingboxService::watchGroups()
{
    if (m_groupsStream)
        return *m_groupsStream;
    auto port = std::make_shared<ReceivePort>(QStringLiteral("groups"));
    auto map = [](const Broadcast<Groups>& stream, const PortMessage& message) {
        mapGroups(stream, message, groupsLogger(), true);
    };
    std::weak_ptr<ReceivePort> weakPort = port;
    auto cancel = [this, alive = m_lifetime.token(), weakPort] {
        groupsLogger().debug("stopping");
        auto p = weakPort.lock();
        if (alive && p && p == m_groupsPort) {
            if (m_groupClientRunning) {
                if (!stopClient(CoreCommand::groups).isEmpty())
                    logger().error("error stopping group client");
                m_groupClientRunning = false;
            }
            m_groupsPort.reset();
            m_groupsStream.reset();
        }
        if (p)
            p->close();
    };
    auto stream = portStream<Groups>(port, map, cancel);
    startClientOrThrow(CoreCommand::groups, *port, stream, groupsLogger(),
                       QStringLiteral("error starting group command: "));
    m_groupsPort = port;
    m_groupClientRunning = true;
    m_groupsStream = stream;
    return stream;
}

Broadcast<Groups> FFISingboxService::watchActiveGroups()
{
    auto port = std::make_shared<ReceivePort>(QStringLiteral("active groups"));
    auto map = [](const Broadcast<Groups>& stream, const PortMessage& message) {
        mapGroups(stream, message, activeGroupsLogger(), false);
    };
    std::weak_ptr<ReceivePort> weakPort = port;
    auto cancel = [this, alive = m_lifetime.token(), weakPort] {
        activeGroupsLogger().debug("stopping");
        auto p = weakPort.lock();
        if (p)
            p->close();
        // Only the stream whose port the service remembers owns the running client: an older stream that
        // ends must not stop the client of a newer one.
        if (alive && p && p == m_activeGroupsPort) {
            m_activeGroupsPort.reset();
            if (m_activeGroupClientRunning) {
                const QString reply = stopClient(CoreCommand::activeGroups);
                if (!reply.isEmpty())
                    activeGroupsLogger().error(QStringLiteral("failed stopping: ") + reply);
                m_activeGroupClientRunning = false;
            }
        }
    };
    auto stream = portStream<Groups>(port, map, cancel);
    startClientOrThrow(CoreCommand::activeGroups, *port, stream, activeGroupsLogger(),
                       QStringLiteral("error starting: "));
    m_activeGroupsPort = port;
    m_activeGroupClientRunning = true;
    return stream;
}

CoreTask<void> FFISingboxService::selectOutbound(QString groupTag, QString outboundTag)
{
    return [this, alive = m_lifetime.token(), groupTag, outboundTag] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [groupTag, outboundTag] {
            return emptyReplyResult(_box().selectOutbound(groupTag, outboundTag));
        });
    };
}

CoreTask<void> FFISingboxService::urlTest(QString groupTag)
{
    return [this, alive = m_lifetime.token(), groupTag] {
        ensureServiceAlive(alive);
        return runOnWorker(m_pool, [groupTag] { return emptyReplyResult(_box().urlTest(groupTag)); });
    };
}

CoreTask<WarpAccount> FFISingboxService::generateWarpConfig(QString licenseKey, QString previousAccountId,
                                                            QString previousAccessToken)
{
    logger().debug("generating warp config");
    return [this, alive = m_lifetime.token(), licenseKey, previousAccountId, previousAccessToken] {
        ensureServiceAlive(alive);
        return runOnWorker(
            m_pool, [licenseKey, previousAccountId, previousAccessToken]() -> CoreResult<WarpAccount> {
                const auto reply = warpConfigResult(
                    _box().generateWarpConfig(licenseKey, previousAccountId, previousAccessToken));
                if (!reply)
                    return std::unexpected(reply.error());
                // Not JSON, or not an account: raised, not a failure.
                Json json;
                try {
                    json = Json::parse(reply->toStdString());
                } catch (const std::exception&) {
                    throw SingboxModelError(QStringLiteral("invalid response"));
                }
                return warpFromJson(json);
            });
    };
}

} // namespace zindle
