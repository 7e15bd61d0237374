/*
 * Loads the plans the shop shows and derives the price text and payable order that go with them. A
 * fetch publishes a loading state, awaits the service, then publishes either new plans or an error
 * text through the same notifier state. The period table turns a plan's optional prices into one
 * headline period. The search for an unpaid order stays outside that state: each call reads the
 * stored token and the orders afresh and returns both together.
 */
#include "features/panel/views/purchase_view_model.h"

#include "core/async/stream_error.h"
#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "features/panel/data/order_service.h"
#include "features/panel/data/panel_credentials.h"
#include "features/panel/data/purchase_service.h"

namespace zindle {

namespace {

Logger& purchaseViewLog()
{
    return Logger::get(QStringLiteral("PurchaseViewModel"));
}

} // namespace

const std::array<PlanPeriod, 7> planPeriods{{
    {"month_price", "purchase.monthPrice", "purchase.monthlyPeriod", &Plan::monthPrice},
    {"quarter_price", "purchase.quarterPrice", "purchase.quarterlyPeriod", &Plan::quarterPrice},
    {"half_year_price", "purchase.halfYearPrice", "purchase.halfYearlyPeriod", &Plan::halfYearPrice},
    {"year_price", "purchase.yearPrice", "purchase.yearlyPeriod", &Plan::yearPrice},
    {"two_year_price", "purchase.twoYearPrice", "purchase.twoYearlyPeriod", &Plan::twoYearPrice},
    {"three_year_price", "purchase.threeYearPrice", "purchase.threeYearlyPeriod", &Plan::threeYearPrice},
    {"onetime_price", "purchase.onetimePrice", "purchase.onetimePeriod", &Plan::onetimePrice},
}};

const PlanPeriod* headlinePeriod(const Plan& plan)
{
    // Table order decides, not the amount: a plan with a quarter and a year price yields the
    // quarter row. A price of 0 still counts, because the test is whether the optional holds a
    // value.
    for (const PlanPeriod& period : planPeriods)
        if (plan.*period.price)
            return &period;
    return nullptr;
}

QString headlinePeriodSuffix(const Plan& plan)
{
    const PlanPeriod* period = headlinePeriod(plan);
    if (!period)
        return {};
    QString text = textByKey(QString::fromLatin1(period->periodKey));
    if (text.isEmpty())
        return {};
    // One leading slash is dropped before the common prefix goes on, so "/month" and "month" both
    // end as "/ month".
    if (text.startsWith(u'/'))
        text = text.mid(1);
    return QStringLiteral("/ ") + text.trimmed();
}

PurchaseState PurchaseViewModel::build(Ref&)
{
    return {};
}

QCoro::Task<> PurchaseViewModel::fetchPlans()
{
    const LifetimeToken alive = lifetime();
    PurchaseState loading = state();
    loading.isLoading = true;
    loading.error.reset();
    setState(loading);
    PurchaseService service;
    std::optional<QList<Plan>> plans;
    std::optional<QString> error;
    try {
        plans = co_await service.fetchPlanData();
    } catch (...) {
        error = errorText(std::current_exception());
        purchaseViewLog().warning(QStringLiteral("plans not loaded: [%1]").arg(*error));
    }
    // The notifier may have ended during the await, so its state must not be touched before this
    // check.
    if (!alive)
        co_return;
    // Read again instead of reusing the copy from before the await, which could overwrite changes
    // made meanwhile. After a failure the list in it is left as it was.
    PurchaseState done = state();
    if (plans)
        done.plans = std::move(*plans);
    done.error = error;
    done.isLoading = false;
    setState(done);
}

const NotifierProvider<PurchaseViewModel> purchaseViewModelProvider{"purchaseViewModelProvider"};

QCoro::Task<std::optional<UnpaidOrder>> findUnpaidOrder()
{
    try {
        const std::optional<QString> token = co_await getToken();
        if (!token)
            co_return std::nullopt;
        OrderService orders;
        const QList<Order> list = co_await orders.fetchUserOrders(*token);
        for (const Order& order : list)
            if (order.status == Order::unpaid)
                co_return UnpaidOrder{.order = order, .token = *token};
    } catch (const std::exception& e) {
        purchaseViewLog().debug(
            QStringLiteral("orders for the banner not fetched: [%1]").arg(QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

bool payableFromBanner(const Order& order)
{
    return order.tradeNo && !order.tradeNo->isEmpty() && order.totalAmount.has_value();
}

} // namespace zindle
