/*
 * Passes payment callbacks from a named-method channel to one process-wide routine. initialize()
 * installs the routine, replacing any earlier one, and dispose() removes it; a call that arrives
 * with none installed is dropped, not queued for later.
 */
#include "features/panel/service/payment_deep_link_handler.h"

#include "core/logger/logger.h"

namespace zindle {

namespace {

std::function<void(QString)>& routine()
{
    static std::function<void(QString)> onPayment;
    return onPayment;
}

Logger& handlerLog()
{
    return Logger::get(QStringLiteral("PaymentDeepLinkHandler"));
}

} // namespace

void PaymentDeepLinkHandler::initialize(std::function<void(QString tradeNo)> onPayment)
{
    routine() = std::move(onPayment);
    handlerLog().debug(QStringLiteral("payment callback channel ready"));
}

void PaymentDeepLinkHandler::dispose()
{
    routine() = {};
}

bool PaymentDeepLinkHandler::isInitialized()
{
    return static_cast<bool>(routine());
}

void PaymentDeepLinkHandler::handleCall(const QString& method, const QVariantMap& arguments)
{
    const QVariant tradeNo = arguments.value(QStringLiteral("trade_no"));
    // A missing "trade_no" yields an invalid QVariant and a numeric one has another type, so both
    // are ignored without a log line. An empty text does pass and reaches the routine.
    if (method != u"onPaymentCallback" || tradeNo.typeId() != QMetaType::QString)
        return;
    if (!routine()) {
        handlerLog().debug(QStringLiteral("[onPaymentCallback] dropped: no receiver"));
        return;
    }
    handlerLog().debug(QStringLiteral("[onPaymentCallback] received"));
    // A copy: the routine may dispose the channel while it runs.
    const std::function<void(QString)> onPayment = routine();
    onPayment(tradeNo.toString());
}

} // namespace zindle
