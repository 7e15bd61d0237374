#pragma once

#include "core/async/broadcast.h"
#include "core/async/lifetime.h"
#include "core/directories/app_directories.h"
#include "core/logger/layer_loggers.h"
#include "core/model/deferred_result.h"
#include "core/model/failure.h"
#include "core/providers/provider_container.h"
#include "features/config_option/data/config_option_repository.h"
#include "features/connection/data/connection_platform_source.h"
#include "features/connection/model/connection_failure.h"
#include "features/connection/model/connection_status.h"
#include "features/profile/data/profile_path_resolver.h"
#include "singbox/model/singbox_config_option.h"
#include "singbox/service/singbox_service.h"

#include <QString>
#include <memory>
#include <optional>

namespace zindle {

using ConnectionResult = Result<void, ConnectionFailure>;
using DeferredConnectionResult = DeferredResult<void, ConnectionFailure>;

// Drives the core's lifecycle for the user. Only the connection notifier calls the lifecycle operations.
// Operations never throw: a raised error is an unexpected failure.
class ConnectionRepository
{
public:
    virtual ~ConnectionRepository() = default;

    // Hands the core its folders, once per run (again after a failed attempt).
    virtual DeferredConnectionResult setup() = 0;
    // Reads the options, refuses VPN mode without the rights for it, sets up, pushes the options (with the
    // profile's test URL, when it has one) and starts the core with the profile's configuration file.
    virtual DeferredConnectionResult connect(QString profileId, bool disableMemoryLimit,
                                             std::optional<QString> testUrl)
        = 0;
    // As connect, without the set-up, restarting the core.
    virtual DeferredConnectionResult reconnect(QString profileId, bool disableMemoryLimit,
                                               std::optional<QString> testUrl)
        = 0;
    // Stops the core. Nothing is read or checked first, so nothing can keep a running core alive.
    virtual DeferredConnectionResult disconnect() = 0;
    // The core's statuses, mapped; the latest one first.
    virtual Broadcast<ConnectionStatus> watchConnectionStatus() = 0;
    // The options the core was last given (before a profile's test URL replaced the test URL); nothing
    // before the first connect.
    [[nodiscard]] virtual std::optional<SingboxConfigOption> lastAppliedOptions() const = 0;
};

class ConnectionRepositoryImpl final
    : public ConnectionRepository
    , public InfraLogger
{
public:
    ConnectionRepositoryImpl(Directories directories, std::shared_ptr<SingboxService> singbox,
                             std::shared_ptr<ConnectionPlatformSource> platformSource,
                             std::shared_ptr<ConfigOptionRepository> optionRepository,
                             ProfilePathResolver profilePathResolver);

    DeferredConnectionResult setup() override;
    DeferredConnectionResult connect(QString profileId, bool disableMemoryLimit,
                                     std::optional<QString> testUrl) override;
    DeferredConnectionResult reconnect(QString profileId, bool disableMemoryLimit,
                                       std::optional<QString> testUrl) override;
    DeferredConnectionResult disconnect() override;
    Broadcast<ConnectionStatus> watchConnectionStatus() override;
    [[nodiscard]] std::optional<SingboxConfigOption> lastAppliedOptions() const override
    {
        return lastAppliedConfigOption;
    }

    // Remembers options as applied, then pushes them; a test URL (even an empty one) replaces the options'
    // connection test URL and turns off execute-config-as-is in what the core gets.
    DeferredConnectionResult applyConfigOption(SingboxConfigOption options, std::optional<QString> testUrl);
    // Unreadable options are InvalidConfigOption without a message.
    DeferredResult<SingboxConfigOption, ConnectionFailure> getConfigOption();

    // The options as last given to applyConfigOption, before the test-URL override; nothing before the first.
    std::optional<SingboxConfigOption> lastAppliedConfigOption;
    // True once a set-up of the core succeeded.
    bool isSetUp = false;

private:
    QCoro::Task<ConnectionResult> doSetup();
    QCoro::Task<ConnectionResult> doConnect(QString profileId, bool disableMemoryLimit,
                                            std::optional<QString> testUrl, bool restart);
    QCoro::Task<ConnectionResult> doDisconnect();
    QCoro::Task<ConnectionResult> doApplyConfigOption(SingboxConfigOption options,
                                                      std::optional<QString> testUrl);
    QCoro::Task<Result<SingboxConfigOption, ConnectionFailure>> doGetConfigOption();
    QCoro::Task<ConnectionResult> checkPrivilege(bool enableTun);

    Directories m_directories;
    std::shared_ptr<SingboxService> m_singbox;
    std::shared_ptr<ConnectionPlatformSource> m_platformSource;
    std::shared_ptr<ConfigOptionRepository> m_optionRepository;
    ProfilePathResolver m_paths;
    Lifetime m_lifetime; // last: ends before the members it guards
};

extern const Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider;

} // namespace zindle
