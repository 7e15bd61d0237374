#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/model/order.h"
#include "features/panel/notifier/screen_handle.h"
#include "features/panel/views/components/dialog/payment_methods_dialog.h"
#include "features/panel/views/purchase_view_model.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QVariantList>
#include <optional>

class QQuickItem;

namespace zindle {

// The plan shop ("/purchase"): plan cards, the unpaid-order banner and the way into the purchase sheet. While
// it exists it is the store's success action and the post-payment update's page to rebuild.
class PurchasePageModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // Cards: name, price (null: none), period, content (empty: none).
    Q_PROPERTY(QVariantList plans READ plans NOTIFY plansChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY plansChanged)
    Q_PROPERTY(bool failed READ failed NOTIFY plansChanged)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY bannerChanged)
    Q_PROPERTY(QString bannerOrderNumber READ bannerOrderNumber NOTIFY bannerChanged)
    // Without a trade number or total amount the order cannot be paid from the banner: no tap action.
    Q_PROPERTY(bool bannerTappable READ bannerTappable NOTIFY bannerChanged)

public:
    explicit PurchasePageModel(QObject* parent = nullptr);
    explicit PurchasePageModel(ProviderContainer& container, QObject* parent = nullptr);
    ~PurchasePageModel() override;

    [[nodiscard]] QVariantList plans() const;
    [[nodiscard]] bool loading() const { return m_state.isLoading; }
    [[nodiscard]] bool failed() const { return m_state.error.has_value(); }
    [[nodiscard]] bool bannerShown() const { return m_banner.has_value(); }
    [[nodiscard]] QString bannerOrderNumber() const;
    [[nodiscard]] bool bannerTappable() const { return m_banner && payableFromBanner(*m_banner); }
    [[nodiscard]] std::optional<Order> bannerOrder() const { return m_banner; }

    // Loads the plans and, with them, the banner's order.
    Q_INVOKABLE void fetchPlans();
    // Reads the orders again for the banner; it keeps what it shows until they arrive.
    Q_INVOKABLE void refreshBanner();
    // Checks the token over a loading overlay, then asks the page for the purchase sheet.
    Q_INVOKABLE void openPurchase(int index, QQuickItem* context);
    Q_INVOKABLE void bannerTapped(QQuickItem* context);
    Q_INVOKABLE void openOrders();

    // What the banner's tap hands the payment-methods sheet (the amount in currency units).
    [[nodiscard]] static PaymentMethodsRequest bannerPaymentRequest(const Order& order,
                                                                    nlohmann::ordered_json methods);
    // The store recovery first: true when it restored a purchase (the restored notice is shown).
    static QCoro::Task<bool> recoverStorePurchase(ScreenHandle screen, ProviderContainer* container);
    // The payment methods for the banner's order over the loading overlay; none after a failure, which is
    // shown as "Payment error: …".
    static QCoro::Task<std::optional<PaymentMethodsRequest>>
    unpaidOrderPayment(ScreenHandle screen, QPointer<QQuickItem> context, Order order, QString token);

signals:
    void plansChanged();
    void bannerChanged();
    // The token is there: the page opens the purchase sheet for plan (an opaque value).
    void purchaseRequested(const QVariant& plan);

private:
    void attach();
    QCoro::Task<> openPurchaseNow(Plan plan, QPointer<QQuickItem> context);
    QCoro::Task<> bannerTappedNow(Order order, QString token, QPointer<QQuickItem> context);
    [[nodiscard]] ScreenHandle screen() const;

    PurchaseState m_state;
    std::optional<Order> m_banner;
    QString m_bannerToken;
    bool m_bannerLoaded = false;
};

} // namespace zindle
