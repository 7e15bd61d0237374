#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>

namespace zindle::platform {

// Runs a tool with an argument list: its standard output, or none when it failed.
using ToolRunner = std::function<QCoro::Task<std::optional<QString>>(QString program, QStringList arguments)>;
// True when something accepts a TCP connection on 127.0.0.1 at the port.
using LoopbackProbe = std::function<QCoro::Task<bool>(int port)>;

// A desktop tool that hangs must not hold up start-up or quit.
inline constexpr std::chrono::milliseconds kToolTimeLimit{2000};
inline constexpr std::chrono::milliseconds kProbeTimeLimit{300};

// Starts program (looked up on PATH) directly with arguments, no shell and no extra environment, and
// yields its standard output. None when the tool is missing or cannot start, exits with a non-zero code or
// a signal, or is still running after kToolTimeLimit (it is then killed).
QCoro::Task<std::optional<QString>> runTool(QString program, QStringList arguments);

// Connects to 127.0.0.1 at port within kProbeTimeLimit and closes at once. False on any socket error.
QCoro::Task<bool> probeLoopback(int port);

// "127.0.0.1", "localhost" or "::1": the hosts the app's local port is reached at.
bool isLoopbackHost(const QString& host);

} // namespace zindle::platform
