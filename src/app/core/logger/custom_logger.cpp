/*
 * Formats log records and writes them to standard output or to a file. Each printer builds the
 * whole text of a record before writing it, and the formatting is kept in static functions that
 * need no printer. The file printer opens its file lazily and guards the descriptor with a mutex.
 */
#include "core/logger/custom_logger.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zindle {

QString ConsolePrinter::formatLine(const LogRecord& record)
{
    // "[INFO]" gets four spaces to reach 10 characters; a longer tag is not cut.
    const QString tag = (u'[' + levelName(record.level).toUpper() + u']').leftJustified(10, u' ');
    return formatTimeOfDay(record.time) + u' ' + tag + u' ' + u'[' + record.loggerName + u']' + u' '
        + record.message;
}

void ConsolePrinter::onLog(const LogRecord& record)
{
    QByteArray out = formatLine(record).toUtf8();
    out += '\n';
    if (record.stackTrace) {
        out += record.stackTrace->toUtf8();
        out += '\n';
    }
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // Flushed per record so that nothing waits in the stdio buffer.
    std::fflush(stdout);
}

QString FileLogPrinter::formatRecord(const LogRecord& record)
{
    QString out = formatTimeOfDay(record.time) + QStringLiteral(" - [") + levelName(record.level).left(1)
        + QStringLiteral("] ") + record.loggerName + QStringLiteral(": ") + record.message + u'\n';
    if (record.error)
        out += *record.error + u'\n';
    if (record.stackTrace)
        out += *record.stackTrace + u'\n';
    return out;
}

FileLogPrinter::~FileLogPrinter()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void FileLogPrinter::onLog(const LogRecord& record)
{
    std::scoped_lock lock(m_mutex);
    if (!m_opened) {
        // Set before the outcome is known: a failed open is not tried again, and later records are
        // dropped.
        m_opened = true;
        m_fd = ::open(QFile::encodeName(m_path).constData(),
                      O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    }
    if (m_fd < 0)
        return;
    const QByteArray bytes = formatRecord(record).toUtf8();
    qsizetype done = 0;
    // write() may take only part of the bytes, so the loop continues from where it stopped.
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

} // namespace zindle
