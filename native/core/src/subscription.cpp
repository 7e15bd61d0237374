/*
 * Turns subscription text into a JSON configuration. The text is tried as JSON, as share links, as
 * base64 around share links and last as YAML. Links and YAML entries become one outbound object
 * each, tags are made free of clashes, and a selector is added where the source has none. Every
 * complete configuration passes readRunConfig before it is returned. A malformed link or proxy
 * ends the parse with an error text, while YAML groups that cannot be run are dropped and reported
 * as notes.
 */
#include "subscription.h"

#include "bounds.h"
#include "protocols.h"
#include "text.h"

#include <map>
#include <set>
#include <yaml-cpp/yaml.h>

namespace zindle::core {

namespace {

// Owned copies of a link's parts. A part that the link lacks is an empty string, and the host is
// held without IPv6 brackets.
struct Url
{
    std::string scheme;
    std::string userinfo; // still percent-encoded
    std::string host;
    std::string port;
    std::string query; // still percent-encoded
    std::string fragment; // still percent-encoded
};

// Cuts the fragment off first, so that "?", "/" or "@" inside a name is not taken for a separator.
// After the scheme, "pw@h:443/p?x=1#Home" gives user part "pw", host "h", port "443", query "x=1"
// and fragment "Home"; the path is dropped.
std::expected<Url, std::string> splitUrl(std::string_view link)
{
    Url url;
    const size_t schemeEnd = link.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0)
        return std::unexpected("not a share link");
    url.scheme = toLower(link.substr(0, schemeEnd));
    std::string_view rest = link.substr(schemeEnd + 3);
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const size_t authorityEnd = rest.find_first_of("/?");
    if (const size_t question = rest.find('?'); question != std::string_view::npos)
        url.query = std::string(rest.substr(question + 1));
    std::string_view authority = rest.substr(0, authorityEnd);
    // The last "@" separates, so a user part with an unescaped one survives: "a@b@h" gives "a@b"
    // and "h".
    if (const size_t atSign = authority.rfind('@'); atSign != std::string_view::npos) {
        url.userinfo = std::string(authority.substr(0, atSign));
        authority = authority.substr(atSign + 1);
    }
    // Inside brackets a colon belongs to the address. "[a:b]:80" gives host "a:b" and port "80";
    // anything but a colon after the bracket is an error.
    if (authority.starts_with("[")) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::unexpected("unclosed IPv6 address");
        url.host = std::string(authority.substr(1, close - 1));
        authority = authority.substr(close + 1);
        if (authority.starts_with(":"))
            url.port = std::string(authority.substr(1));
        else if (!authority.empty())
            return std::unexpected("unexpected text after the address");
    } else if (const size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        url.host = std::string(authority.substr(0, colon));
        url.port = std::string(authority.substr(colon + 1));
    } else {
        url.host = std::string(authority);
    }
    return url;
}

// Builds the fields that URL-shaped links share; the caller adds credentials and protocol fields
// afterwards. The default port applies only when the link names none.
std::expected<Json, std::string> outboundFromUrl(const Url& url, std::string type,
                                                 std::string_view defaultPort = {})
{
    if (url.host.empty())
        return std::unexpected("no server address");
    const std::string portText = url.port.empty() ? std::string(defaultPort) : url.port;
    const auto port = parsePort(portText);
    if (!port)
        return std::unexpected("no valid port");
    // A badly escaped name is an error here, whereas a badly escaped user part falls back to its
    // raw text elsewhere.
    const auto name = percentDecode(url.fragment);
    if (!name)
        return std::unexpected("malformed name");
    Json out = Json::object();
    out["type"] = std::move(type);
    const bool v6 = url.host.find(':') != std::string::npos;
    // A nameless link is tagged by its address, such as "h:443". An IPv6 host gets its brackets
    // back so that the port stays distinguishable.
    out["tag"] = name->empty() ? (v6 ? "[" + url.host + "]" : url.host) + ":" + std::to_string(*port) : *name;
    out["server"] = url.host;
    out["server_port"] = *port;
    return out;
}

