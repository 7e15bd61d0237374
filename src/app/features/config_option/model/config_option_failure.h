#pragma once

#include "core/async/stream_error.h"
#include "core/model/failures.h"

#include <QString>
#include <optional>
#include <variant>

namespace zindle {

// Any error raised while the options record was obtained.
class ConfigOptionUnexpectedFailure final
    : public Failure
    , public UnexpectedFailure
{
public:
    explicit ConfigOptionUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : m_error(std::move(error))
    { }

    [[nodiscard]] const std::optional<ErrorInfo>& unexpectedError() const override { return m_error; }
    [[nodiscard]] std::exception_ptr error() const { return m_error ? m_error->error : nullptr; }
    [[nodiscard]] std::optional<QString> stackTrace() const
    {
        return m_error ? m_error->stackTrace : std::nullopt;
    }
    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const;
    // Errors compare by kind and text, stacks by plain equality.
    friend bool operator==(const ConfigOptionUnexpectedFailure& a, const ConfigOptionUnexpectedFailure& b);

private:
    std::optional<ErrorInfo> m_error;
};

// No WARP account is stored.
class MissingWarpConfigFailure final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return QStringLiteral("ConfigOptionFailure.missingWarp()"); }
    friend bool operator==(const MissingWarpConfigFailure&, const MissingWarpConfigFailure&) { return true; }
};

class ConfigOptionFailure final : public Failure
{
public:
    using Member = std::variant<ConfigOptionUnexpectedFailure, MissingWarpConfigFailure>;

    ConfigOptionFailure(Member member)
        : m_member(std::move(member))
    { }

    static ConfigOptionFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return ConfigOptionFailure(ConfigOptionUnexpectedFailure(std::move(error)));
    }
    static ConfigOptionFailure missingWarp() { return ConfigOptionFailure(MissingWarpConfigFailure()); }

    [[nodiscard]] const Member& member() const { return m_member; }
    [[nodiscard]] const Failure& memberFailure() const;
    template <typename T> [[nodiscard]] const T* as() const { return std::get_if<T>(&m_member); }

    [[nodiscard]] PresentedError present() const override { return memberFailure().present(); }
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ConfigOptionFailure& a, const ConfigOptionFailure& b)
    {
        return a.m_member == b.m_member;
    }

private:
    Member m_member;
};

} // namespace zindle
