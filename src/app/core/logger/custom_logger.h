#pragma once

#include "core/logger/log_record.h"

#include <QString>
#include <mutex>

namespace zindle {

// Writes "<time> <[LEVEL] padded to 10> [<logger>] <message>" to standard output, and the stack trace after
// it.
class ConsolePrinter final : public LogPrinter
{
public:
    void onLog(const LogRecord& record) override;
    static QString formatLine(const LogRecord& record);
};

// Writes "<time> - [L] <logger>: <message>" lines to one file, plus a line for the error and one for the
// stack. The file is emptied when the first record arrives. It is opened for appending and each record is
// written in one call, so that a truncation by someone else never leaves a hole of NUL bytes and the last
// records before a crash are on disk.
class FileLogPrinter final : public LogPrinter
{
public:
    explicit FileLogPrinter(QString path)
        : m_path(std::move(path))
    { }
    ~FileLogPrinter() override;
    FileLogPrinter(const FileLogPrinter&) = delete;
    FileLogPrinter& operator=(const FileLogPrinter&) = delete;

    void onLog(const LogRecord& record) override;
    [[nodiscard]] const QString& path() const { return m_path; }
    static QString formatRecord(const LogRecord& record);

private:
    QString m_path;
    std::mutex m_mutex;
    int m_fd = -1;
    bool m_opened = false;
};

} // namespace zindle