// "user:password" from a percent-encoded or base64-encoded user part.
std::pair<std::string, std::string> splitCredentials(const std::string& userinfo)
{
    // The base64 alphabet has no colon, so a colon after percent-decoding proves the plain form.
    // Only without one is base64 tried, and the UTF-8 test keeps a plain name from being replaced
    // by bytes that are not text.
    std::string plain = percentDecode(userinfo).value_or(userinfo);
    if (plain.find(':') == std::string::npos) {
        if (auto decoded = decodeBase64(userinfo); decoded && isValidUtf8(*decoded))
            plain = *decoded;
    }
    // The first colon splits, so a password may hold colons: "m:p:q" gives "m" and "p:q". Without
    // a colon everything is the user and the password is empty.
    const size_t colon = plain.find(':');
    if (colon == std::string::npos)
        return {plain, ""};
    return {plain.substr(0, colon), plain.substr(colon + 1)};
}

// The body is one base64 block holding a JSON object, not a URL, so the fields are checked here
// instead of in outboundFromUrl.
std::expected<Json, std::string> vmessLink(std::string_view body)
{
    auto decoded = decodeBase64(body);
    if (!decoded)
        return std::unexpected("vmess link is not base64");
    Json info;
    try {
        info = Json::parse(*decoded);
    } catch (const Json::exception&) {
        return std::unexpected("vmess link holds no JSON object");
    }
    if (!info.is_object() || !info.contains("add") || !info["add"].is_string()
        || info["add"].get<std::string>().empty())
        return std::unexpected("vmess link has no server address");
    // The port may be a JSON number or a string. A number is turned into text first, so that both
    // forms pass the same check in parsePort.
    std::optional<int> port;
    if (info.contains("port") && info["port"].is_number_integer())
        port = parsePort(std::to_string(info["port"].get<int64_t>()));
    else if (info.contains("port") && info["port"].is_string())
        port = parsePort(info["port"].get<std::string>());
    if (!port)
        return std::unexpected("vmess link has no valid port");
    Json out = Json::object();
    const std::string server = info["add"].get<std::string>();
    const std::string name
        = info.contains("ps") && info["ps"].is_string() ? info["ps"].get<std::string>() : "";
    out["type"] = "vmess";
    out["tag"] = name.empty() ? server + ":" + std::to_string(*port) : name;
    out["server"] = server;
    out["server_port"] = *port;
    // A missing id is no error at this point; the outbound then simply has no uuid.
    if (info.contains("id") && info["id"].is_string())
        out["uuid"] = info["id"];
    addVmessLinkFields(out, info);
    return out;
}

std::expected<Json, std::string> shadowsocksLink(std::string_view body)
{
    std::string link(body);
    std::string fragment;
    // The name is set aside before the form is judged: an "@" in it would make the older form look
    // like the newer one, and its text would spoil the base64 decoding.
    if (const size_t hash = link.find('#'); hash != std::string::npos) {
        fragment = link.substr(hash);
        link.resize(hash);
    }
    // The older form encodes "method:password@host:port" as a whole.
    if (link.find('@') == std::string::npos) {
        auto decoded = decodeBase64(link);
        if (!decoded)
            return std::unexpected("shadowsocks link is neither user@host:port nor base64");
        link = *decoded;
    }
    // splitUrl insists on a scheme, which the decoded text lacks. A decoded "m:p@h:8388" with the
    // name "#Home" is put together here into a complete link again.
    auto url = splitUrl("ss://" + link + fragment);
    if (!url)
        return std::unexpected(url.error());
    auto out = outboundFromUrl(*url, "shadowsocks");
    if (!out)
        return out;
    // The user part may be plain or base64 on its own; splitCredentials handles both. An empty
    // method is refused, an empty password is not.
    const auto [method, password] = splitCredentials(url->userinfo);
    if (method.empty())
        return std::unexpected("shadowsocks link has no method");
    (*out)["method"] = method;
    (*out)["password"] = password;
    addShadowsocksPlugin(*out, parseLinkQuery(url->query)["plugin"]);
    return out;
}

// The outbound must already hold a string under "tag"; get throws on any other type.
std::string canonicalTag(const Json& outbound)
{
    return outbound["tag"].get<std::string>();
}

