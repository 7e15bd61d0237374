#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>

namespace zindle {

// The payment callback channel: calls the installed routine for each "onPaymentCallback" call that carries
// a text "trade_no".
class PaymentDeepLinkHandler
{
public:
    static void initialize(std::function<void(QString tradeNo)> onPayment);
    static void dispose();
    [[nodiscard]] static bool isInitialized();
    // A call arriving on the channel.
    static void handleCall(const QString& method, const QVariantMap& arguments);
};

} // namespace zindle
