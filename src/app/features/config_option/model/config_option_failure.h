/*
 * Describes how obtaining the options record can fail, as one wrapper around a variant of concrete
 * failures. The factories build the wrapper, and its text, presentation and equality come from the
 * held member. A further kind of failure needs its own class with present(), toString() and
 * equality, and a place in Member.
 */
#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QString>
#include <optional>
#include <variant>

namespace zindle {

// Any error raised while the options record was obtained.
class ConfigOptionUnexpectedFailure final : public UnexpectedFailureBase
{
public:
    explicit ConfigOptionUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }

    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("ConfigOptionFailure")); }
    friend bool operator==(const ConfigOptionUnexpectedFailure& a, const ConfigOptionUnexpectedFailure& b)
    {
        return a.sameUnexpected(b);
    }
};

// No WARP account is stored.
class MissingWarpConfigFailure final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return QStringLiteral("ConfigOptionFailure.missingWarp()"); }
    // The class has no state of its own to compare; the variant's comparison needs this operator.
    friend bool operator==(const MissingWarpConfigFailure&, const MissingWarpConfigFailure&) { return true; }
};

class ConfigOptionFailure final : public Failure
{
public:
    using Member = std::variant<ConfigOptionUnexpectedFailure, MissingWarpConfigFailure>;

    // Not explicit, so a Member converts implicitly.
    ConfigOptionFailure(Member member)
        : m_member(std::move(member))
    { }

    static ConfigOptionFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return ConfigOptionFailure(ConfigOptionUnexpectedFailure(std::move(error)));
    }
    static ConfigOptionFailure missingWarp() { return ConfigOptionFailure(MissingWarpConfigFailure()); }

    [[nodiscard]] const Member& member() const { return m_member; }
    [[nodiscard]] const Failure& memberFailure() const override;
    // Gives null when another kind is held; otherwise the pointer refers into this object and must
    // not outlive it.
    template <typename T> [[nodiscard]] const T* as() const { return std::get_if<T>(&m_member); }

    [[nodiscard]] PresentedError present() const override { return memberFailure().present(); }
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ConfigOptionFailure& a, const ConfigOptionFailure& b)
    {
        // Variants holding different kinds are unequal, whatever their contents.
        return a.m_member == b.m_member;
    }

private:
    Member m_member;
};

} // namespace zindle
