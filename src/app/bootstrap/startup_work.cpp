#include "bootstrap/startup_work.h"

#include "bootstrap/step_runner.h"
#include "core/logger/logger_controller.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace zindle {

QCoro::Task<QString> prepareWorkingDirectory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        throw std::runtime_error("no application data folder on this platform");
    if (!QDir().mkpath(dir))
        throw std::runtime_error(("cannot create folder " + dir).toStdString());
    co_return dir;
}

QCoro::Task<bool> runStartupWork(ProviderContainer&)
{
    const QString workingDir
        = co_await bootstrap::_init<QString>(QStringLiteral("directories"), [] { return prepareWorkingDirectory(); });
    LoggerController::init(QDir(workingDir).filePath(QStringLiteral("app.log")));
    co_return true;
}

} // namespace zindle
