/*
 * Runs desktop tools and probes local ports for the proxy backends. Both coroutines wait under a
 * time limit and report failure as none or false.
 */
#include "platform/system_proxy/system_proxy_tools.h"

#include <QCoroAbstractSocket>
#include <QCoroProcess>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>

namespace zindle::platform {

QCoro::Task<std::optional<QString>> runTool(QString program, QStringList arguments)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        co_return std::nullopt;
    QProcess process;
    process.setProgram(path);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    auto running = qCoro(process);
    // The limit applies to the start and the finish separately, so a run can take about 2000 +
    // 2000 ms, plus the wait after a kill.
    const bool started = co_await running.start(QIODevice::ReadOnly, kToolTimeLimit);
    if (!started)
        co_return std::nullopt;
    const bool finished = co_await running.waitForFinished(kToolTimeLimit);
    if (!finished) {
        process.kill();
        // Gives the killed process up to 500 ms to end before the QProcess is destroyed.
        process.waitForFinished(500);
        co_return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        co_return std::nullopt;
    co_return QString::fromUtf8(process.readAllStandardOutput());
}

QCoro::Task<bool> probeLoopback(int port)
{
    // Checked before the quint16 cast, which would wrap 65537 to 1.
    if (port < 1 || port > 65535)
        co_return false;
    QTcpSocket socket;
    auto connecting = qCoro(socket);
    const QHostAddress loopback(QHostAddress::LocalHost);
    const bool connected
        = co_await connecting.connectToHost(loopback, quint16(port), QIODevice::ReadWrite, kProbeTimeLimit);
    socket.abort();
    co_return connected;
}

bool isLoopbackHost(const QString& host)
{
    // An exact, case-sensitive comparison, with no name lookup.
    return host == u"127.0.0.1" || host == u"localhost" || host == u"::1";
}

} // namespace zindle::platform
