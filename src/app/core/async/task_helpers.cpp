#include "core/async/task_helpers.h"

namespace zindle::detail {

QCoro::Task<> runDetached(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(ErrorInfo::current());
    }
}

} // namespace zindle::detail
