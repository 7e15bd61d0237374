/*
 * Brings termination signals and the end of the session into Qt signals. A Unix signal travels as
 * one byte from the handler through a pipe to readSignal, which runs in the event loop and calls
 * requestExit with the signal's name.
 */
#include "platform/window/app_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zindle::platform {

namespace {

// Global because a signal handler gets no context pointer; index 0 is the read end, index 1 the
// write end.
int g_pipe[2] = {-1, -1};

void onSignal(int signo)
{
    // The handler may interrupt code that is about to read errno, and write can change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Async-signal-safe: a full pipe only drops a repeated request.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

QString signalName(int signo)
{
    switch (signo) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signo);
    }
}

} // namespace

AppLifecycle& AppLifecycle::instance()
{
    static auto* lifecycle = new AppLifecycle;
    return *lifecycle;
}

void AppLifecycle::watchTerminationSignals()
{
    if (m_notifier)
        return;
    // Non-blocking lets readSignal's loop end on an empty pipe and keeps the handler from hanging
    // on a full one. If this fails, m_notifier stays null and a later call tries again.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &AppLifecycle::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed after the pipe exists, so the handler has a valid descriptor to write to.
    for (const int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

void AppLifecycle::watchSession()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || m_session)
        return;
    m_session = true;
    connect(app, &QGuiApplication::commitDataRequest, this, [this] { requestSessionEnd(); });
}

void AppLifecycle::requestExit(const QString& reason)
{
    if (!isSignalConnected(QMetaMethod::fromSignal(&AppLifecycle::exitRequested))) {
        QCoreApplication::exit(0);
        return;
    }
    emit exitRequested(reason);
}

void AppLifecycle::requestSessionEnd()
{
    emit sessionEnding();
}

void AppLifecycle::readSignal()
{
    unsigned char byte = 0;
    // Drains the pipe with one request per byte: SIGTERM then SIGINT gives two.
    while (::read(g_pipe[0], &byte, 1) == 1)
        requestExit(signalName(byte));
}

} // namespace zindle::platform
