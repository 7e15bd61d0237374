#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QByteArray>
#include <QString>
#include <exception>
#include <optional>

namespace zindle {

// Any error while preparing the log files, with its stack when known.
class LogUnexpectedFailure final : public UnexpectedFailureBase
{
public:
    explicit LogUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }

    [[nodiscard]] PresentedError present() const override;
    // "LogFailure.unexpected(error: <error>, stackTrace: <stack>)".
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("LogFailure")); }
    [[nodiscard]] std::size_t hash() const;
    friend bool operator==(const LogUnexpectedFailure& a, const LogUnexpectedFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

// The failure of the log feature. Thrown as is where a provider fails with it; what() is its text form.
class LogFailure final
    : public Failure
    , public std::exception
{
public:
    LogFailure(LogUnexpectedFailure member)
        : m_member(std::move(member))
        , m_text(m_member.toString().toUtf8())
    { }
    static LogFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return LogFailure(LogUnexpectedFailure(std::move(error)));
    }

    [[nodiscard]] const LogUnexpectedFailure& member() const { return m_member; }
    [[nodiscard]] PresentedError present() const override { return m_member.present(); }
    [[nodiscard]] const Failure& memberFailure() const override { return m_member; }
    [[nodiscard]] QString toString() const { return m_member.toString(); }
    [[nodiscard]] std::size_t hash() const { return m_member.hash(); }
    [[nodiscard]] const char* what() const noexcept override { return m_text.constData(); }
    friend bool operator==(const LogFailure& a, const LogFailure& b) { return a.m_member == b.m_member; }

private:
    LogUnexpectedFailure m_member;
    QByteArray m_text;
};

} // namespace zindle
