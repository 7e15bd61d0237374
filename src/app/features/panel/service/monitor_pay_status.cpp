/*
 * Polls one order's status with a chain of single-shot timers and hands a final outcome to the
 * caller's callback. Each tick re-arms the timer and, unless a request is still open, launches
 * ask(), whose answer or failure comes back through onAnswer(). A final status goes to report(),
 * while a stop or the time limit goes through halt() with no callback. A map shared by all pollers
 * owns the running ones, so code that drops an entry must hold its own reference while it still
 * uses the poller.
 */
#include "features/panel/service/monitor_pay_status.h"

#include "core/async/task_helpers.h"
#include "core/async/uncaught_error.h"
#include "features/panel/data/order_service.h"

#include <optional>

namespace zindle {

namespace {

// The map holds shared ownership, so a poller whose caller discards the returned pointer still
// lives until its entry goes.
MonitorPayStatus::Registry& registry()
{
    static MonitorPayStatus::Registry pollers;
    return pollers;
}

Logger& pollerLog()
{
    return Logger::get(QStringLiteral("MonitorPayStatus"));
}

QString registeredList()
{
    return registry().keys().join(QStringLiteral(", "));
}

} // namespace

MonitorPayStatus::MonitorPayStatus(Token) { }

MonitorPayStatus::~MonitorPayStatus() = default;

std::shared_ptr<MonitorPayStatus> MonitorPayStatus::monitorOrderStatus(QString tradeNo, QString token,
                                                                       Callback callback)
{
    // An earlier poller of this order would poll on unseen and could still report.
    if (const auto earlier = registry().value(tradeNo)) {
        // Only the log line depends on isRunning(). A poller that was stopped but is still
        // registered is halted again, which changes nothing.
        if (earlier->isRunning())
            pollerLog().info(QStringLiteral("order [%1] already had a poller, which stops").arg(tradeNo));
        earlier->halt();
    }
    auto poller = std::make_shared<MonitorPayStatus>(Token{});
    // Registration and the log line come before start(), because start() takes tradeNo by move.
    // The insert replaces the entry of an earlier poller, which by then has been halted.
    registry().insert(tradeNo, poller);
    pollerLog().info(
        QStringLiteral("monitoring order [%1], [%2] pollers registered").arg(tradeNo).arg(registry().size()));
    poller->start(std::move(tradeNo), std::move(token), std::move(callback));
    return poller;
}

QCoro::Task<nlohmann::ordered_json> MonitorPayStatus::getOrderDetails(QString tradeNo, QString token)
{
    // The service is a local of the coroutine, so it stays alive across the await until the answer
    // is there.
    OrderService orders;
    const nlohmann::ordered_json answer
        = co_await orders.getOrderDetails(std::move(tradeNo), std::move(token));
    co_return answer;
}

void MonitorPayStatus::start(QString tradeNo, QString token, Callback callback)
{
    m_tradeNo = std::move(tradeNo);
    m_token = std::move(token);
    m_callback = std::move(callback);
    m_elapsed = 0;
    m_finished = false;
    m_cancelled = false;
    m_running = true;
    // The first request goes out one interval after the start, not at once: nothing is asked at 0
    // s, and the first tick comes at 10 s.
    schedule();
}

void MonitorPayStatus::schedule()
{
    // The handle is a member: the timer cannot fire once the poller is gone.
    m_timer = TimerSource::instance().singleShot(interval, [this] { tick(); });
}

void MonitorPayStatus::tick()
{
    // Unregistering may drop the last owner.
    const auto self = shared_from_this();
    // The count is tested before it is raised. The 120th tick finds 1190, raises it to 1200 and
    // may still send a request; the 121st finds 1200 and ends the run.
    if (m_finished || m_cancelled || m_elapsed >= int(limit.count())) {
        halt();
        unregister();
        logger().info(QStringLiteral("order [%1] not settled within [%2] s, monitoring ends")
                          .arg(m_tradeNo)
                          .arg(m_elapsed));
        return;
    }
    m_elapsed += int(interval.count());
    // Re-arming before the request keeps the ticks independent of how long the panel takes. If the
    // request sent at 10 s is answered at 35 s, the ticks at 20 s and 30 s send nothing and the
    // one at 40 s asks again.
    schedule();
    if (m_awaitingAnswer) {
        logger().debug(
            QStringLiteral("order [%1]: the last status request is unanswered, none sent").arg(m_tradeNo));
        return;
    }
    // Set before ask() is launched: if ask() finished without suspending, setting it afterwards
    // would undo the reset in onAnswer() and no later tick would send a request.
    m_awaitingAnswer = true;
    detached(ask(m_tradeNo, m_token));
}

QCoro::Task<> MonitorPayStatus::ask(QString tradeNo, QString token)
{
    // Taken before the await, because the poller can be destroyed while the request is out. After
    // the await no member may be touched until this token has been tested.
    const LifetimeToken alive = m_lifetime.token();
    std::optional<nlohmann::ordered_json> answer;
    QString failure;
    try {
        answer = co_await getOrderDetails(std::move(tradeNo), std::move(token));
    } catch (...) {
        failure = ErrorInfo::current().text();
    }
    // A poller that is gone was stopped: its answer means nothing any more.
    if (alive)
        onAnswer(answer ? &*answer : nullptr, failure);
}

void MonitorPayStatus::onAnswer(const nlohmann::ordered_json* answer, const QString& failure)
{
    // Cleared ahead of every early return, so that a failed or malformed answer does not block the
    // next tick's request.
    m_awaitingAnswer = false;
    // Stopped, reported or timed out while the request was on its way.
    if (!m_running)
        return;
    if (!answer) {
        logger().warning(QStringLiteral("Error while checking order status: ") + failure);
        return;
    }
    // On JSON that is not an object, find() returns end(), so an array or a plain string also ends
    // up in the branch for missing data.
    const auto data = answer->find("data");
    if (data == answer->end() || data->is_null()) {
        logger().warning(QStringLiteral("Failed to get valid order status: 订单详情响应中没有data字段"));
        return;
    }
    const nlohmann::ordered_json* status = nullptr;
    if (data->is_object()) {
        const auto it = data->find("status");
        if (it != data->end())
            status = &*it;
    }
    // Only JSON integers count: 3 is a payment, while 3.0 or "3" is logged as unexpected and
    // polled again. An unsigned value too large for qint64 turns negative, so it cannot be
    // mistaken for 0, 2 or 3.
    if (status && status->is_number_integer()) {
        const qint64 value
            = status->is_number_unsigned() ? qint64(status->get<quint64>()) : status->get<qint64>();
        if (value == 3) {
            report(true);
            return;
        }
        if (value == 2) {
            report(false);
            return;
        }
        if (value == 0) {
            logger().debug(QStringLiteral("order [%1] unpaid").arg(m_tradeNo));
            return;
        }
    }
    // Only 2 is final: any other status may still turn into a payment within the time limit.
    const QString shown = status ? QString::fromStdString(
                              status->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace))
                                 : QStringLiteral("none");
    logger().info(
        QStringLiteral("order [%1] has the unexpected status [%2], polling on").arg(m_tradeNo, shown));
}

