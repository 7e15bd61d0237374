#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/invite_code.h"

#include <QCoroTask>
#include <QList>

namespace zindle {

// The user's invitation codes and links.
class InviteCodeService
{
public:
    static inline const QString fetchPath = QStringLiteral("/api/v1/user/invite/fetch");
    static inline const QString savePath = QStringLiteral("/api/v1/user/invite/save");
    static inline const QString noBaseUrlMessage = QStringLiteral("Base URL is not set.");
    static inline const QString noCodesMessage = QStringLiteral("Failed to retrieve invite codes");

    // The base URL, "/#/register?code=" and the code; fails with "Base URL is not set." before discovery.
    [[nodiscard]] static QString getInviteLink(const QString& code);
    // The "codes" inside the "data" object. A "data" that is missing or not an object fails with "Failed to
    // retrieve invite codes"; "codes" that are not a list of objects are a conversion failure.
    QCoro::Task<QList<InviteCode>> fetchInviteCodes(QString token);
    // True once the panel made a new code.
    QCoro::Task<bool> generateInviteCode(QString token);

private:
    HttpService m_http;
};

} // namespace zindle