// Subscriptions repeat names often; the second "x" becomes "x 2" so that every tag stays unique. The next
// number to try is kept per name, so that thousands of links of one name take no quadratic time.
void makeTagsUnique(std::vector<Json>& outbounds, std::set<std::string> taken)
{
    // Tags "x", "x 2", "x" come out as "x", "x 2", "x 3": for the third, number 2 is tried first
    // and found taken.
    std::map<std::string, int> nextNumber;
    for (auto& out : outbounds) {
        const std::string tag = canonicalTag(out);
        if (taken.insert(tag).second)
            continue;
        // A reference into the map, so each n++ below also advances the number stored for this
        // name. The entry starts at 2 only when the name is first repeated.
        int& n = nextNumber.try_emplace(tag, 2).first->second;
        std::string unique = tag + " " + std::to_string(n++);
        while (taken.contains(unique))
            unique = tag + " " + std::to_string(n++);
        // Recorded so that a later link which really carries this name is seen as a repeat.
        taken.insert(unique);
        out["tag"] = unique;
    }
}

// Here the new group gives way, not the nodes: if a node is already called "select", the group
// becomes "select 2" and the node keeps its tag.
std::string freeTag(const std::string& wanted, const std::vector<Json>& outbounds)
{
    std::set<std::string> taken;
    for (const auto& o : outbounds)
        taken.insert(canonicalTag(o));
    std::string tag = wanted;
    for (int n = 2; taken.contains(tag); ++n)
        tag = wanted + " " + std::to_string(n);
    return tag;
}

// Members keep the order of the list, and no default is written.
Json selectorOver(const std::string& tag, const std::vector<Json>& outbounds)
{
    Json group = Json::object();
    group["type"] = "selector";
    group["tag"] = tag;
    Json members = Json::array();
    for (const auto& o : outbounds)
        members.push_back(o["tag"]);
    group["outbounds"] = std::move(members);
    return group;
}

// readRunConfig serves only as a check: its result is thrown away and the JSON itself is returned.
std::expected<Json, std::string> validated(Json config)
{
    auto checked = readRunConfig(config);
    if (!checked)
        return std::unexpected(checked.error());
    return config;
}

// One bad line fails the whole list. Blank and comment lines still count towards the number in the
// error, so it matches the text given to this function.
std::expected<Json, std::string> fromShareLinks(std::string_view text)
{
    std::vector<Json> nodes;
    const auto lines = splitLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim(lines[i]);
        if (line.empty() || line.starts_with("#"))
            continue;
        auto node = parseShareLink(line);
        if (!node)
            return std::unexpected("line " + std::to_string(i + 1) + ": " + node.error());
        nodes.push_back(std::move(*node));
    }
    if (nodes.empty())
        return std::unexpected("no share links found");
    // The order matters: tags must be final before the selector copies them, and the selector must
    // be built before the loop below moves the nodes away.
    makeTagsUnique(nodes, {});
    Json outbounds = Json::array();
    outbounds.push_back(selectorOver(freeTag("select", nodes), nodes));
    for (auto& n : nodes)
        outbounds.push_back(std::move(n));
    Json config = Json::object();
    config["outbounds"] = std::move(outbounds);
    return validated(std::move(config));
}

// ---- YAML ----

std::string where(const YAML::Node& node)
{
    // yaml-cpp counts lines from 0.
    return "line " + std::to_string(node.Mark().line + 1);
}

// An empty value counts as missing. The error gives the line of the enclosing map, because an
// absent key has no position. The value comes back as written, so port 443 is the text "443".
std::expected<std::string, std::string> yamlText(const YAML::Node& map, const char* key,
                                                 const std::string& path)
{
    const YAML::Node value = map[key];
    if (!value || !value.IsScalar() || value.Scalar().empty())
        return std::unexpected(path + " (" + where(map) + "): missing " + inQuotes(key));
    return value.Scalar();
}

// Several YAML names may lead to one outbound type, as "ss" and "shadowsocks" differ only in
// spelling. The table is built once, on first use, which C++ makes thread-safe for a local static.
const std::map<std::string, std::string>& yamlProxyTypes()
{
    static const std::map<std::string, std::string> types{
        {"ss", "shadowsocks"},      {"ssr", "shadowsocksr"}, {"vmess", "vmess"},
        {"vless", "vless"},         {"trojan", "trojan"},    {"socks5", "socks"},
        {"socks", "socks"},         {"http", "http"},        {"hysteria", "hysteria"},
        {"hysteria2", "hysteria2"}, {"hy2", "hysteria2"},    {"tuic", "tuic"},
        {"wireguard", "wireguard"}, {"ssh", "ssh"},
    };
    return types;
}

