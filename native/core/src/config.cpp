/*
 * Reads configuration text, checks it into a RunConfig, and writes files so that a reader never
 * meets half of one. Groups name their members by tag, and the index maps each tag to a position
 * in outbounds. readRunConfig first collects all outbounds, then checks the members, then looks
 * for cycles, and each step relies on the one before. Failures come back as texts that name the
 * JSON path or the file.
 */
#include "config.h"

#include "bounds.h"
#include "protocols.h"
#include "text.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace zindle::core {

// The pointer leads into outbounds, so it holds only while that list is neither changed nor
// destroyed. An unknown tag gives nullptr.
const Outbound* RunConfig::find(std::string_view tag) const
{
    const auto it = index.find(std::string(tag));
    return it == index.end() ? nullptr : &outbounds[it->second];
}

namespace {

std::string at(size_t i)
{
    return "outbounds[" + std::to_string(i) + "]";
}

// A missing key and a null both give an empty text, so the caller cannot tell them from "". Only a
// value of another type is an error.
std::expected<std::string, std::string> optionalText(const Json& object, const char* key,
                                                     const std::string& path)
{
    if (!object.contains(key) || object[key].is_null())
        return std::string();
    if (!object[key].is_string())
        return std::unexpected(path + "." + key + ": not a text");
    return object[key].get<std::string>();
}

// Walks selections depth-first with a stack of its own (chains of groups may be long); a group reached
// again while on the path is a cycle.
std::expected<void, std::string> checkCycles(const RunConfig& config)
{
    // An open group is on the current path, and a done one has been walked to its end. Done groups
    // are not entered again, so a group shared by many others is walked once.
    enum class Mark { none, open, done };
    std::vector<Mark> marks(config.outbounds.size(), Mark::none);
    struct Visit
    {
        size_t group;
        size_t next; // the member to look at next
    };
    std::vector<Visit> path;
    // Every group is tried as a start, since a cycle may be out of reach from the first one.
    for (size_t start = 0; start < config.outbounds.size(); ++start) {
        if (!config.outbounds[start].isGroup() || marks[start] != Mark::none)
            continue;
        marks[start] = Mark::open;
        path.push_back({start, 0});
        while (!path.empty()) {
            Visit& top = path.back();
            const Outbound& group = config.outbounds[top.group];
            if (top.next == group.members.size()) {
                marks[top.group] = Mark::done;
                path.pop_back();
                continue;
            }
            // The position moves on before the walk descends, so that on return the group
            // continues with its next member.
            const std::string& member = group.members[top.next++];
            // at() cannot throw here, because readRunConfig has already refused unknown members.
            const size_t j = config.index.at(member);
            // With "a" at 0 holding "b", and "b" at 1 holding "a", the walk opens both and then
            // meets "a" still open; the error names outbounds[1]. A group that lists itself is
            // caught the same way, while a done group met again is no cycle.
            if (marks[j] == Mark::open)
                return std::unexpected(at(top.group) + ": group " + inQuotes(group.tag)
                                       + " contains itself through " + inQuotes(member));
            if (marks[j] == Mark::none && config.outbounds[j].isGroup()) {
                marks[j] = Mark::open;
                path.push_back({j, 0});
            }
        }
    }
    return {};
}

} // namespace

