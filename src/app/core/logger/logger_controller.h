#pragma once

#include "core/logger/custom_logger.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace zindle {

// The printer installed from the "directories" step on: the console first, then every file printer.
class LoggerController final : public LogPrinter
{
public:
    LoggerController(std::shared_ptr<ConsolePrinter> console,
                     std::vector<std::pair<QString, std::shared_ptr<FileLogPrinter>>> files);

    void onLog(const LogRecord& record) override;

    // Console only, threshold all. Also routes Qt's own messages into the logger "qt".
    static void preInit();
    // Console and the file printer for appLogPath, threshold all.
    static void init(const QString& appLogPath);
    // The final threshold: everything in debug mode, info and above otherwise.
    static QCoro::Task<> postInit(bool debug);

    // The controller set by init(), or null before.
    static std::shared_ptr<LoggerController> instance();
    [[nodiscard]] const std::vector<std::pair<QString, std::shared_ptr<FileLogPrinter>>>& files() const
    {
        return m_files;
    }

private:
    std::shared_ptr<ConsolePrinter> m_console;
    std::vector<std::pair<QString, std::shared_ptr<FileLogPrinter>>> m_files;
};

} // namespace zindle
