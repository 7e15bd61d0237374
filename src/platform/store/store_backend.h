#pragma once

#include "core/async/broadcast.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zindle::platform {

enum class StorePurchaseStatus { pending, purchased, error, restored, canceled };

// "pending", "purchased", "error", "restored" or "canceled".
[[nodiscard]] QString storePurchaseStatusName(StorePurchaseStatus status);

struct StorePurchaseError
{
    QString code;
    std::optional<QString> message;
    bool operator==(const StorePurchaseError&) const = default;
};

// One transaction as the store reports it in its purchase updates.
struct StorePurchase
{
    // The store's id of the transaction; finishing names the transaction by it.
    QString transactionId;
    QString productId;
    // What the store issues for server-side verification; a secret of the user's purchase, never logged.
    QString verificationData;
    // The purchase instant in milliseconds since the Unix epoch, as text.
    std::optional<QString> transactionDate;
    StorePurchaseStatus status = StorePurchaseStatus::pending;
    std::optional<StorePurchaseError> error;
    // The store waits for the app to finish the transaction.
    bool awaitingCompletion = false;
    bool operator==(const StorePurchase&) const = default;
};

// A store operation that failed; the text is the store's own.
class StoreError : public std::runtime_error
{
public:
    explicit StoreError(const QString& text)
        : std::runtime_error(text.toStdString())
    { }
    [[nodiscard]] QString text() const { return QString::fromUtf8(what()); }
};

// The platform store's in-app purchase service, as far as the app uses it: no product query, no purchase
// call. Everything runs on the GUI thread.
class StoreBackend
{
public:
    virtual ~StoreBackend() = default;

    // Whether this platform has a store at all; without one nothing else needs asking.
    [[nodiscard]] virtual bool exists() const = 0;
    // The stream of purchase-update lists; several listeners, it may report errors, and it may end. After
    // an end, the next call hands out the store's new stream.
    [[nodiscard]] virtual Broadcast<QList<StorePurchase>> purchaseUpdates() = 0;
    // Tells the store the app is done with the transaction. Fails with StoreError.
    virtual QCoro::Task<> completePurchase(StorePurchase purchase) = 0;
    // Asks the store to deliver past purchases again on the update stream. Fails with StoreError.
    virtual QCoro::Task<> restorePurchases() = 0;
    // Whether the store can take payments now. Fails with StoreError.
    virtual QCoro::Task<bool> isAvailable() = 0;
};

// The store of a platform without one: unavailable at once, no updates, every other operation a failure.
class NullStoreBackend final : public StoreBackend
{
public:
    static inline const QString noStoreMessage = QStringLiteral("there is no app store on this platform");

    [[nodiscard]] bool exists() const override { return false; }
    [[nodiscard]] Broadcast<QList<StorePurchase>> purchaseUpdates() override { return m_updates; }
    QCoro::Task<> completePurchase(StorePurchase purchase) override;
    QCoro::Task<> restorePurchases() override;
    QCoro::Task<bool> isAvailable() override;

private:
    Broadcast<QList<StorePurchase>> m_updates;
};

} // namespace zindle::platform
