#pragma once

#include "core/async/lifetime.h"
#include "core/async/serial_queue.h"
#include "singbox/service/core_reply.h"
#include "singbox/service/port_registry.h"
#include "singbox/service/singbox_native_library.h"
#include "singbox/service/singbox_service.h"

#include <QString>
#include <QThreadPool>
#include <memory>
#include <optional>

namespace zindle {

class Logger;

class FFISingboxService final : public SingboxService
{
public:
    FFISingboxService();
    ~FFISingboxService() override;

    QCoro::Task<> init() override;
    CoreTask<void> setup(const Directories& directories, bool debug) override;
    CoreTask<void> validateConfigByPath(QString path, QString tempPath, bool debug) override;
    CoreTask<void> changeOptions(const SingboxConfigOption& options) override;
    // The same push for a document already written.
    CoreTask<void> changeOptionsDocument(QString compactDocument);
    CoreTask<QString> generateFullConfigByPath(QString path) override;
    CoreTask<void> start(QString path, bool disableMemoryLimit) override;
    CoreTask<void> stop() override;
    CoreTask<void> restart(QString path, bool disableMemoryLimit) override;
    Broadcast<SingboxStatus> watchStatus() override;
    Broadcast<SingboxStats> watchStats() override;
    Broadcast<QList<SingboxOutboundGroup>> watchGroups() override;
    Broadcast<QList<SingboxOutboundGroup>> watchActiveGroups() override;
    CoreTask<void> selectOutbound(QString groupTag, QString outboundTag) override;
    CoreTask<void> urlTest(QString groupTag) override;
    CoreTask<WarpAccount> generateWarpConfig(QString licenseKey, QString previousAccountId,
                                             QString previousAccessToken) override;

    // Where the core library is opened from: "libcore/<name>" below the current folder when APP_UNDER_TEST
    // is set (to anything, even empty), else the bare name for the dynamic loader's search (libApp's run path
    // puts the folder of libApp first).
    [[nodiscard]] static QString _libraryPath();
    // Opens the core library and wraps it. Throws NativeCoreError when it cannot be opened.
    [[nodiscard]] static std::unique_ptr<SingboxNativeLibrary> _gen();
    // The calling thread's binding: made by _gen on the thread's first call, kept for the life of the thread.
    // A failed open is not kept, so the next call tries again.
    [[nodiscard]] static SingboxNativeLibrary& _box();

    // The number of the status port. Throws before init.
    [[nodiscard]] qint64 statusPort() const;

private:
    enum class Lifecycle { start, stop, restart };
    struct LifecycleCall
    {
        Lifecycle kind;
        QString path;
        bool disableMemoryLimit = false;
    };
    QCoro::Task<CoreResult<void>> _enqueueLifecycleOperation(LifecycleCall call);
    QCoro::Task<CoreResult<void>> _runLifecycle(LifecycleCall call);
    void _stopGroupClients();
    void _resumeGroupClients();

    static Logger& logger();
    static Logger& groupsLogger();
    static Logger& activeGroupsLogger();

    QThreadPool m_pool;
    std::optional<Broadcast<SingboxStatus>> m_status;
    std::shared_ptr<ReceivePort> m_statusReceiver;
    std::optional<Broadcast<SingboxStats>> m_statsStream;
    std::shared_ptr<ReceivePort> m_statsPort;
    std::optional<Broadcast<QList<SingboxOutboundGroup>>> m_groupsStream;
    std::shared_ptr<ReceivePort> m_groupsPort;
    std::shared_ptr<ReceivePort> m_activeGroupsPort;
    bool m_groupClientRunning = false;
    bool m_activeGroupClientRunning = false;
    // Start, stop and restart, one at a time in the order they are run.
    SerialQueue m_lifecycle;
    Lifetime m_lifetime; // last: ends before the members it guards
};

// Worker-side lifecycle calls through the calling thread's binding; the reply text is the failure.
// They throw NativeCoreError when the core cannot be reached.
CoreResult<void> _startNative(QString configPath, bool disableMemoryLimit);
CoreResult<void> _restartNative(QString configPath, bool disableMemoryLimit);
CoreResult<void> _stopNative();

} // namespace zindle
