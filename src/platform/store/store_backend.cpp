/*
 * Names purchase statuses and implements the store of a platform that has none: finishing and
 * restoring fail when awaited, while the availability query simply answers false.
 */
#include "platform/store/store_backend.h"

namespace zindle::platform {

QString storePurchaseStatusName(StorePurchaseStatus status)
{
    switch (status) {
    case StorePurchaseStatus::pending:
        return QStringLiteral("pending");
    case StorePurchaseStatus::purchased:
        return QStringLiteral("purchased");
    case StorePurchaseStatus::error:
        return QStringLiteral("error");
    case StorePurchaseStatus::restored:
        return QStringLiteral("restored");
    case StorePurchaseStatus::canceled:
        return QStringLiteral("canceled");
    }
    // Reached only when status holds a value outside the enumeration.
    return QStringLiteral("unknown");
}

QCoro::Task<> NullStoreBackend::completePurchase(StorePurchase)
{
    throw StoreError(noStoreMessage);
    // Makes the function a coroutine, so the error reaches the caller through the awaited task
    // instead of being thrown by the call.
    co_return;
}

QCoro::Task<> NullStoreBackend::restorePurchases()
{
    throw StoreError(noStoreMessage);
    co_return;
}

QCoro::Task<bool> NullStoreBackend::isAvailable()
{
    co_return false;
}

} // namespace zindle::platform
