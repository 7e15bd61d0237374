#include "features/log/data/log_repository.h"

#include "core/async/uncaught_error.h"
#include "core/logger/logger.h"

#include <QDir>
#include <QFile>
#include <stdexcept>

namespace zindle {

namespace {

// Empties the file, or creates it with its missing folders. Truncating in place keeps the file printer's
// descriptor valid; it appends, so its next record lands at the start.
void emptyFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(QStringLiteral("cannot create the folder [%1]").arg(folder).toStdString());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(
            QStringLiteral("cannot empty [%1]: %2").arg(path, file.errorString()).toStdString());
}

} // namespace

QCoro::Task<std::expected<void, LogFailure>> LogRepositoryImpl::init()
{
    try {
        const QString folder = m_paths.workingDir();
        if (!QDir(folder).exists() && !QDir().mkpath(folder))
            throw std::runtime_error(
                QStringLiteral("cannot create the folder [%1]").arg(folder).toStdString());
        emptyFile(m_paths.coreFile());
        emptyFile(m_paths.appFile());
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current(currentStackText());
        Logger::get(QStringLiteral("LogRepositoryImpl")).error("error preparing the log files", error);
        co_return std::unexpected(LogFailure::unexpected(error));
    }
    co_return {};
}

} // namespace zindle
