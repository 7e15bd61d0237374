#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QString>
#include <optional>
#include <stdexcept>
#include <variant>

namespace zindle {

// The step of the proxy core's lifecycle that failed with an error text of the core.
enum class CoreStep {
    create, // setting the core up, or the service it creates
    start, // starting or restarting it, its command server
    stop,
};

// The proxy core's error text, titled by the step that failed: it presents as that step's title
// ("Service Startup Error") over the core's own reason ("mixed port 12334 is already in use"). Its text
// form is the core's text alone.
class CoreStepError final
    : public std::runtime_error
    , public Failure
{
public:
    CoreStepError(CoreStep step, const QString& text);
    [[nodiscard]] CoreStep step() const { return m_step; }
    [[nodiscard]] PresentedError present() const override;

private:
    CoreStep m_step;
};

// An error raised on the way, or an error text of the core (then without a stack).
class UnexpectedConnectionFailure final : public UnexpectedFailureBase
{
public:
    explicit UnexpectedConnectionFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }
    // The core's error text as the error, a CoreStepError of that step.
    static UnexpectedConnectionFailure fromCoreText(const QString& text, CoreStep step);

    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("ConnectionFailure")); }
    friend bool operator==(const UnexpectedConnectionFailure& a, const UnexpectedConnectionFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

class MissingVpnPermission final : public Failure
{
public:
    explicit MissingVpnPermission(std::optional<QString> message = std::nullopt)
        : message(std::move(message))
    { }
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const MissingVpnPermission& a, const MissingVpnPermission& b)
    {
        return a.message == b.message;
    }
    std::optional<QString> message;
};

class MissingNotificationPermission final : public Failure
{
public:
    explicit MissingNotificationPermission(std::optional<QString> message = std::nullopt)
        : message(std::move(message))
    { }
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const MissingNotificationPermission& a, const MissingNotificationPermission& b)
    {
        return a.message == b.message;
    }
    std::optional<QString> message;
};

// VPN mode needs rights the process does not have.
class MissingPrivilege final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const MissingPrivilege&, const MissingPrivilege&) { return true; }
};

// The options could not be read, or the core refused the options document (message is its text).
class InvalidConfigOption final : public Failure
{
public:
    explicit InvalidConfigOption(std::optional<QString> message = std::nullopt)
        : message(std::move(message))
    { }
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const InvalidConfigOption& a, const InvalidConfigOption& b)
    {
        return a.message == b.message;
    }
    std::optional<QString> message;
};

class InvalidConfig final : public Failure
{
public:
    explicit InvalidConfig(std::optional<QString> message = std::nullopt)
        : message(std::move(message))
    { }
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const InvalidConfig& a, const InvalidConfig& b) { return a.message == b.message; }
    std::optional<QString> message;
};

// The failure of connecting, disconnecting or reconnecting: one of the members above, held by value.
// It carries the unexpected marker through its unexpected member, so the shared presenter shows that
// member's cause (the core's text under "Unexpected Error") rather than its own title.
class ConnectionFailure final
    : public Failure
    , public UnexpectedFailure
{
public:
    using Member
        = std::variant<UnexpectedConnectionFailure, MissingVpnPermission, MissingNotificationPermission,
                       MissingPrivilege, InvalidConfigOption, InvalidConfig>;

    ConnectionFailure(Member member)
        : m_member(std::move(member))
    { }

    static ConnectionFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return ConnectionFailure(UnexpectedConnectionFailure(std::move(error)));
    }

    [[nodiscard]] const Member& member() const { return m_member; }
    template <typename T> [[nodiscard]] const T* as() const { return std::get_if<T>(&m_member); }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(m_member); }

    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] const std::optional<ErrorInfo>& unexpectedError() const override;
    // "ConnectionFailure.<member>(<field>: <value>)", "null" for what is absent.
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ConnectionFailure& a, const ConnectionFailure& b)
    {
        return a.m_member == b.m_member;
    }

private:
    Member m_member;
};

} // namespace zindle
