/*
 * Lets a coroutine yield to the event loop, and runs a task nobody awaits so that its errors still
 * reach the uncaught-error sink.
 */
#include "core/async/task_helpers.h"

#include <QCoreApplication>

namespace zindle {

QCoro::Task<> nextTurn()
{
    const OneShot<> turn;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [turn] { turn.complete(); }, Qt::QueuedConnection);
    co_await turn;
}

} // namespace zindle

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
