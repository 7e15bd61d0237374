#pragma once

#include "core/async/async_value.h"
#include "core/async/one_shot.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/connection/data/connection_repository.h"
#include "features/connection/model/connection_status.h"
#include "features/profile/model/profile_entity.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// The connection state every screen shows: loading until the core's first status, then the core's status,
// or the failure of the last connect, disconnect or reconnect until the next status replaces it. The only
// caller of the repository's lifecycle operations. Lives for the whole process.
class ConnectionNotifier
    : public Notifier<AsyncValue<ConnectionStatus>>
    , public AppLogger
{
public:
    using ResultType = ConnectionStatus;

    AsyncValue<ConnectionStatus> build(Ref& ref) override;

    // Connects the active profile when disconnected (or failed), disconnects when connected. A toggle while
    // the core is switching, or while an earlier toggle waits for the core's answer, does nothing.
    QCoro::Task<> toggleConnection();
    // Restarts the core with profile while connected (stops it when there is no profile). A reconnect while
    // one runs is dropped. Virtual so that tests of its callers can record it.
    virtual QCoro::Task<> reconnect(std::optional<ProfileEntity> profile);
    // Stops the core when connected or connecting; a connect still waiting for the core's answer is waited
    // for, and stopped when it succeeded. Virtual so that tests of the quit path can make it hang or fail.
    virtual QCoro::Task<> abortConnection();

    bool reconnectInProgress = false;

private:
    // The toggle waiting for the core's answer; connected tells whether it started the core.
    struct Toggle
    {
        OneShot<> done;
        bool connected = false;
        // A connect (from disconnected or a failure), else a disconnect.
        bool connecting = false;
    };
    class ToggleScope;
    // True when the status already shows where the toggle leads, or a failure: the button is enabled again
    // although the toggle is still finishing.
    [[nodiscard]] bool showsOutcomeOf(const Toggle& toggle) const;

    static QCoro::Task<> watchStatuses(ConnectionNotifier* self, LifetimeToken alive,
                                       std::shared_ptr<ConnectionRepository> repository, Ref ref);
    void onStatus(const ConnectionStatus& status);
    void onActiveProfile(const AsyncValue<std::optional<ProfileEntity>>& value);
    // Every state change goes through here: the heavy impact on entering Connected from another status.
    void updateState(AsyncValue<ConnectionStatus> next);
    void setFailure(const ConnectionFailure& failure);

    // Connects the active profile; true when the core accepted the start.
    QCoro::Task<bool> _connect();
    QCoro::Task<> _disconnect();
    QCoro::Task<> writeStartedByUser(bool value);

    ProviderContainer* m_container = nullptr;
    std::shared_ptr<ConnectionRepository> m_repository;
    std::optional<ProfileEntity> m_activeProfile;
    std::shared_ptr<Toggle> m_toggle;
    Subscription m_statuses;
    bool m_inBuild = false;
    std::optional<AsyncValue<ConnectionStatus>> m_builtState;
};

extern const NotifierProvider<ConnectionNotifier> connectionNotifierProvider;

} // namespace zindle
