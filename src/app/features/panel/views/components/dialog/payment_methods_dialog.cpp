#include "payment_methods_dialog.h"

#include <QDebug>

namespace zindle {

void showPaymentMethodsDialog(QQuickItem*, ProviderContainer&, PaymentMethodsRequest request)
{
    qDebug() << "payment methods: no sheet for order" << request.tradeNo;
}

} // namespace zindle