// The index only serves the error texts. A proxy is returned without any check for duplicate
// names; fromYaml does that.
std::expected<Json, std::string> yamlProxy(const YAML::Node& node, size_t i)
{
    const std::string path = "proxies[" + std::to_string(i) + "]";
    if (!node.IsMap())
        return std::unexpected(path + " (" + where(node) + "): not a map");
    auto name = yamlText(node, "name", path);
    if (!name)
        return std::unexpected(name.error());
    auto type = yamlText(node, "type", path);
    if (!type)
        return std::unexpected(type.error());
    auto server = yamlText(node, "server", path);
    if (!server)
        return std::unexpected(server.error());
    auto portText = yamlText(node, "port", path);
    if (!portText)
        return std::unexpected(portText.error());
    const auto port = parsePort(*portText);
    if (!port)
        return std::unexpected(path + " (" + where(node["port"]) + "): " + inQuotes(*portText)
                               + " is not a port number from 1 to 65535");
    // A type that is not in the table is kept in lower case and not refused here, so the check in
    // validated is the next to see it.
    const auto known = yamlProxyTypes().find(toLower(*type));
    Json out = Json::object();
    out["type"] = known != yamlProxyTypes().end() ? known->second : toLower(*type);
    out["tag"] = *name;
    out["server"] = *server;
    out["server_port"] = *port;
    // Missing keys and non-scalar values are skipped. The result is always a JSON string, so a
    // password written as 1234 becomes "1234".
    const auto copy = [&](const char* from, const char* to) {
        if (const YAML::Node v = node[from]; v && v.IsScalar())
            out[to] = v.Scalar();
    };
    copy("username", "username");
    copy("password", "password");
    copy("uuid", "uuid");
    // Asks about the mapped type in out, not the YAML name, so "ss" is tested as "shadowsocks".
    if (isEngineProtocol(out["type"].get<std::string>()))
        addYamlProtocolFields(out, node);
    else
        copy("cipher", "method");
    // The fallback argument makes a value that is no boolean read as false instead of throwing.
    if (out["type"] == "http" && node["tls"] && node["tls"].IsScalar() && node["tls"].as<bool>(false))
        out["tls"] = Json{{"enabled", true}};
    return out;
}

