#pragma once

#include <QCoroTask>
#include <QSet>

namespace zindle::platform {

// Switches off the desktop's proxy settings that point at the app's local mixed port on a loopback address.
// Implementations keep no state between calls: every call reads the system afresh. A call's object must
// live until the call ends.
class SystemProxyBackend
{
public:
    virtual ~SystemProxyBackend() = default;

    // At quit: switches off the settings pointing at port. True when at least one was switched off.
    virtual QCoro::Task<bool> clear(int port) = 0;
    // At start-up: switches off the settings pointing at one of ports where nothing accepts connections.
    // True when at least one was switched off.
    virtual QCoro::Task<bool> clearDangling(QSet<int> ports) = 0;
};

} // namespace zindle::platform
