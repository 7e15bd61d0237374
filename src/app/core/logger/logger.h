#pragma once

#include "core/async/stream_error.h"
#include "core/logger/log_record.h"

#include <QString>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>

namespace zindle {

// What the UI framework (the QML engine) reports about an error it caught.
struct FrameworkErrorDetails
{
    QString exceptionText;
    std::optional<QString> stackTrace;
    bool silent = false;
};

// A named logger. Loggers are made once per name and live for the whole process; records pass the
// process-wide threshold and go, in the calling thread and in call order, to the installed printer.
// A message may be a text or a function returning one; the function runs only when the record passes.
class Logger
{
public:
    // The logger of this name; the same object every time.
    static Logger& get(const QString& name);
    [[nodiscard]] const QString& fullName() const { return m_name; }

    // Used only by the two global error handlers.
    static Logger& app();
    // Used by the start-up sequence.
    static Logger& bootstrap();

    template <typename M>
    void debug(M&& message, std::optional<QString> error = std::nullopt,
               std::optional<QString> stack = std::nullopt)
    {
        log(Level::Debug, std::forward<M>(message), std::move(error), std::move(stack));
    }
    template <typename M>
    void info(M&& message, std::optional<QString> error = std::nullopt,
              std::optional<QString> stack = std::nullopt)
    {
        log(Level::Info, std::forward<M>(message), std::move(error), std::move(stack));
    }
    template <typename M>
    void warning(M&& message, std::optional<QString> error = std::nullopt,
                 std::optional<QString> stack = std::nullopt)
    {
        log(Level::Warning, std::forward<M>(message), std::move(error), std::move(stack));
    }
    template <typename M>
    void error(M&& message, std::optional<QString> error = std::nullopt,
               std::optional<QString> stack = std::nullopt)
    {
        log(Level::Error, std::forward<M>(message), std::move(error), std::move(stack));
    }
    // The error's text as the error object and its stack text, when it has one.
    template <typename M> void debug(M&& message, const ErrorInfo& e)
    {
        log(Level::Debug, std::forward<M>(message), e.text(), e.stackTrace);
    }
    template <typename M> void error(M&& message, const ErrorInfo& e)
    {
        log(Level::Error, std::forward<M>(message), e.text(), e.stackTrace);
    }
    template <typename M> void warning(M&& message, const ErrorInfo& e)
    {
        log(Level::Warning, std::forward<M>(message), e.text(), e.stackTrace);
    }

    template <typename M>
    void log(Level level, M&& message, std::optional<QString> error, std::optional<QString> stack)
    {
        if (!isEnabled(level))
            return;
        if constexpr (std::is_invocable_v<M>)
            write(level, QString(message()), std::move(error), std::move(stack));
        else
            write(level, QString(std::forward<M>(message)), std::move(error), std::move(stack));
    }

    [[nodiscard]] static bool isEnabled(Level level);

    // Process-wide options.
    static void setThreshold(Level threshold);
    [[nodiscard]] static Level threshold();
    // Installs the printer every record goes to; nullptr drops records.
    static void setPrinter(std::shared_ptr<LogPrinter> printer);
    [[nodiscard]] static std::shared_ptr<LogPrinter> printer();

    // The handler for errors the UI framework reports: an error line on "app", then the crash event.
    static void logFrameworkError(const FrameworkErrorDetails& details);
    // The handler for uncaught asynchronous errors: an error line on "app", then the crash event. Always
    // true.
    static bool logPlatformDispatcherError(const ErrorInfo& error);

    // Where the two handlers send the crash event: installed by the analytics service, which the logger does
    // not know. Without one the event goes nowhere; whatever the reporter throws is dropped.
    using CrashReporter
        = std::function<void(const QString& reason, const std::optional<QString>& stackTrace)>;
    static void setCrashReporter(CrashReporter reporter);

    // The fixed prefix of the framework handler's line.
    static inline const QString frameworkErrorPrefix = QStringLiteral("QtQuickError: ");

private:
    explicit Logger(QString name)
        : m_name(std::move(name))
    { }
    void write(Level level, QString message, std::optional<QString> error, std::optional<QString> stack);

    QString m_name;
};

} // namespace zindle
