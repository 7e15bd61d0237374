#include "payment_flow.h"

namespace zindle {

bool PaymentFlow::isRunning(const QString&)
{
    return false;
}

} // namespace zindle
