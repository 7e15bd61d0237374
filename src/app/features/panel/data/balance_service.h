#pragma once

#include "features/panel/data/http_service.h"

#include <QCoroTask>

namespace zindle {

// Moving commission into the account balance.
class BalanceService
{
public:
    static inline const QString transferPath = QStringLiteral("/api/v1/user/transfer");
    static inline const QString transferFailureMessage = QStringLiteral("Failed to transfer commission");

    // {transfer_amount} in whole cents. True once the panel confirmed the transfer with a "data" that is
    // neither null nor false; any other answer fails with its "message", or "Failed to transfer commission".
    QCoro::Task<bool> transferCommission(QString token, qint64 amount);

private:
    HttpService m_http;
};

} // namespace zindle