// The configuration is const, and operator[] on a const object must not be given an absent key, so
// contains comes before each access. Reading stops at the first error, and no partial result is
// returned.
std::expected<RunConfig, std::string> readRunConfig(const Json& config)
{
    if (!config.is_object())
        return std::unexpected("the configuration is not a JSON object");
    if (config.contains("inbounds") && !config["inbounds"].is_array())
        return std::unexpected("inbounds: not an array");
    if (config.contains("route") && !config["route"].is_object())
        return std::unexpected("route: not an object");
    if (!config.contains("outbounds"))
        return std::unexpected("outbounds: missing");
    const Json& list = config["outbounds"];
    if (!list.is_array())
        return std::unexpected("outbounds: not an array");
    if (list.empty())
        return std::unexpected("outbounds: empty, at least one outbound is needed");

    RunConfig result;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& item = list[i];
        if (!item.is_object())
            return std::unexpected(at(i) + ": not an object");
        // The order of the tests matters: get<std::string> throws on a value that is not a string.
        if (!item.contains("tag") || !item["tag"].is_string() || item["tag"].get<std::string>().empty())
            return std::unexpected(at(i) + ".tag: missing or not a text");
        if (!item.contains("type") || !item["type"].is_string() || item["type"].get<std::string>().empty())
            return std::unexpected(at(i) + ".type: missing or not a text");
        Outbound out;
        out.tag = item["tag"].get<std::string>();
        // Types match in any letter case, whereas tags are kept and compared exactly as written.
        out.type = toLower(item["type"].get<std::string>());
        // The index holds one position per tag, so a second outbound of the same name could never
        // be reached through it.
        if (result.index.contains(out.tag))
            return std::unexpected(at(i) + ".tag: duplicate tag " + inQuotes(out.tag));

        if (out.type == "socks" || out.type == "http") {
            if (!item.contains("server") || !item["server"].is_string()
                || item["server"].get<std::string>().empty())
                return std::unexpected(at(i) + ".server: missing or not a text");
            out.server = item["server"].get<std::string>();
            // The range is tested on the wide integer before the cast to uint16_t; otherwise 65536
            // would turn into port 0. A port given as text, such as "443", is refused too.
            if (!item.contains("server_port") || !item["server_port"].is_number_integer()
                || item["server_port"].get<int64_t>() < 1 || item["server_port"].get<int64_t>() > 65535)
                return std::unexpected(at(i) + ".server_port: not a port number from 1 to 65535");
            out.port = uint16_t(item["server_port"].get<int64_t>());
            auto user = optionalText(item, "username", at(i));
            if (!user)
                return std::unexpected(user.error());
            auto pass = optionalText(item, "password", at(i));
            if (!pass)
                return std::unexpected(pass.error());
            out.username = *user;
            out.password = *pass;
            // value() below throws when "enabled" has another type, so that case is turned into an
            // error text first. A "tls" that is not an object is passed over.
            if (item.contains("tls") && item["tls"].is_object() && item["tls"].contains("enabled")
                && !item["tls"]["enabled"].is_boolean())
                return std::unexpected(at(i) + ".tls.enabled: not true or false");
            if (item.contains("tls") && item["tls"].is_object())
                out.tls = item["tls"].value("enabled", false);
        } else if (out.isGroup()) {
            if (!item.contains("outbounds") || !item["outbounds"].is_array() || item["outbounds"].empty())
                return std::unexpected(at(i) + ".outbounds: missing or empty, a group needs members");
            for (size_t j = 0; j < item["outbounds"].size(); ++j) {
                const Json& member = item["outbounds"][j];
                const std::string path = at(i) + ".outbounds[" + std::to_string(j) + "]";
                if (!member.is_string())
                    return std::unexpected(path + ": not a text");
                out.members.push_back(member.get<std::string>());
            }
            // Only a selector's "default" is read; in other groups the key is ignored.
            if (out.type == "selector") {
                auto def = optionalText(item, "default", at(i));
                if (!def)
                    return std::unexpected(def.error());
                out.defaultMember = *def;
            }
        } else if (item.contains("server") && item["server"].is_string()) {
            out.server = item["server"].get<std::string>();
            // Other types are read leniently: a port of 70000 becomes 65535 and -1 becomes 0,
            // where socks and http would be refused.
            if (item.contains("server_port") && item["server_port"].is_number_integer())
                out.port = uint16_t(std::clamp<int64_t>(item["server_port"].get<int64_t>(), 0, 65535));
        }
        // The outcome is stored with the outbound and does not end the reading.
        out.refusal = refusalOf(out.tag, out.type, item);
        // The size before push_back is the position this outbound is about to take, so the index
        // entry has to come first. It also needs the tag before out is moved from.
        result.index.emplace(out.tag, result.outbounds.size());
        result.outbounds.push_back(std::move(out));
    }

    // Members are checked once every tag is known: a group may name an outbound listed after it.
    for (size_t i = 0; i < result.outbounds.size(); ++i) {
        const Outbound& out = result.outbounds[i];
        for (size_t j = 0; j < out.members.size(); ++j) {
            if (!result.index.contains(out.members[j]))
                return std::unexpected(at(i) + ".outbounds[" + std::to_string(j) + "]: unknown outbound "
                                       + inQuotes(out.members[j]));
        }
        // An empty default means that none was given, so there is nothing to look up.
        if (!out.defaultMember.empty()
            && std::find(out.members.begin(), out.members.end(), out.defaultMember) == out.members.end())
            return std::unexpected(at(i) + ".default: " + inQuotes(out.defaultMember)
                                   + " is not a member of the group");
    }
    // This has to come after the member check, since the walk looks up every member without
    // testing for its presence.
    if (auto cycles = checkCycles(result); !cycles)
        return std::unexpected(cycles.error());
    return result;
}

