#pragma once

#include "features/panel/data/http_service.h"
#include "features/panel/model/notice.h"

#include <QCoroTask>
#include <QList>

namespace zindle {

// The signed-in user's announcements.
class NoticeService
{
public:
    static inline const QString fetchPath = QStringLiteral("/api/v1/user/notice/fetch");

    // With the stored token. Items that are not objects are skipped. Never fails: without a token, with a
    // "data" that is not a list, or on any failure (one item's conversion included) the list is empty.
    QCoro::Task<QList<Notice>> getNotices();

private:
    HttpService m_http;
};

} // namespace zindle
