#include "features/home/notice/notice_provider.h"

#include "features/panel/data/notice_service.h"

namespace zindle {

const FutureProvider<QList<Notice>> noticeProvider{"noticeProvider",
                                                   [](Ref) -> QCoro::Task<QList<Notice>> {
                                                       NoticeService service;
                                                       co_return co_await service.getNotices();
                                                   },
                                                   AutoDispose{}};

} // namespace zindle