std::expected<Json, std::string> parseJsonText(std::string_view text)
{
    Json json;
    try {
        json = Json::parse(text);
    } catch (const Json::exception& e) {
        // Syntax errors name line and column; numbers out of range are refused the same way.
        return std::unexpected("invalid JSON: " + exceptionText(e));
    }
    // Parsing alone sets no limit on depth, so the check is made here and a returned value is
    // nested at most maxNestingDepth levels deep.
    if (auto nesting = checkNesting(json); !nesting)
        return std::unexpected(nesting.error());
    return json;
}

std::expected<std::string, std::string> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected("cannot read " + inQuotes(path) + ": " + std::strerror(errno));
    std::ostringstream content;
    // An empty file sets the fail bit of content and not of in, so it comes back as an empty text
    // and not as an error.
    content << in.rdbuf();
    if (in.bad())
        return std::unexpected("cannot read " + inQuotes(path));
    return content.str();
}

// The content goes to a temporary file that is then renamed over path, so a reader sees either the
// old file or the whole new one. The temporary file lies in the same folder because rename cannot
// cross file systems. Failures after its creation remove it and leave the old file as it was.
std::expected<void, std::string> writeFileAtomically(const std::string& path, std::string_view content)
{
    // A name of its own per call: writers racing into one path must not share a half-written file.
    std::string temp = path + ".part-XXXXXX";
    // mkostemp replaces the X's in temp itself, so temp then holds the real name for the later
    // unlink and rename. The file is created with access for its owner only, and the rename keeps
    // that.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected("cannot write " + inQuotes(path) + ": " + std::strerror(errno));
    size_t written = 0;
    while (written < content.size()) {
        // write may take fewer bytes than asked, so the loop continues from where it stopped. A
        // call interrupted by a signal is simply repeated.
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The reason is copied first, since close and unlink may overwrite errno.
            const std::string reason = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return std::unexpected("cannot write " + inQuotes(path) + ": " + reason);
        }
        written += size_t(n);
    }
    // Syncing before the rename keeps a crash from leaving the final name on data that never
    // reached the disk. close has a statement of its own so that it runs even when fsync fails.
    const bool synced = ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    // The short-circuit order means that rename is reached only after both sync and close have
    // succeeded.
    if (!synced || !closed || ::rename(temp.c_str(), path.c_str()) != 0) {
        const std::string reason = std::strerror(errno);
        ::unlink(temp.c_str());
        return std::unexpected("cannot write " + inQuotes(path) + ": " + reason);
    }
    return {};
}

} // namespace zindle::core
