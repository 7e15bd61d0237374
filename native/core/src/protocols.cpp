/*
 * Turns nodes of four protocols, read from share links, VMess JSON bodies and Clash YAML entries,
 * into one outbound JSON form, and decides whether such an outbound can be carried. The converters
 * share setTransport and tlsObject, so the same setting looks the same whichever source it came
 * from. They keep transports, flows and plugins that cannot be carried instead of dropping them;
 * refusalOf later reads those same fields and gives the reason. Two converters read the "type"
 * already stored in the outbound, so it has to be set before they are called. Nothing here keeps
 * state between calls.
 */
#include "protocols.h"

#include "text.h"

#include <algorithm>
#include <set>
#include <yaml-cpp/yaml.h>

namespace zindle::core {

namespace {

// Any type other than the first three is shown as VLESS, so callers pass only types that
// isEngineProtocol accepts.
std::string displayName(std::string_view type)
{
    if (type == "shadowsocks")
        return "Shadowsocks";
    if (type == "trojan")
        return "Trojan";
    if (type == "vmess")
        return "VMess";
    return "VLESS";
}

// A missing key, a non-object or a value that is not a boolean counts as false; the text "true"
// does too.
bool flagAt(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_boolean() && object[key].get<bool>();
}

// The field of an engine outbound that the engine cannot honour, as "name \"value\"", or "".
std::string unhonouredField(const std::string& type, const Json& out)
{
    if (type == "shadowsocks") {
        // The method is compared in lower case, so "AES-256-GCM" passes. An empty or missing
        // method is not in the set and is reported as method "".
        static const std::set<std::string> methods{
            "aes-128-gcm", "aes-256-gcm", "chacha20-poly1305", "chacha20-ietf-poly1305", "none", "plain"};
        if (const std::string plugin = textAt(out, "plugin"); !plugin.empty())
            return "plugin " + inQuotes(plugin);
        if (const std::string method = textAt(out, "method"); !methods.contains(toLower(method)))
            return "method " + inQuotes(method);
    }
    if (type == "vmess") {
        // The empty string is in this set, unlike in the Shadowsocks one, so a VMess node may
        // leave its security out.
        static const std::set<std::string> securities{"",     "auto", "aes-128-gcm", "chacha20-poly1305",
                                                      "none", "zero"};
        if (const std::string security = textAt(out, "security"); !securities.contains(toLower(security)))
            return "security " + inQuotes(security);
    }
    // From here on the checks apply to all four protocols. Any flow that is not empty is refused,
    // whatever its value.
    if (const std::string flow = textAt(out, "flow"); !flow.empty())
        return "flow " + inQuotes(flow);
    if (out.contains("tls") && out["tls"].is_object()
        && flagAt(out["tls"].value("reality", Json()), "enabled"))
        return "tls.reality";
    if (out.contains("transport") && out["transport"].is_object()) {
        // An outbound without a transport object is plain TCP and passes. The gRPC objects that
        // setTransport builds are caught here, as are kinds it stored under their own name, such
        // as "kcp".
        const std::string transport = textAt(out["transport"], "type");
        if (transport != "ws" && transport != "http" && transport != "tcp")
            return "transport " + inQuotes(transport);
        // The engine speaks HTTP/2 only inside TLS.
        if (transport == "http" && !engineUsesTls(out))
            return "transport \"http\" without TLS";
    }
    return {};
}

bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A field the engine would reject, described without its value (a password or UUID is a secret), or "".
std::string invalidField(const std::string& type, const Json& out)
{
    if (textAt(out, "server").empty())
        return "server is missing";
    // The type test has to come before get<int64_t>(), which throws on a value that is not a
    // number. Zero and negative ports fail the lower bound.
    if (!out.contains("server_port") || !out["server_port"].is_number_integer()
        || out["server_port"].get<int64_t>() < 1 || out["server_port"].get<int64_t>() > 65535)
        return "server_port is not a port number from 1 to 65535";
    if ((type == "shadowsocks" || type == "trojan") && textAt(out, "password").empty())
        return "password is empty";
    if ((type == "vmess" || type == "vless") && !isUuid(textAt(out, "uuid")))
        return "uuid is not a valid UUID";
    // A missing alter_id is accepted; only one that is present has to be an integer within range.
    if (type == "vmess" && out.contains("alter_id")
        && (!out["alter_id"].is_number_integer() || out["alter_id"].get<int64_t>() < 0
            || out["alter_id"].get<int64_t>() > 65535))
        return "alter_id is not a number from 0 to 65535";
    return {};
}

// Items are trimmed and empty ones dropped: "h2, ,http/1.1" gives "h2" and "http/1.1". Without a
// further comma the item ends at the text's end, and pos then moves past the size, which stops the
// loop.
std::vector<std::string> splitList(std::string_view text)
{
    std::vector<std::string> items;
    size_t pos = 0;
    while (pos <= text.size()) {
        const size_t comma = std::min(text.find(',', pos), text.size());
        const std::string_view item = trim(text.substr(pos, comma - pos));
        if (!item.empty())
            items.emplace_back(item);
        pos = comma + 1;
    }
    return items;
}

bool truthy(std::string_view text)
{
    const std::string lower = toLower(trim(text));
    return lower == "1" || lower == "true" || lower == "yes";
}

std::string at(const LinkQuery& query, const char* key)
{
    const auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

// transport: ws with path and Host, http (HTTP/2) with path and hosts, grpc with its service name.
void setTransport(Json& out, const std::string& network, const std::string& path, const std::string& host,
                  const std::string& serviceName)
{
    const std::string kind = toLower(network);
    // Plain TCP is expressed by leaving the transport out altogether.
    if (kind.empty() || kind == "tcp" || kind == "raw")
        return;
    Json transport = Json::object();
    if (kind == "ws" || kind == "websocket") {
        transport["type"] = "ws";
        transport["path"] = path.empty() ? "/" : path;
        if (!host.empty())
            transport["headers"] = Json{{"Host", host}};
    } else if (kind == "h2" || kind == "http") {
        transport["type"] = "http";
        transport["path"] = path.empty() ? "/" : path;
        if (!host.empty())
            transport["host"] = splitList(host);
    } else if (kind == "grpc") {
        transport["type"] = "grpc";
        transport["service_name"] = serviceName;
    } else {
        // An unknown kind is kept by name, so that unhonouredField can refuse it and quote it.
        // Dropping it would turn the node into a plain TCP one.
        transport["type"] = kind;
    }
    out["transport"] = std::move(transport);
}

Json tlsObject(const std::string& serverName, const std::vector<std::string>& alpn, bool insecure)
{
    Json tls = Json::object();
    tls["enabled"] = true;
    if (!serverName.empty())
        tls["server_name"] = serverName;
    if (!alpn.empty())
        tls["alpn"] = alpn;
    // The flag is written even when false, whereas an empty server name or ALPN list is left out.
    tls["insecure"] = insecure;
    return tls;
}

std::string yamlScalar(const YAML::Node& map, const char* key)
{
    // A missing key gives an invalid yaml-cpp node, and asking that node for its type throws, so
    // its truth value is tested first.
    const YAML::Node v = map[key];
    return v && v.IsScalar() ? v.Scalar() : std::string();
}

// Accepts both spellings of a list: the scalar "h2,http/1.1" is split at its commas, and a
// sequence gives its scalar items. Nested items are skipped.
std::vector<std::string> yamlList(const YAML::Node& map, const char* key)
{
    const YAML::Node v = map[key];
    if (v && v.IsScalar())
        return splitList(v.Scalar());
    std::vector<std::string> items;
    if (v && v.IsSequence()) {
        for (const auto& item : v) {
            if (item.IsScalar())
                items.push_back(item.Scalar());
        }
    }
    return items;
}

bool yamlFlag(const YAML::Node& map, const char* key)
{
    return truthy(yamlScalar(map, key));
}

} // namespace

std::string textAt(const Json& object, const char* key)
{
    return object.is_object() && object.contains(key) && object[key].is_string()
        ? object[key].get<std::string>()
        : std::string();
}

bool isEngineProtocol(std::string_view type)
{
    // setTransport, the link converters and refusalOf rely on exactly these spellings of the type.
    return type == "shadowsocks" || type == "trojan" || type == "vmess" || type == "vless";
}

bool engineUsesTls(const Json& outbound)
{
    return outbound.contains("tls") && flagAt(outbound["tls"], "enabled");
}

bool isUuid(std::string_view text)
{
    // 8-4-4-4-12 hexadecimal digits, or the same 32 digits without the dashes.
    if (text.size() == 32)
        return std::all_of(text.begin(), text.end(), isHex);
    if (text.size() != 36)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // The four dash positions accept only '-', and the other 32 accept only hexadecimal
        // digits, so a dash in a wrong place fails as well.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isHex(text[i]))
            return false;
    }
    return true;
}

std::string refusalOf(const std::string& tag, const std::string& type, const Json& outbound)
{
    // These types are routed without the engine, so none of their fields are checked here.
    if (type == "direct" || type == "block" || type == "socks" || type == "http" || type == "selector"
        || type == "urltest")
        return {};
    const std::string head = "outbound " + inQuotes(tag) + " of type [" + type + "]";
    if (!isEngineProtocol(type))
        return head + " is not supported by this core";
    if (const std::string field = unhonouredField(type, outbound); !field.empty())
        return head + " uses " + field + ", which the protocol engine cannot honour";
    if (const std::string problem = invalidField(type, outbound); !problem.empty())
        return head + ": " + problem;
    return {};
}

std::string engineRefusal(const std::string& tag, const std::string& type, const std::string& reason)
{
    return "outbound " + inQuotes(tag) + " of type [" + type + "]: " + reason;
}

std::string engineMissingReason(const std::string& type, const std::string& program)
{
    return "the " + displayName(type) + " protocol needs the engine " + inQuotes(program)
        + ", which is not on PATH";
}

LinkQuery parseLinkQuery(std::string_view query)
{
    LinkQuery result;
    size_t pos = 0;
    while (pos < query.size()) {
        // Without a further '&' the pair runs to the end of the query. An empty pair, as in
        // "a=1&&b=2", has an empty key and is skipped.
        const size_t amp = std::min(query.find('&', pos), query.size());
        const std::string_view pair = query.substr(pos, amp - pos);
        const size_t eq = pair.find('=');
        const std::string_view key = pair.substr(0, eq);
        const std::string_view value
            = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
        // try_emplace keeps the first of duplicate keys: "sni=a&sni=b" gives "a". A key or value
        // that percentDecode cannot decode is kept as written, and a pair without '=' gets an
        // empty value.
        if (!key.empty()) {
            const std::string k = percentDecode(key).value_or(std::string(key));
            result.try_emplace(k, percentDecode(value).value_or(std::string(value)));
        }
        pos = amp + 1;
    }
    return result;
}

void addLinkFields(Json& out, const LinkQuery& query)
{
    // The outbound must already carry its type: a missing one would throw here.
    const std::string type = out["type"].get<std::string>();
    std::string security = toLower(at(query, "security"));
    if (security.empty() && type == "trojan")
        security = "tls"; // Trojan runs over TLS unless the link says otherwise
    if (const std::string flow = at(query, "flow"); !flow.empty())
        out["flow"] = flow;
    // All three values lead to a TLS object. Only "reality" also gets the reality block, which
    // makes refusalOf refuse the node. Other values, "none" among them, leave TLS out, for Trojan
    // too.
    if (security == "tls" || security == "xtls" || security == "reality") {
        std::string serverName = at(query, "sni");
        if (serverName.empty())
            serverName = at(query, "peer");
        Json tls = tlsObject(serverName, splitList(at(query, "alpn")),
                             truthy(at(query, "allowInsecure")) || truthy(at(query, "insecure")));
        if (const std::string fp = at(query, "fp"); !fp.empty())
            tls["utls"] = Json{{"enabled", true}, {"fingerprint", fp}};
        if (security == "reality")
            tls["reality"]
                = Json{{"enabled", true}, {"public_key", at(query, "pbk")}, {"short_id", at(query, "sid")}};
        out["tls"] = std::move(tls);
    }
    setTransport(out, at(query, "type"), at(query, "path"), at(query, "host"), at(query, "serviceName"));
}

void addShadowsocksPlugin(Json& out, const std::string& plugin)
{
    if (plugin.empty())
        return;
    // The part before the first semicolon is the name and the rest stays one string:
    // "obfs-local;obfs=http;obfs-host=a" gives the plugin "obfs-local" and the options
    // "obfs=http;obfs-host=a".
    const size_t semicolon = plugin.find(';');
    out["plugin"] = plugin.substr(0, semicolon);
    if (semicolon != std::string::npos)
        out["plugin_opts"] = plugin.substr(semicolon + 1);
}

void addVmessLinkFields(Json& out, const Json& info)
{
    // Reads texts, integers and booleans alike as text, so that "aid": 0 and "aid": "0" mean the
    // same. Other kinds of value count as missing.
    const auto text = [&](const char* key) {
        if (!info.contains(key))
            return std::string();
        if (info[key].is_string())
            return info[key].get<std::string>();
        if (info[key].is_number_integer())
            return std::to_string(info[key].get<int64_t>());
        if (info[key].is_boolean())
            return std::string(info[key].get<bool>() ? "true" : "false");
        return std::string();
    };
    const std::string aid = text("aid");
    int64_t alterId = 0;
    // At most five digits are accepted, so stoll cannot overflow. 99999 still gets through and is
    // refused later by invalidField; text that is not a number leaves 0.
    if (!aid.empty() && aid.size() < 6 && std::all_of(aid.begin(), aid.end(), ::isdigit))
        alterId = std::stoll(aid);
    out["alter_id"] = alterId;
    out["security"] = text("scy").empty() ? "auto" : text("scy");
    const std::string network = text("net");
    // The path is passed twice because a VMess body has one field for both: ws and HTTP/2 read it
    // as the path, gRPC as the service name.
    setTransport(out, network, text("path"), text("host"), text("path"));
    if (toLower(text("tls")) == "tls") {
        std::string serverName = text("sni");
        // Without an sni, the first Host of a transport that has one serves as the TLS server
        // name. For other transports the name stays unset.
        if (serverName.empty() && (network == "ws" || network == "h2" || network == "http"))
            serverName = splitList(text("host")).empty() ? "" : splitList(text("host")).front();
        out["tls"] = tlsObject(serverName, splitList(text("alpn")),
                               truthy(text("allowInsecure")) || truthy(text("skip-cert-verify")));
    }
}

void addYamlProtocolFields(Json& out, const YAML::Node& proxy)
{
    const std::string type = out["type"].get<std::string>();
    if (type == "shadowsocks") {
        out["method"] = yamlScalar(proxy, "cipher");
        if (const std::string plugin = yamlScalar(proxy, "plugin"); !plugin.empty()) {
            out["plugin"] = plugin;
            std::string opts;
            if (const YAML::Node o = proxy["plugin-opts"]; o && o.IsMap()) {
                // Options are joined in the form a share link uses: a map with mode: tls and host:
                // a becomes "mode=tls;host=a". Nested values have no such form and are skipped.
                for (const auto& item : o) {
                    if (!item.first.IsScalar() || !item.second.IsScalar())
                        continue;
                    opts += (opts.empty() ? "" : ";") + item.first.Scalar() + "=" + item.second.Scalar();
                }
            }
            if (!opts.empty())
                out["plugin_opts"] = opts;
        }
        // Shadowsocks ends here, so TLS and network keys in its entry are not read.
        return;
    }
    if (type == "vmess") {
        const std::string aid = yamlScalar(proxy, "alterId");
        // The same five-digit bound as for VMess links keeps stoll from overflowing.
        out["alter_id"] = !aid.empty() && aid.size() < 6 && std::all_of(aid.begin(), aid.end(), ::isdigit)
            ? std::stoll(aid)
            : 0;
        // In a Clash entry, a VMess "cipher" is the VMess security, not a Shadowsocks method.
        const std::string cipher = yamlScalar(proxy, "cipher");
        out["security"] = cipher.empty() ? "auto" : cipher;
    }
    if (type == "vless") {
        if (const std::string flow = yamlScalar(proxy, "flow"); !flow.empty())
            out["flow"] = flow;
    }
    // Trojan gets a TLS object even when its entry says nothing about TLS or says false.
    const bool tls = type == "trojan" || yamlFlag(proxy, "tls");
    if (tls) {
        std::string serverName = yamlScalar(proxy, "servername");
        if (serverName.empty())
            serverName = yamlScalar(proxy, "sni");
        Json tlsJson = tlsObject(serverName, yamlList(proxy, "alpn"), yamlFlag(proxy, "skip-cert-verify"));
        if (const std::string fp = yamlScalar(proxy, "client-fingerprint"); !fp.empty())
            tlsJson["utls"] = Json{{"enabled", true}, {"fingerprint", fp}};
        if (const YAML::Node reality = proxy["reality-opts"]; reality && reality.IsMap())
            tlsJson["reality"] = Json{{"enabled", true},
                                      {"public_key", yamlScalar(reality, "public-key")},
                                      {"short_id", yamlScalar(reality, "short-id")}};
        out["tls"] = std::move(tlsJson);
    }
    const std::string network = yamlScalar(proxy, "network");
    std::string path;
    std::string host;
    std::string serviceName;
    if (network == "ws") {
        const YAML::Node ws = proxy["ws-opts"];
        // When ws-opts is a map it is the only source, for both path and headers. The flat ws-path
        // and ws-headers keys are read only without it.
        path = ws && ws.IsMap() ? yamlScalar(ws, "path") : yamlScalar(proxy, "ws-path");
        const YAML::Node headers = ws && ws.IsMap() ? ws["headers"] : proxy["ws-headers"];
        if (headers && headers.IsMap())
            host = yamlScalar(headers, "Host");
    } else if (network == "h2" || network == "http") {
        const YAML::Node h2 = proxy[network == "h2" ? "h2-opts" : "http-opts"];
        if (h2 && h2.IsMap()) {
            const auto paths = yamlList(h2, "path");
            path = paths.empty() ? "" : paths.front();
            std::string hosts;
            // Hosts are joined with commas because setTransport takes a single text and splits it
            // again. Only the first path is kept.
            for (const auto& h : yamlList(h2, "host"))
                hosts += (hosts.empty() ? "" : ",") + h;
            host = hosts;
        }
    } else if (network == "grpc") {
        if (const YAML::Node grpc = proxy["grpc-opts"]; grpc && grpc.IsMap())
            serviceName = yamlScalar(grpc, "grpc-service-name");
    }
    // Clash's "http" network is HTTP/1.1 header disguise over TCP, not HTTP/2.
    setTransport(out, network == "http" ? "tcp-http" : network, path, host, serviceName);
}

} // namespace zindle::core
