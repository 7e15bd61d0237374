#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QString>
#include <optional>
#include <variant>

namespace zindle {

// Any error of the proxy feature: the core's error text or a caught exception, with its stack when known.
class ProxyUnexpectedFailure final : public UnexpectedFailureBase
{
public:
    explicit ProxyUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }

    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("ProxyFailure")); }
    friend bool operator==(const ProxyUnexpectedFailure& a, const ProxyUnexpectedFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

// The connection is not up, so the core has no groups to report.
class ServiceNotRunning final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const ServiceNotRunning&, const ServiceNotRunning&) { return true; }
};

// The failure of the proxy feature, held by value; also thrown as the error of the proxy states.
class ProxyFailure final : public Failure
{
public:
    using Member = std::variant<ProxyUnexpectedFailure, ServiceNotRunning>;

    ProxyFailure(Member member)
        : m_member(std::move(member))
    { }

    static ProxyFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return ProxyFailure(ProxyUnexpectedFailure(std::move(error)));
    }
    // The core's refusal text as the error.
    static ProxyFailure unexpected(const QString& coreText)
    {
        return unexpected(ErrorInfo{std::make_exception_ptr(coreText), std::nullopt});
    }
    static ProxyFailure serviceNotRunning() { return ProxyFailure(ServiceNotRunning()); }

    [[nodiscard]] const Member& member() const { return m_member; }
    [[nodiscard]] const Failure& memberFailure() const override;
    template <typename T> [[nodiscard]] const T* as() const { return std::get_if<T>(&m_member); }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(m_member); }

    [[nodiscard]] PresentedError present() const override { return memberFailure().present(); }
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ProxyFailure& a, const ProxyFailure& b) { return a.m_member == b.m_member; }

private:
    Member m_member;
};

} // namespace zindle
