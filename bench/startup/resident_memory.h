// Resident memory of a process, as the kernel counts it (VmRSS).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace zindle::bench {

// In MiB; 0 when the process is gone. statusFile: "/proc/self/status" or "/proc/<pid>/status".
inline double residentMb(const QString& statusFile)
{
    QFile status(statusFile);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

} // namespace zindle::bench
