#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"

#include <QByteArray>
#include <QCoroTask>
#include <memory>
#include <optional>

namespace zindle {

// What the connection asks of the operating system.
class ConnectionPlatformSource
{
public:
    virtual ~ConnectionPlatformSource() = default;
    // True when the process may run the virtual interface.
    virtual QCoro::Task<bool> checkPrivilege() = 0;
};

class ConnectionPlatformSourceImpl final
    : public ConnectionPlatformSource
    , public InfraLogger
{
public:
    // Root, or on Linux CAP_NET_ADMIN in the effective set (granted with setcap, so nobody runs the app as
    // root). When asking fails, the core is left to refuse.
    QCoro::Task<bool> checkPrivilege() override;

    // The effective capability set of a /proc/<pid>/status text; nothing when it has no readable line.
    static std::optional<quint64> effectiveCapabilities(const QByteArray& statusText);
    static constexpr int capNetAdmin = 12;
};

extern const Provider<std::shared_ptr<ConnectionPlatformSource>> connectionPlatformSourceProvider;

} // namespace zindle
