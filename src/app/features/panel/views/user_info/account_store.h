#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/notifier/screen_handle.h"

#include <QCoroTask>
#include <QList>
#include <QVariantMap>
#include <memory>

namespace zindle {

// What the account centre asks of the platform store: whether the app came from it, and the recovery of
// purchases paid there but never verified. The app's own form binds the store purchase service to the
// screen and container it is given.
class AccountStore
{
public:
    virtual ~AccountStore() = default;
    virtual QCoro::Task<bool> isInstalledFromStore(ScreenHandle context, ProviderContainer* container) = 0;
    // One record per store transaction looked at, with its "status" ("recovered", …).
    virtual QCoro::Task<QList<QVariantMap>> recoverUnverifiedOrders(ScreenHandle context,
                                                                    ProviderContainer* container)
        = 0;
};

extern const Provider<std::shared_ptr<AccountStore>> accountStoreProvider;

} // namespace zindle
