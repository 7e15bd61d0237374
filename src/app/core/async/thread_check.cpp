/*
 * Compares the calling thread with the one the application object lives in and aborts on a
 * mismatch.
 */
#include "core/async/thread_check.h"

#include <QCoreApplication>
#include <QThread>

namespace zindle {

void assertGuiThread(const char* what)
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() != app->thread()) [[unlikely]]
        qFatal("%s called off the GUI thread", what);
}

} // namespace zindle
