/*
 * Loads the announcements with the stored token, converting one list item at a time. A
 * std::exception on the way becomes a logged warning, so callers see the same empty list for a
 * failure as for no announcements.
 */
#include "features/panel/data/notice_service.h"

#include "core/logger/logger.h"
#include "features/panel/data/detail/service_helpers.h"
#include "features/panel/data/panel_credentials.h"

namespace zindle {

using namespace panel_detail;

QCoro::Task<QList<Notice>> NoticeService::getNotices()
{
    QList<Notice> notices;
    try {
        const std::optional<QString> token = co_await getToken();
        if (!token)
            co_return notices;
        const Json answer = co_await m_http.getRequest(fetchPath, authorization(*token));
        const Json* data = dataOf(answer);
        if (!data || !data->is_array())
            co_return notices;
        for (const Json& item : *data)
            if (item.is_object())
                notices.append(Notice::fromJson(item));
    } catch (const std::exception& e) {
        Logger::get(QStringLiteral("NoticeService"))
            .warning(QStringLiteral("notices not loaded"), QString::fromUtf8(e.what()));
        // Drops what was converted before the failure: when the third of five items throws, the
        // first two are not returned.
        notices.clear();
    }
    co_return notices;
}

} // namespace zindle