// Works in passes: read the proxies, read the groups, check their members, prune what cannot run,
// then assemble. Members are checked only after all group names are known, so a group may name one
// that comes later. The notes pointer may be null.
std::expected<Json, std::string> fromYaml(const YAML::Node& root, std::vector<std::string>* notes)
{
    const YAML::Node proxies = root["proxies"];
    if (!proxies.IsSequence())
        return std::unexpected("proxies (" + where(proxies) + "): not a list");
    std::vector<Json> nodes;
    // Proxies and groups share one set of names. A repeat is an error here, not renamed as for
    // links, because groups refer to their members by name.
    std::set<std::string> names;
    // Aliases repeat a text or a list wherever they are named: count what they expand to.
    size_t expandedBytes = 0;
    // The shift by 20 turns bytes into MB: 16777216 would be shown as 16.
    const auto tooLarge = [](const std::string& path) {
        return std::unexpected(path + ": the configuration expands to more than "
                               + std::to_string(maxConfigBytes >> 20) + " MB (through YAML aliases?)");
    };
    for (size_t i = 0; i < proxies.size(); ++i) {
        auto node = yamlProxy(proxies[i], i);
        if (!node)
            return std::unexpected(node.error());
        // Added up after each proxy, so an expanding document is stopped at the entry that crosses
        // the limit.
        expandedBytes += estimatedDumpSize(*node, 2);
        if (expandedBytes > maxConfigBytes)
            return tooLarge("proxies[" + std::to_string(i) + "] (" + where(proxies[i]) + ")");
        const std::string tag = canonicalTag(*node);
        if (!names.insert(tag).second)
            return std::unexpected("proxies[" + std::to_string(i) + "] (" + where(proxies[i])
                                   + "): duplicate name " + inQuotes(tag));
        nodes.push_back(std::move(*node));
    }

    // A group between the passes. The node is its "proxies" list, not the whole group map; members
    // is filled by the next pass, and group gets its "outbounds" only at assembly.
    struct PendingGroup
    {
        std::string path;
        YAML::Node node;
        Json group;
        std::vector<std::string> members;
    };
    std::vector<PendingGroup> pending;
    std::set<std::string> leftOut; // groups this core cannot run, dropped from groups naming them
    const auto note = [&](const std::string& text) {
        if (notes)
            notes->push_back(text);
    };
    const YAML::Node groupList = root["proxy-groups"];
    if (groupList && !groupList.IsNull()) {
        if (!groupList.IsSequence())
            return std::unexpected("proxy-groups (" + where(groupList) + "): not a list");
        for (size_t i = 0; i < groupList.size(); ++i) {
            const YAML::Node g = groupList[i];
            const std::string path = "proxy-groups[" + std::to_string(i) + "]";
            if (!g.IsMap())
                return std::unexpected(path + " (" + where(g) + "): not a map");
            auto name = yamlText(g, "name", path);
            if (!name)
                return std::unexpected(name.error());
            auto type = yamlText(g, "type", path);
            if (!type)
                return std::unexpected(type.error());
            // The name is recorded before the type is judged. A group that is left out thus stays
            // a known name, and members pointing to it are dropped later with a note instead of
            // failing as unknown.
            if (!names.insert(*name).second)
                return std::unexpected(path + " (" + where(g) + "): duplicate name " + inQuotes(*name));
            const std::string kind = toLower(*type);
            std::string groupType;
            // Fallback and load-balance run as url-test groups: the fastest member that answers.
            if (kind == "select")
                groupType = "selector";
            else if (kind == "url-test" || kind == "fallback" || kind == "load-balance")
                groupType = "urltest";
            if (groupType.empty()) {
                note(path + " (" + where(g) + "): group " + inQuotes(*name) + " of type " + inQuotes(*type)
                     + " is left out: this core cannot run it");
                leftOut.insert(*name);
                continue;
            }
            const YAML::Node members = g["proxies"];
            const YAML::Node providers = g["use"];
            const bool hasProviders = providers && providers.IsSequence() && providers.size() > 0;
            if (hasProviders)
                note(path + " (" + where(g) + "): group " + inQuotes(*name)
                     + ": members from proxy providers are left out: this core does not fetch providers");
            // A group with members of its own keeps them even if it also uses providers. With
            // providers alone it is left out with a note; with neither it is an error.
            if (!members || !members.IsSequence() || members.size() == 0) {
                if (!hasProviders)
                    return std::unexpected(path + " (" + where(g) + "): no \"proxies\" list");
                note(path + " (" + where(g) + "): group " + inQuotes(*name)
                     + " is left out: it has no members but those of providers");
                leftOut.insert(*name);
                continue;
            }
            Json group = Json::object();
            group["type"] = groupType;
            group["tag"] = *name;
            pending.push_back({path, members, std::move(group), {}});
        }
    }

    // DIRECT and REJECT are built in where a group names them and no proxy does.
    bool needDirect = false;
    bool needReject = false;
    size_t memberCount = 0;
    for (auto& p : pending) {
        const YAML::Node& list = p.node;
        memberCount += list.size();
        // Tested before the list is walked, so a long list repeated through aliases is refused
        // before its entries are copied.
        if (memberCount > maxGroupMembers)
            return std::unexpected(p.path + ".proxies (" + where(list) + "): the groups name more than "
                                   + std::to_string(maxGroupMembers)
                                   + " members in all (through YAML aliases?)");
        for (size_t j = 0; j < list.size(); ++j) {
            const YAML::Node m = list[j];
            if (!m.IsScalar())
                return std::unexpected(p.path + ".proxies[" + std::to_string(j) + "] (" + where(m)
                                       + "): not a name");
            const std::string member = m.Scalar();
            if (!names.contains(member) && member != "DIRECT" && member != "REJECT")
                return std::unexpected(p.path + ".proxies[" + std::to_string(j) + "] (" + where(m)
                                       + "): unknown proxy " + inQuotes(member));
            // Continues the sum begun with the proxies, so both share one limit. Each member
            // counts its length plus 16: "abc" adds 19.
            expandedBytes += member.size() + 16;
            if (expandedBytes > maxConfigBytes)
                return tooLarge(p.path + ".proxies[" + std::to_string(j) + "] (" + where(m) + ")");
            p.members.push_back(member);
        }
    }
    // Members that were left out go from the groups naming them; a group left without members goes too,
    // which may empty another group in turn.
    for (bool changed = true; changed;) {
        // Say A holds only B, B holds only C, and C is left out. The first pass empties B, the
        // second empties A, and the third changes nothing and ends the loop.
        changed = false;
        for (auto& p : pending) {
            // Needed for the loop to end: a group already emptied would otherwise set changed
            // again on every pass.
            if (leftOut.contains(p.group["tag"].get<std::string>()))
                continue;
            const std::string tag = p.group["tag"].get<std::string>();
            // The predicate runs once per entry, so each dropped entry gives exactly one note.
            std::erase_if(p.members, [&](const std::string& member) {
                if (!leftOut.contains(member))
                    return false;
                note(p.path + ": " + inQuotes(member) + " is dropped from group " + inQuotes(tag));
                return true;
            });
            if (p.members.empty()) {
                note(p.path + ": group " + inQuotes(tag) + " is left out: none of its members remain");
                leftOut.insert(tag);
                changed = true;
            }
        }
    }
    std::vector<Json> groups;
    for (auto& p : pending) {
        if (leftOut.contains(p.group["tag"].get<std::string>()))
            continue;
        // Looks only at groups that survived, so a built-in is not added for the sake of a dropped
        // group. A proxy or group that carries the name itself takes precedence.
        for (const auto& member : p.members) {
            if (member == "DIRECT" && !names.contains(member))
                needDirect = true;
            if (member == "REJECT" && !names.contains(member))
                needReject = true;
        }
        p.group["outbounds"] = p.members;
        groups.push_back(std::move(p.group));
    }

    if (nodes.empty() && groups.empty())
        return std::unexpected("proxies (" + where(proxies) + "): empty");

    std::vector<Json> all;
    // Worked out before the loop below moves the groups away.
    const bool hasSelector
        = std::any_of(groups.begin(), groups.end(), [](const Json& g) { return g["type"] == "selector"; });
    // Groups go ahead of nodes in their original order, so the first "select" group is also the
    // first selector that Router::route finds.
    for (auto& g : groups)
        all.push_back(std::move(g));
    for (auto& n : nodes)
        all.push_back(std::move(n));
    if (needDirect)
        all.push_back(Json{{"type", "direct"}, {"tag", "DIRECT"}});
    if (needReject)
        all.push_back(Json{{"type", "block"}, {"tag", "REJECT"}});
    if (!hasSelector) {
        // The generated selector offers groups and nodes, groups first, but not DIRECT or REJECT,
        // so neither can become its first member.
        std::vector<Json> candidates;
        for (const auto& o : all) {
            if (o["tag"] != "DIRECT" && o["tag"] != "REJECT")
                candidates.push_back(o);
        }
        // The tag is chosen against the complete list, built-ins included, and the selector goes
        // to the front.
        all.insert(all.begin(), selectorOver(freeTag("select", all), candidates));
    }
    Json config = Json::object();
    config["outbounds"] = Json::array();
    for (auto& o : all)
        config["outbounds"].push_back(std::move(o));
    return validated(std::move(config));
}

