/*
 * Defines the ways a profile operation can fail, each its own type with its own data, and one
 * wrapper that holds any of them by value. Callers build a ProfileFailure through its static
 * functions and tell the cases apart with is and as. Presentation runs through the wrapper's
 * memberFailure to the virtual present of the held member, so the wrapper needs no texts of its
 * own.
 */
#pragma once

#include "core/async/stream_error.h"
#include "core/model/failure.h"

#include <QString>
#include <optional>
#include <variant>

namespace zindle {

// Any error a profile operation raised, with its stack when known.
class ProfileUnexpectedFailure final : public UnexpectedFailureBase
{
public:
    explicit ProfileUnexpectedFailure(std::optional<ErrorInfo> error = std::nullopt)
        : UnexpectedFailureBase(std::move(error))
    { }

    [[nodiscard]] PresentedError present() const override;
    [[nodiscard]] QString toString() const { return unexpectedText(QStringLiteral("ProfileFailure")); }
    friend bool operator==(const ProfileUnexpectedFailure& a, const ProfileUnexpectedFailure& b)
    {
        // The comparison of error and stack is left to the base class; qHash for ProfileFailure
        // has to stay consistent with it.
        return a.sameUnexpected(b);
    }
};

class ProfileNotFoundFailure final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    // Without data, two of these are always equal.
    friend bool operator==(const ProfileNotFoundFailure&, const ProfileNotFoundFailure&) { return true; }
};

class ProfileInvalidUrlFailure final : public Failure
{
public:
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const ProfileInvalidUrlFailure&, const ProfileInvalidUrlFailure&) { return true; }
};

// The proxy core refused the configuration; message is its reply.
class ProfileInvalidConfigFailure final : public Failure
{
public:
    explicit ProfileInvalidConfigFailure(std::optional<QString> message = std::nullopt)
        : message(std::move(message))
    { }
    [[nodiscard]] PresentedError present() const override;
    friend bool operator==(const ProfileInvalidConfigFailure& a, const ProfileInvalidConfigFailure& b)
    {
        return a.message == b.message;
    }

    // Shown to the user next to the localized text and part of both equality and hash; nullopt
    // means no message was given.
    std::optional<QString> message;
};

// The failure of the profile feature: one of the four members above, held by value.
class ProfileFailure final : public Failure
{
public:
    using Member = std::variant<ProfileUnexpectedFailure, ProfileNotFoundFailure, ProfileInvalidUrlFailure,
                                ProfileInvalidConfigFailure>;

    // Not explicit, so a Member converts to a ProfileFailure implicitly. The static functions
    // below wrap their concrete failure through it.
    ProfileFailure(Member member)
        : m_member(std::move(member))
    { }

    static ProfileFailure unexpected(std::optional<ErrorInfo> error = std::nullopt)
    {
        return ProfileFailure(ProfileUnexpectedFailure(std::move(error)));
    }
    static ProfileFailure notFound() { return ProfileFailure(ProfileNotFoundFailure()); }
    static ProfileFailure invalidUrl() { return ProfileFailure(ProfileInvalidUrlFailure()); }
    static ProfileFailure invalidConfig(std::optional<QString> message = std::nullopt)
    {
        return ProfileFailure(ProfileInvalidConfigFailure(std::move(message)));
    }

    [[nodiscard]] const Member& member() const { return m_member; }
    // The member itself, for code that looks for UnexpectedFailure through a dynamic cast.
    [[nodiscard]] const Failure& memberFailure() const override;
    // Gives nullptr when another member is held. T has to be one of the types in Member, or the
    // call does not compile. The pointer is valid only while this failure exists and is not
    // reassigned.
    template <typename T> [[nodiscard]] const T* as() const { return std::get_if<T>(&m_member); }
    template <typename T> [[nodiscard]] bool is() const { return std::holds_alternative<T>(m_member); }

    [[nodiscard]] PresentedError present() const override { return memberFailure().present(); }
    [[nodiscard]] QString toString() const;
    friend bool operator==(const ProfileFailure& a, const ProfileFailure& b)
    {
        // The variant compares the held type first and calls the member's own == only when both
        // sides hold the same one.
        return a.m_member == b.m_member;
    }

private:
    Member m_member;
};

size_t qHash(const ProfileFailure& failure, size_t seed = 0);

} // namespace zindle
