#pragma once

#include "config.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zindle::core {

// Delay the app reads as "test failed"; 0 means "not tested".
inline constexpr int64_t failedDelay = 65535;

// Why the protocol engine cannot carry connections now; "" while it can.
using EngineCheck = std::function<std::string()>;

// The running configuration with its selections and measured delays. Safe from any thread.
class Router
{
public:
    explicit Router(RunConfig config, EngineCheck engineCheck = {});

    // The outbound a new connection goes through: the selection of the first selector group
    // (followed through nested groups), or the first outbound when there is no selector. A node of the
    // engine comes with a refusal once the engine has ended.
    [[nodiscard]] Outbound route() const;
    // A tag followed through group selections to a plain outbound.
    [[nodiscard]] std::expected<Outbound, std::string> resolve(const std::string& tag) const;

    // An error text for an unknown group, a group that is not a selector, or an unknown member.
    std::expected<void, std::string> select(const std::string& group, const std::string& outbound);
    [[nodiscard]] std::expected<std::vector<std::string>, std::string>
    members(const std::string& group) const;
    void setDelay(const std::string& tag, int64_t delay);

    [[nodiscard]] std::map<std::string, std::string> selections() const;
    // Takes over earlier selections where the group and member still exist.
    void restoreSelections(const std::map<std::string, std::string>& selections);

    // Messages of the groups (5) and active groups (13) command clients.
    [[nodiscard]] Json groups() const;
    [[nodiscard]] Json activeGroups() const;

private:
    std::string selectedLocked(const Outbound& group) const;
    const Outbound& resolveLocked(const Outbound& from) const;
    Json groupJsonLocked(const Outbound& group) const;
    Outbound checked(Outbound out) const;

    const RunConfig m_config;
    const EngineCheck m_engineCheck;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_selected;
    std::map<std::string, int64_t> m_delays;
};

} // namespace zindle::core
