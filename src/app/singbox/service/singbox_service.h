#pragma once

#include "core/async/broadcast.h"
#include "core/directories/app_directories.h"
#include "singbox/model/singbox_config_option.h"
#include "singbox/model/singbox_outbound.h"
#include "singbox/model/singbox_stats.h"
#include "singbox/model/singbox_status.h"
#include "singbox/model/warp_account.h"
#include "singbox/service/core_reply.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <stdexcept>

namespace zindle {

// A deferred call into the core: nothing happens until it is run, and every run does the work again. A run
// yields the value or the core's error text, and throws when the core cannot be reached or answers with
// something unreadable.
template <typename T> using CoreTask = std::function<QCoro::Task<CoreResult<T>>()>;

// The core refused a command client; what() is the core's text.
class SingboxCoreError : public std::runtime_error
{
public:
    explicit SingboxCoreError(const QString& text)
        : std::runtime_error(text.toStdString())
    { }
};

// The one way the app drives the native proxy core. All calls on the GUI thread.
class SingboxService
{
public:
    virtual ~SingboxService() = default;

    // Opens the status port and builds the status stream. Once.
    virtual QCoro::Task<> init() = 0;
    // Hands the core its folders and the status port. Throws at call before init.
    virtual CoreTask<void> setup(const Directories& directories, bool debug) = 0;
    virtual CoreTask<void> validateConfigByPath(QString path, QString tempPath, bool debug) = 0;
    // Pushes the options document, written compactly.
    virtual CoreTask<void> changeOptions(const SingboxConfigOption& options) = 0;
    // The full configuration; a reply beginning with "error" fails with the rest.
    virtual CoreTask<QString> generateFullConfigByPath(QString path) = 0;

    // Start, stop and restart run one at a time, in the order in which their tasks are run.
    virtual CoreTask<void> start(QString path, bool disableMemoryLimit) = 0;
    virtual CoreTask<void> stop() = 0;
    virtual CoreTask<void> restart(QString path, bool disableMemoryLimit) = 0;

    // Replays the latest status (stopped before the core said anything) to every new listener.
    virtual Broadcast<SingboxStatus> watchStatus() = 0;
    // Shared while it has listeners. Throw SingboxCoreError when the core refuses the client.
    virtual Broadcast<SingboxStats> watchStats() = 0;
    virtual Broadcast<QList<SingboxOutboundGroup>> watchGroups() = 0;
    // A new stream on every call.
    virtual Broadcast<QList<SingboxOutboundGroup>> watchActiveGroups() = 0;

    virtual CoreTask<void> selectOutbound(QString groupTag, QString outboundTag) = 0;
    virtual CoreTask<void> urlTest(QString groupTag) = 0;
    // Throws SingboxModelError("invalid response") when the reply is not an account.
    virtual CoreTask<WarpAccount> generateWarpConfig(QString licenseKey, QString previousAccountId,
                                                     QString previousAccessToken)
        = 0;
};

} // namespace zindle
