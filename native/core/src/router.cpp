/*
 * Decides which plain outbound a connection uses by following group choices through a
 * configuration that never changes after construction. Selections and measured delays do change,
 * and one mutex guards both; the methods ending in Locked expect their caller to hold it. Routing
 * copies the chosen outbound while locked and passes the copy to the engine check after the lock
 * is released, so that callback never runs under the mutex.
 */
#include "router.h"

#include "protocols.h"
#include "text.h"

#include <algorithm>

namespace zindle::core {

Router::Router(RunConfig config, EngineCheck engineCheck)
    : m_config(std::move(config))
    , m_engineCheck(std::move(engineCheck))
{ }

// Takes the outbound by value, so a refusal is written into the caller's copy and not into the
// shared configuration. Without a callback the outbound passes unchanged.
Outbound Router::checked(Outbound out) const
{
    if (out.viaEngine && m_engineCheck) {
        if (const std::string why = m_engineCheck(); !why.empty())
            out.refusal = engineRefusal(out.tag, out.type, why);
    }
    return out;
}

// Goes one step down only: the returned tag may itself name a group. The group must have at least
// one member, since front() is called on the list.
std::string Router::selectedLocked(const Outbound& group) const
{
    if (group.type == "selector") {
        if (const auto it = m_selected.find(group.tag); it != m_selected.end())
            return it->second;
        return group.defaultMember.empty() ? group.members.front() : group.defaultMember;
    }
    // urltest: the fastest member that answered, else the first.
    std::string best = group.members.front();
    // Delays of 0, 120 and 80 for three members pick the third: 0 is skipped as untested, as are
    // values from 65000 up. The comparison is strict, so on a tie the earlier member stays.
    int64_t bestDelay = failedDelay;
    for (const auto& member : group.members) {
        const auto it = m_delays.find(member);
        if (it != m_delays.end() && it->second > 0 && it->second < 65000 && it->second < bestDelay) {
            best = member;
            bestDelay = it->second;
        }
    }
    return best;
}

// The reference points into m_config or is the argument itself, so it stays valid for as long as
// they do.
const Outbound& Router::resolveLocked(const Outbound& from) const
{
    const Outbound* current = &from;
    // Groups are acyclic (checked when the configuration was read); the bound guards anyway.
    for (size_t hops = 0; current->isGroup() && hops <= m_config.outbounds.size(); ++hops)
        current = m_config.find(selectedLocked(*current));
    return *current;
}

Outbound Router::route() const
{
    Outbound out;
    {
        std::lock_guard lock(m_mutex);
        // The first selector in configuration order decides. Without one the first outbound is
        // used, so the list must not be empty.
        const auto selector = std::find_if(m_config.outbounds.begin(), m_config.outbounds.end(),
                                           [](const Outbound& o) { return o.type == "selector"; });
        out = resolveLocked(selector != m_config.outbounds.end() ? *selector : m_config.outbounds.front());
    }
    return checked(std::move(out));
}

std::expected<Outbound, std::string> Router::resolve(const std::string& tag) const
{
    Outbound out;
    {
        std::lock_guard lock(m_mutex);
        const Outbound* found = m_config.find(tag);
        if (!found)
            return std::unexpected("unknown outbound " + inQuotes(tag));
        out = resolveLocked(*found);
    }
    return checked(std::move(out));
}

std::expected<void, std::string> Router::select(const std::string& group, const std::string& outbound)
{
    // m_config is const, so the lookups need no lock; the mutex covers only the write. A refused
    // call leaves the earlier selection in place.
    const Outbound* g = m_config.find(group);
    if (!g || !g->isGroup())
        return std::unexpected("unknown group " + inQuotes(group));
    if (g->type != "selector")
        return std::unexpected("group " + inQuotes(group) + " is a " + g->type + " group, not a selector");
    // Only direct members count: a node that sits inside a nested group is refused here.
    if (std::find(g->members.begin(), g->members.end(), outbound) == g->members.end())
        return std::unexpected("unknown outbound " + inQuotes(outbound) + " in group " + inQuotes(group));
    std::lock_guard lock(m_mutex);
    m_selected[group] = outbound;
    return {};
}

std::expected<std::vector<std::string>, std::string> Router::members(const std::string& group) const
{
    const Outbound* g = m_config.find(group);
    if (!g || !g->isGroup())
        return std::unexpected("unknown group " + inQuotes(group));
    return g->members;
}

// The tag is not checked against the configuration. A new value replaces the old one and counts
// from the next urltest choice on.
void Router::setDelay(const std::string& tag, int64_t delay)
{
    std::lock_guard lock(m_mutex);
    m_delays[tag] = delay;
}

std::map<std::string, std::string> Router::selections() const
{
    std::lock_guard lock(m_mutex);
    return m_selected;
}

// Must be called without the mutex held, because select locks it for each entry and std::mutex is
// not recursive. Errors are dropped on purpose, which skips stale entries.
void Router::restoreSelections(const std::map<std::string, std::string>& selections)
{
    for (const auto& [group, outbound] : selections)
        (void)select(group, outbound);
}

Json Router::groupJsonLocked(const Outbound& group) const
{
    Json items = Json::array();
    for (const auto& member : group.members) {
        // Used below without a null check, so every member must name a configured outbound.
        const Outbound* out = m_config.find(member);
        // A group is measured by what it routes through now, as the real core reports it.
        const auto delay = m_delays.find(out->isGroup() ? resolveLocked(*out).tag : member);
        Json item = Json::object();
        item["tag"] = member;
        item["type"] = out->type;
        item["url-test-delay"] = delay == m_delays.end() ? 0 : delay->second;
        items.push_back(std::move(item));
    }
    Json json = Json::object();
    json["tag"] = group.tag;
    json["type"] = group.type;
    json["selected"] = selectedLocked(group);
    json["items"] = std::move(items);
    return json;
}

Json Router::groups() const
{
    std::lock_guard lock(m_mutex);
    Json list = Json::array();
    for (const auto& out : m_config.outbounds) {
        if (out.isGroup())
            list.push_back(groupJsonLocked(out));
    }
    return list;
}

Json Router::activeGroups() const
{
    std::lock_guard lock(m_mutex);
    Json list = Json::array();
    const auto selector = std::find_if(m_config.outbounds.begin(), m_config.outbounds.end(),
                                       [](const Outbound& o) { return o.type == "selector"; });
    const Outbound* current = selector != m_config.outbounds.end() ? &*selector : &m_config.outbounds.front();
    // Lists each group on the current path, outermost first: a selector "select" set to group
    // "auto" gives both. If the walk starts at a plain outbound, the list is empty.
    for (size_t hops = 0; current->isGroup() && hops <= m_config.outbounds.size(); ++hops) {
        list.push_back(groupJsonLocked(*current));
        current = m_config.find(selectedLocked(*current));
    }
    return list;
}

} // namespace zindle::core