// The first line that is neither blank nor a comment decides alone; later lines are left to
// fromShareLinks, which reports bad ones by number.
bool looksLikeShareLinks(std::string_view text)
{
    for (const auto line : splitLines(text)) {
        const std::string_view t = trim(line);
        if (t.empty() || t.starts_with("#"))
            continue;
        const size_t sep = t.find("://");
        if (sep == std::string_view::npos || sep == 0)
            return false;
        // Keeps YAML out: in a line that starts "server: https" the colon and the space before the
        // separator fail the test. The cast is needed because isalnum is undefined for negative
        // char values.
        return std::all_of(t.begin(), t.begin() + long(sep), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+';
        });
    }
    return false;
}

} // namespace

// Converts a single link without the final check that whole configurations get; the tag may still
// clash with that of another link.
std::expected<Json, std::string> parseShareLink(std::string_view link)
{
    const size_t sep = link.find("://");
    if (sep == std::string_view::npos)
        return std::unexpected("not a share link");
    const std::string scheme = toLower(link.substr(0, sep));
    const std::string_view body = link.substr(sep + 3);
    // These two schemes branch off before splitUrl, because their body may be base64, where a "/"
    // is data and would be taken for the end of the authority.
    if (scheme == "vmess")
        return vmessLink(body);
    if (scheme == "ss")
        return shadowsocksLink(body);

    auto url = splitUrl(link);
    if (!url)
        return std::unexpected(url.error());
    if (scheme == "vless" || scheme == "trojan" || scheme == "hysteria2" || scheme == "hy2"
        || scheme == "tuic") {
        // From here on type is compared instead of scheme, so both spellings take the same path.
        const std::string type = scheme == "hy2" ? "hysteria2" : scheme;
        auto out = outboundFromUrl(*url, type);
        if (!out)
            return out;
        // For vless, trojan and hysteria2 the whole user part is one value, so a colon in it is
        // kept. Only tuic splits it into uuid and password.
        const std::string user = percentDecode(url->userinfo).value_or(url->userinfo);
        if (type == "vless")
            (*out)["uuid"] = user;
        else if (type == "tuic") {
            const auto [uuid, password] = splitCredentials(url->userinfo);
            (*out)["uuid"] = uuid;
            (*out)["password"] = password;
        } else
            (*out)["password"] = user;
        if (type == "vless" || type == "trojan")
            addLinkFields(*out, parseLinkQuery(url->query));
        return out;
    }
    if (scheme == "socks" || scheme == "socks5" || scheme == "http" || scheme == "https") {
        const bool http = scheme == "http" || scheme == "https";
        // An http link without a port gets 80 and an https link 443. For socks the default is
        // empty, so the port has to come from the link.
        auto out
            = outboundFromUrl(*url, http ? "http" : "socks", scheme == "https" ? "443" : (http ? "80" : ""));
        if (!out)
            return out;
        // Without a user part the keys are left out altogether instead of being set to empty
        // strings.
        if (!url->userinfo.empty()) {
            const auto [user, password] = splitCredentials(url->userinfo);
            (*out)["username"] = user;
            (*out)["password"] = password;
        }
        // There is no separate https type: it is the http outbound with TLS enabled.
        if (scheme == "https")
            (*out)["tls"] = Json{{"enabled", true}};
        return out;
    }
    return std::unexpected("unsupported link type " + inQuotes(scheme));
}