void MonitorPayStatus::report(bool paid)
{
    const auto self = shared_from_this();
    // Moved out first, because halt() empties m_callback. The poller is also halted and
    // unregistered before the call, so the callback may start a new poller for the same order
    // without this one interfering.
    Callback callback = std::move(m_callback);
    m_finished = true;
    halt();
    unregister();
    logger().info(paid ? QStringLiteral("order [%1] paid, monitoring ends").arg(m_tradeNo)
                       : QStringLiteral("order [%1] cancelled, monitoring ends").arg(m_tradeNo));
    if (!callback)
        return;
    try {
        callback(paid);
    } catch (...) {
        reportUncaughtError(ErrorInfo::current());
    }
}

void MonitorPayStatus::halt()
{
    m_running = false;
    m_timer.cancel();
    m_callback = {};
}

void MonitorPayStatus::unregister()
{
    const auto it = registry().find(m_tradeNo);
    // The entry may already belong to a newer poller of the same order, which must stay. Erasing
    // can release the last registry reference, so tick() and report() hold one of their own.
    if (it != registry().end() && it->get() == this)
        registry().erase(it);
}

void MonitorPayStatus::stopMonitoring()
{
    if (!m_running)
        return;
    m_cancelled = true;
    halt();
    logger().info(QStringLiteral("✅ 订单状态监控已停止"));
}

void MonitorPayStatus::forceStopMonitoring(const QString& tradeNo)
{
    pollerLog().info(
        QStringLiteral("force stop of order [%1], registered: [%2]").arg(tradeNo, registeredList()));
    // This copy keeps the poller alive past the removal below, and with it tradeNo, should the
    // caller have passed the poller's own tradeNo().
    const auto poller = registry().value(tradeNo);
    if (!poller) {
        pollerLog().info(QStringLiteral("no poller of order [%1]").arg(tradeNo));
        return;
    }
    poller->stopMonitoring();
    registry().remove(tradeNo);
}

void MonitorPayStatus::forceStopAllMonitoring()
{
    pollerLog().info(QStringLiteral("stopping all pollers, [%1] registered").arg(registry().size()));
    // A copy: stopping must not walk the map it changes.
    const Registry pollers = registry();
    for (const auto& poller : pollers)
        poller->stopMonitoring();
    registry().clear();
    pollerLog().info(QStringLiteral("all pollers stopped, [%1] registered").arg(registry().size()));
}

bool MonitorPayStatus::completeAsPaid(const QString& tradeNo)
{
    const auto poller = registry().value(tradeNo);
    if (!poller || !poller->isRunning()) {
        pollerLog().debug(QStringLiteral("order [%1] paid, no running poller").arg(tradeNo));
        return false;
    }
    // A status request still on its way does no harm: report() clears m_running, and onAnswer()
    // then drops the late answer.
    poller->report(true);
    return true;
}

const MonitorPayStatus::Registry& MonitorPayStatus::_activeInstances()
{
    return registry();
}

void MonitorPayStatus::resetRegistry()
{
    // The map is emptied before the pollers are halted, so whatever runs while their callbacks are
    // released already sees an empty registry.
    const Registry pollers = std::exchange(registry(), {});
    for (const auto& poller : pollers)
        poller->halt();
}

} // namespace zindle
