/*
 * Supplies the notice list by awaiting one call to the panel's notice service.
 */
#include "features/home/notice/notice_provider.h"

#include "features/panel/data/notice_service.h"

namespace zindle {

const FutureProvider<QList<Notice>> noticeProvider{"noticeProvider",
                                                   [](Ref) -> QCoro::Task<QList<Notice>> {
                                                       // As a local of the coroutine the service lives in
                                                       // its frame, so it outlasts the suspended request.
                                                       NoticeService service;
                                                       QList<Notice> notices = co_await service.getNotices();
                                                       co_return notices;
                                                   },
                                                   AutoDispose{}};

} // namespace zindle