// The order of the attempts matters, since each test assumes that the earlier forms are ruled out.
std::expected<Json, std::string> parseSubscription(std::string_view input, std::vector<std::string>* notes)
{
    const std::string_view text = trim(input);
    if (text.empty())
        return std::unexpected("the configuration is empty");
    if (!isValidUtf8(text))
        return std::unexpected("the configuration is not valid UTF-8 text");
    // The first character settles it: text that starts this way is never tried as YAML, so the
    // caller gets the JSON error.
    if (text.starts_with("{") || text.starts_with("[")) {
        auto json = parseJsonText(text);
        if (!json)
            return json;
        return validated(std::move(*json));
    }
    if (looksLikeShareLinks(text))
        return fromShareLinks(text);
    // Base64 has no colon, so most YAML skips the decoding. A text that decodes to something other
    // than links falls through to the YAML parser.
    if (text.find(':') == std::string_view::npos) {
        if (auto decoded = decodeBase64(text);
            decoded && isValidUtf8(*decoded) && looksLikeShareLinks(trim(*decoded)))
            return fromShareLinks(trim(*decoded));
    }
    YAML::Node root;
    try {
        root = YAML::Load(std::string(text));
    } catch (const YAML::ParserException& e) {
        return std::unexpected("invalid YAML at line " + std::to_string(e.mark.line + 1) + ", column "
                               + std::to_string(e.mark.column + 1) + ": " + e.msg);
    }
    // IsMap has to come first: indexing a scalar node by key throws in yaml-cpp, and this line is
    // outside both try blocks.
    if (!root.IsMap() || !root["proxies"])
        return std::unexpected(
            "the text is neither a JSON configuration, a YAML configuration with \"proxies\" "
            "nor a list of share links");
    // Node access can still throw after a successful load, so the wider base class is caught here
    // and becomes an error text like the others.
    try {
        return fromYaml(root, notes);
    } catch (const YAML::Exception& e) {
        return std::unexpected("invalid YAML at line " + std::to_string(e.mark.line + 1) + ": " + e.msg);
    }
}

} // namespace zindle::core
