/*
 * Passes errors to one replaceable handler guarded by a mutex, or prints them to stderr when none
 * is set. It also renders the current call stack as numbered lines with readable C++ names.
 */
#include "core/async/uncaught_error.h"

#include <cstdio>
#include <cxxabi.h>
#include <execinfo.h>
#include <memory>
#include <mutex>

namespace zindle {

namespace {
std::mutex g_mutex;
UncaughtErrorHandler g_handler;
} // namespace

void setUncaughtErrorHandler(UncaughtErrorHandler handler)
{
    std::scoped_lock lock(g_mutex);
    g_handler = std::move(handler);
}

void reportUncaughtError(const ErrorInfo& error)
{
    UncaughtErrorHandler handler;
    {
        // Copied under the lock but called outside it, so a handler may itself report an error or
        // replace the handler without deadlocking.
        std::scoped_lock lock(g_mutex);
        handler = g_handler;
    }
    if (handler) {
        handler(error);
        return;
    }
    std::fprintf(stderr, "Uncaught error: %s\n", error.text().toUtf8().constData());
}

QString currentStackText(int skipFrames)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, n), &std::free);
    if (!symbols)
        return {};
    QString out;
    for (int i = skipFrames; i < n; ++i) {
        QString line = QString::fromUtf8(symbols.get()[i]);
        // "lib(mangled+0x12) [0x...]": demangle the middle part when we can.
        const auto open = line.indexOf(u'('), plus = line.indexOf(u'+', open);
        // For "lib(_Z3foov+0x12)" open is 3 and plus is 11, so the 7 characters between them
        // become "foo()". "lib(+0x12)" has no name and stays as it is, as does a name that fails
        // to demangle.
        if (open >= 0 && plus > open + 1) {
            const QByteArray mangled = line.mid(open + 1, plus - open - 1).toUtf8();
            int status = 0;
            std::unique_ptr<char, decltype(&std::free)> name(
                abi::__cxa_demangle(mangled.constData(), nullptr, nullptr, &status), &std::free);
            if (status == 0 && name)
                line = line.left(open + 1) + QString::fromUtf8(name.get()) + line.mid(plus);
        }
        out += QStringLiteral("#%1 %2\n").arg(i - skipFrames).arg(line);
    }
    return out.trimmed();
}

} // namespace zindle
