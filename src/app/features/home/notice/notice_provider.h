#pragma once

#include "core/providers/provider_container.h"
#include "features/panel/model/notice.h"

#include <QList>

namespace zindle {

// The panel's notices for the signed-in user: one getNotices per showing (disposed once unwatched). Never an
// error: without a token or on any failure the list is empty.
extern const FutureProvider<QList<Notice>> noticeProvider;

} // namespace zindle
