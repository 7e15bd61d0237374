#pragma once

#include <QString>

namespace zindle {

// A payment in progress for one order: it outlives the sheet that started it and ends with its outcome.
class PaymentFlow
{
public:
    // Whether a flow for tradeNo is running now (the user may be paying it in the browser).
    [[nodiscard]] static bool isRunning(const QString& tradeNo);
};

} // namespace zindle
