#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QByteArray>
#include <exception>
#include <optional>

namespace zindle {

// Any error on the core's statistics stream, with its stack when known.
class StatsUnexpectedFailure final : public UnexpectedFailureBase
{
public:
    explicit StatsUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }

    // "Unexpected Error" without a message.
    [[nodiscard]] PresentedError present() const override;
    // "StatsFailure.unexpected(error: <error>, stackTrace: <stack>)".
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("StatsFailure")); }
    friend bool operator==(const StatsUnexpectedFailure& a, const StatsUnexpectedFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

// The failure of the statistics feature; its one member is the unexpected one.
class StatsFailure final
    : public Failure
    , public std::exception
{
public:
    StatsFailure(StatsUnexpectedFailure member)
        : m_member(std::move(member))
        , m_text(m_member.toString().toUtf8())
    { }
    static StatsFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return StatsFailure(StatsUnexpectedFailure(std::move(error)));
    }

    [[nodiscard]] const StatsUnexpectedFailure& member() const { return m_member; }
    [[nodiscard]] PresentedError present() const override { return m_member.present(); }
    [[nodiscard]] const Failure& memberFailure() const override { return m_member; }
    [[nodiscard]] QString toString() const { return m_member.toString(); }
    [[nodiscard]] const char* what() const noexcept override { return m_text.constData(); }
    friend bool operator==(const StatsFailure& a, const StatsFailure& b) { return a.m_member == b.m_member; }

private:
    StatsUnexpectedFailure m_member;
    QByteArray m_text;
};

} // namespace zindle
