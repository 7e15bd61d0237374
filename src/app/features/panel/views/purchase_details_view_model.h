#pragma once

#include "core/viewmodel/view_model.h"
#include "features/panel/model/plan.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <nlohmann/json.hpp>
#include <optional>

class QQuickItem;

Q_DECLARE_METATYPE(zindle::Plan)

namespace zindle {

// An order to pay: the panel's payment methods and the order's trade number. No methods or no trade number
// means it could not be prepared.
struct PreparedOrder
{
    nlohmann::ordered_json paymentMethods = nlohmann::ordered_json::array();
    std::optional<QString> tradeNo;
};

// The purchase sheet of one plan: the billing period, an optional coupon, and Subscribe, which reuses or
// creates the order and opens the payment-methods sheet for it. Each opening has its own.
class PurchaseDetailsViewModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    // The plan as the shop hands it (an opaque value).
    Q_PROPERTY(QVariant plan READ planValue WRITE setPlanValue NOTIFY planChanged)
    Q_PROPERTY(QString planName READ planName NOTIFY planChanged)
    // Period rows: key, label, price, selected.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString selectedPeriod READ selectedPeriodText NOTIFY changed)
    // The amount to pay: the selected price less the discount, never below 0; null without a selection.
    Q_PROPERTY(QVariant amountToPay READ amountToPay NOTIFY changed)
    Q_PROPERTY(QString couponText READ couponText WRITE setCouponText NOTIFY couponTextChanged)
    Q_PROPERTY(QString couponMessage READ couponMessage NOTIFY changed)
    Q_PROPERTY(bool couponVerified READ couponVerified NOTIFY changed)
    Q_PROPERTY(bool verifyingCoupon READ isVerifyingCoupon NOTIFY changed)
    Q_PROPERTY(bool submitting READ submitting NOTIFY changed)
    Q_PROPERTY(bool canSubscribe READ canSubscribe NOTIFY changed)

public:
    explicit PurchaseDetailsViewModel(QObject* parent = nullptr);
    explicit PurchaseDetailsViewModel(ProviderContainer& container, QObject* parent = nullptr);

    void setPlan(const Plan& plan);
    [[nodiscard]] QVariant planValue() const { return QVariant::fromValue(m_plan); }
    void setPlanValue(const QVariant& plan);
    [[nodiscard]] QString planName() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] QString selectedPeriodText() const { return m_selectedPeriod.value_or(QString()); }
    [[nodiscard]] QVariant amountToPay() const;
    [[nodiscard]] QString couponText() const { return m_couponText; }
    // Every edit clears the coupon message; an applied coupon stays until the next verification or period.
    void setCouponText(const QString& text);
    [[nodiscard]] QString couponMessage() const;
    [[nodiscard]] bool couponVerified() const { return m_couponVerified; }
    [[nodiscard]] bool isVerifyingCoupon() const { return m_verifying > 0; }
    [[nodiscard]] bool submitting() const { return m_submitting; }
    [[nodiscard]] bool canSubscribe() const;

    [[nodiscard]] qint64 planId() const { return m_plan.id; }
    [[nodiscard]] std::optional<double> selectedPrice() const { return m_selectedPrice; }
    [[nodiscard]] std::optional<QString> selectedPeriod() const { return m_selectedPeriod; }
    [[nodiscard]] std::optional<QString> couponMessageKey() const { return m_couponMessageKey; }
    [[nodiscard]] std::optional<QString> appliedCouponCode() const { return m_appliedCouponCode; }
    [[nodiscard]] std::optional<double> discountAmount() const { return m_discountAmount; }
    [[nodiscard]] std::optional<QString> tradeNo() const { return m_tradeNo; }

    // Body and actions side by side: at least 600 wide and at most 500 high.
    Q_INVOKABLE static bool sideBySideFor(qreal width, qreal height) { return width >= 600 && height <= 500; }
    // The cheapest period, equal prices going to the earliest; run once the sheet shows.
    Q_INVOKABLE void selectDefault();
    Q_INVOKABLE void selectPeriod(const QString& key);
    void setSelectedPrice(std::optional<double> price, std::optional<QString> key);
    Q_INVOKABLE void verifyCoupon();
    Q_INVOKABLE void clearCouponMessage();
    // Subscribe: prepares the order and opens the payment-methods sheet over context.
    Q_INVOKABLE void subscribe(QQuickItem* context);

    // Verifies the coupon field's code against the selected period's price; completes when done.
    QCoro::Task<> verifyCouponNow();
    // The payment methods for the order to pay (empty: failure) and tradeNo set; never fails.
    QCoro::Task<nlohmann::ordered_json> handleSubscribe();

    [[nodiscard]] static std::optional<double> findCheapestPrice(const Plan& plan);
    [[nodiscard]] static std::optional<QString> findCheapestPeriod(const Plan& plan,
                                                                   std::optional<double> price);
    // One of the twelve failure keys for a coupon failure's text.
    [[nodiscard]] static QString _mapErrorToKey(const QString& text);
    // The discount of a coupon check's answer on price, at most price. Throws with the failure's text: the
    // panel's "message", "invalid" or "unsupportedType".
    [[nodiscard]] static double couponDiscount(const nlohmann::ordered_json& answer, double price);
    // Reuses the first unpaid order of the plan and period (never while a coupon is applied), or cancels
    // the other unpaid orders (not one being paid now) and creates one with the coupon.
    static QCoro::Task<PreparedOrder> prepareOrder(qint64 planId, QString period,
                                                   std::optional<QString> couponCode);

signals:
    void planChanged();
    void changed();
    void couponTextChanged();
    // A trade number and the payment methods are at hand; the payment-methods sheet opens next.
    void orderReady();
    // Pay was chosen in the payment-methods sheet: this sheet, beneath it, closes.
    void sheetCloseRequested();

private:
    QCoro::Task<> subscribeNow(QPointer<QQuickItem> context);
    void notify() { emit changed(); }

    Plan m_plan;
    std::optional<QString> m_selectedPeriod;
    std::optional<double> m_selectedPrice;
    std::optional<QString> m_tradeNo;
    QString m_couponText;
    std::optional<QString> m_couponMessageKey;
    bool m_couponVerified = false;
    int m_verifying = 0;
    std::optional<QString> m_appliedCouponCode;
    std::optional<double> m_discountAmount;
    bool m_submitting = false;
};

} // namespace zindle
