#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/model/order.h"
#include "features/panel/model/plan.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <array>
#include <optional>

namespace zindle {

// What the plan shop shows: the panel's plans in its order, whether a load runs, and the text of the last
// failed load.
struct PurchaseState
{
    QList<Plan> plans;
    bool isLoading = false;
    std::optional<QString> error;

    bool operator==(const PurchaseState&) const = default;
};

// The plan shop's plans. Kept for the process: plans loaded once stay until the next load replaces them.
class PurchaseViewModel : public Notifier<PurchaseState>
{
public:
    PurchaseState build(Ref& ref) override;
    // Loading, then the panel's plans (none without a stored token); a failure keeps the plans and sets
    // error. Never fails outward.
    QCoro::Task<> fetchPlans();
};

extern const NotifierProvider<PurchaseViewModel> purchaseViewModelProvider;

// One billing period of a plan: its price key and the text keys of its row label and its period suffix.
struct PlanPeriod
{
    const char* key;
    const char* labelKey;
    const char* periodKey;
    std::optional<double> Plan::*price;
};

// The seven periods in the order that decides ties, rows and the headline price.
extern const std::array<PlanPeriod, 7> planPeriods;

// The first period with a price; none when the plan has no price at all.
[[nodiscard]] const PlanPeriod* headlinePeriod(const Plan& plan);
// The period's suffix after the headline price: "/ month" for "/month", "/ one-time" for "one-time"; empty
// without a price.
[[nodiscard]] QString headlinePeriodSuffix(const Plan& plan);

// The unpaid-order banner's order and the token it was read with.
struct UnpaidOrder
{
    Order order;
    QString token;
};

// The first unpaid order of the stored token's orders; none without a token, without an unpaid order or when
// the orders cannot be fetched.
QCoro::Task<std::optional<UnpaidOrder>> findUnpaidOrder();
// Whether the order can be paid from the banner: it needs its trade number and total amount.
[[nodiscard]] bool payableFromBanner(const Order& order);

} // namespace zindle
