#pragma once

#include <memory>

namespace zindle {

class Lifetime;

// A weak handle on an owner's lifetime. Async work that touches its owner after a co_await takes a token
// before suspending and checks it after every co_await; once the owner is gone (or has ended this lifetime)
// the work must not touch it and should finish quietly.
//
//     const LifetimeToken alive = m_lifetime.token();
//     auto rows = co_await m_dao.rows();
//     if (!alive)
//         co_return;
//     m_rows = std::move(rows);
//
// Tokens are cheap to copy and may outlive their owner. Checking one is safe from any thread; what the owner
// then does is up to the owner's own threading rules.
class LifetimeToken
{
public:
    LifetimeToken() = default;

    [[nodiscard]] bool alive() const { return !m_flag.expired(); }
    explicit operator bool() const { return alive(); }

private:
    friend class Lifetime;
    explicit LifetimeToken(std::weak_ptr<const char> flag)
        : m_flag(std::move(flag))
    { }
    std::weak_ptr<const char> m_flag;
};

// The owner's side: a member of whatever async work must not outlive. Destroying it, or end(), makes every
// token taken so far report dead; tokens taken after end() belong to the next lifetime.
class Lifetime
{
public:
    Lifetime() = default;
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;

    [[nodiscard]] LifetimeToken token() const { return LifetimeToken(m_flag); }
    // Ends this lifetime early (a rebuilt provider, a cancelled page) and starts the next one.
    void end() { m_flag = std::make_shared<const char>(0); }

private:
    std::shared_ptr<const char> m_flag = std::make_shared<const char>(0);
};

} // namespace zindle
