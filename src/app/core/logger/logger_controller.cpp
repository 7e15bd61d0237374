/*
 * Switches the logger's output in stages as the program starts and fans each record out to the
 * console and the log files. preInit() gives a console and catches Qt's messages, init() replaces
 * the printer with a controller that also writes a file, and postInit() installs that controller
 * again and sets the lasting threshold. They are meant to run in that order.
 */
#include "core/logger/logger_controller.h"

#include "core/logger/logger.h"

#include <QtGlobal>
#include <mutex>

namespace zindle {

namespace {

std::mutex g_instanceMutex;
std::shared_ptr<LoggerController> g_instance;

std::shared_ptr<ConsolePrinter> consolePrinter()
{
    // One console printer serves both stages, so preInit() and init() write through the same
    // object.
    static auto printer = std::make_shared<ConsolePrinter>();
    return printer;
}

// Stops recursion: a Qt message raised while this thread is already logging one is dropped. Other
// threads keep their own flag.
thread_local bool t_inQtHandler = false;

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (t_inQtHandler)
        return;
    t_inQtHandler = true;
    auto& logger = Logger::get(QStringLiteral("qt"));
    switch (type) {
    case QtDebugMsg:
        logger.debug(message);
        break;
    case QtInfoMsg:
        logger.info(message);
        break;
    case QtWarningMsg:
        logger.warning(message);
        break;
    case QtCriticalMsg:
    // Logged like a critical message; Qt itself ends the program after the handler returns from a
    // fatal one.
    case QtFatalMsg:
        logger.error(message);
        break;
    }
    t_inQtHandler = false;
}

} // namespace

LoggerController::LoggerController(std::shared_ptr<ConsolePrinter> console,
                                   std::vector<std::pair<QString, std::shared_ptr<FileLogPrinter>>> files)
    : m_console(std::move(console))
    , m_files(std::move(files))
{ }

void LoggerController::onLog(const LogRecord& record)
{
    m_console->onLog(record);
    for (auto& [name, printer] : m_files)
        printer->onLog(record);
}

void LoggerController::preInit()
{
    Logger::setThreshold(Level::All);
    Logger::setPrinter(consolePrinter());
    qInstallMessageHandler(qtMessageHandler);
}

void LoggerController::init(const QString& appLogPath)
{
    auto controller = std::make_shared<LoggerController>(
        consolePrinter(),
        std::vector<std::pair<QString, std::shared_ptr<FileLogPrinter>>>{
            {QStringLiteral("app"), std::make_shared<FileLogPrinter>(appLogPath)}});
    {
        std::scoped_lock lock(g_instanceMutex);
        g_instance = controller;
    }
    Logger::setThreshold(Level::All);
    Logger::setPrinter(controller);
}

QCoro::Task<> LoggerController::postInit(bool debug)
{
    // Without an earlier init() there is no controller, and the printer already installed stays.
    if (auto controller = instance())
        Logger::setPrinter(controller);
    Logger::setThreshold(debug ? Level::All : Level::Info);
    co_return;
}

std::shared_ptr<LoggerController> LoggerController::instance()
{
    std::scoped_lock lock(g_instanceMutex);
    return g_instance;
}

} // namespace zindle
