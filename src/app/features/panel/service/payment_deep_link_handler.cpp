#include "features/panel/service/payment_deep_link_handler.h"

namespace zindle {

namespace {
std::function<void(QString)>& routine()
{
    static std::function<void(QString)> onPayment;
    return onPayment;
}
} // namespace

void PaymentDeepLinkHandler::initialize(std::function<void(QString tradeNo)> onPayment)
{
    routine() = std::move(onPayment);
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
    if (method != u"onPaymentCallback" || tradeNo.typeId() != QMetaType::QString || !routine())
        return;
    routine()(tradeNo.toString());
}

} // namespace zindle
