#pragma once

namespace zindle {

// Work that runs in real time on another thread or across the network: the core's worker jobs and HTTP
// exchanges, from their start until their awaiting caller has the result. Tests that drive virtual time wait
// until none runs before they move the clock on, so that a slow machine cannot turn slow work into a
// time-out.
class RealWork
{
public:
    // Counts as running for its lifetime.
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    // How many scopes are alive now, on any thread.
    [[nodiscard]] static int running();
};

} // namespace zindle
