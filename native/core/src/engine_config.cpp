#include "engine_config.h"

#include "protocols.h"
#include "text.h"

namespace zindle::core {

namespace {

// Makes a list of a setting that may be one text or several: "h2" gives ["h2"], ["h2", "", 5]
// gives ["h2"], and null gives []. Callers leave the key out when the list is empty.
Json textList(const Json& value)
{
    Json list = Json::array();
    if (value.is_array()) {
        for (const auto& item : value) {
            if (item.is_string() && !item.get<std::string>().empty())
                list.push_back(item);
        }
    } else if (value.is_string() && !value.get<std::string>().empty()) {
        list.push_back(value);
    }
    return list;
}

// The engine's log levels, one step quieter than ours: its "info" names every connection, which our
// own debug lines already do.
std::string engineLogLevel(const std::string& ours)
{
    // Case does not matter. "info", "warn" and names not handled here all end as "warning".
    const std::string level = toLower(ours);
    if (level == "trace")
        return "debug";
    if (level == "debug")
        return "info";
    if (level == "error" || level == "fatal" || level == "panic")
        return "error";
    return "warning";
}

Json streamSettings(const Json& node)
{
    Json stream = Json::object();
    // An empty object stands in for a transport that is missing or has another type, so the
    // lookups below need no test of their own.
    const Json transport
        = node.contains("transport") && node["transport"].is_object() ? node["transport"] : Json::object();
    const std::string kind = textAt(transport, "type");
    if (kind == "ws") {
        stream["network"] = "ws";
        Json ws = Json::object();
        ws["path"] = textAt(transport, "path").empty() ? "/" : textAt(transport, "path");
        if (transport.contains("headers") && transport["headers"].is_object()) {
            Json headers = Json::object();
            // A header may hold one text or a list, but one text is written: {"A": ["x", "y"],
            // "B": 5} becomes {"A": "x"}. For a list the first item counts, and other values are
            // skipped.
            for (const auto& [name, value] : transport["headers"].items()) {
                if (value.is_string())
                    headers[name] = value;
                else if (value.is_array() && !value.empty() && value.front().is_string())
                    headers[name] = value.front();
            }
            if (!headers.empty())
                ws["headers"] = std::move(headers);
        }
        stream["wsSettings"] = std::move(ws);
    } else if (kind == "http") {
        stream["network"] = "http";
        Json h2 = Json::object();
        h2["path"] = textAt(transport, "path").empty() ? "/" : textAt(transport, "path");
        if (Json hosts = textList(transport.value("host", Json())); !hosts.empty())
            h2["host"] = std::move(hosts);
        stream["httpSettings"] = std::move(h2);
    } else {
        // Also taken for a transport type that is neither "ws" nor "http".
        stream["network"] = "tcp";
    }
    if (engineUsesTls(node)) {
        // Read without a test of its own: this relies on engineUsesTls() being true only for a
        // node that has a tls object.
        const Json& tls = node["tls"];
        stream["security"] = "tls";
        Json settings = Json::object();
        // An empty name is left out instead of being written as an empty serverName.
        if (const std::string name = textAt(tls, "server_name"); !name.empty())
            settings["serverName"] = name;
        if (Json alpn = textList(tls.value("alpn", Json())); !alpn.empty())
            settings["alpn"] = std::move(alpn);
        // Verified against the system's roots unless the node says otherwise.
        settings["allowInsecure"]
            = tls.contains("insecure") && tls["insecure"].is_boolean() && tls["insecure"].get<bool>();
        stream["tlsSettings"] = std::move(settings);
    } else {
        stream["security"] = "none";
    }
    return stream;
}

} // namespace

Json engineOutbound(const Json& node)
{
    const std::string type = textAt(node, "type");
    const std::string server = textAt(node, "server");
    // The node must have a numeric server_port. It is not tested here, and reading a missing key
    // of a const Json is undefined.
    const int64_t port = node["server_port"].get<int64_t>();
    Json out = Json::object();
    Json settings = Json::object();
    // These two types list their server under "servers" with a password; any other type takes the
    // "vnext" form with a user id.
    if (type == "shadowsocks" || type == "trojan") {
        Json entry{{"address", server}, {"port", port}, {"password", textAt(node, "password")}};
        if (type == "shadowsocks")
            entry["method"] = toLower(textAt(node, "method"));
        settings["servers"] = Json::array({std::move(entry)});
    } else {
        Json user{{"id", toLower(textAt(node, "uuid"))}};
        if (type == "vmess") {
            const std::string security = toLower(textAt(node, "security"));
            // A vmess node without alter_id gets 0, and one without a security value gets "auto".
            user["alterId"] = node.contains("alter_id") ? node["alter_id"].get<int64_t>() : 0;
            user["security"] = security.empty() ? "auto" : security;
        } else {
            user["encryption"] = "none";
        }
        // Both the servers and their users are lists in this form, here with one item each.
        settings["vnext"]
            = Json::array({Json{{"address", server}, {"port", port}, {"users", Json::array({user})}}});
    }
    out["protocol"] = type;
    out["settings"] = std::move(settings);
    // A shadowsocks outbound has no streamSettings, so a transport or tls entry of such a node
    // does not reach the configuration.
    if (type != "shadowsocks")
        out["streamSettings"] = streamSettings(node);
    return out;
}

Json engineConfig(const std::vector<EngineNode>& nodes, const std::string& user, const std::string& password,
                  const std::string& logLevel)
{
    Json inbounds = Json::array();
    // The first outbound takes whatever no rule names; nothing should arrive there.
    Json outbounds = Json::array({Json{{"tag", "unrouted"}, {"protocol", "blackhole"}}});
    Json rules = Json::array();
    for (size_t i = 0; i < nodes.size(); ++i) {
        // The index ties the parts together: the node at index 2 gets "in-2", "out-2" and the rule
        // between them. Tags stay distinct even when two nodes are alike.
        const std::string in = "in-" + std::to_string(i);
        const std::string out = "out-" + std::to_string(i);
        // All inbounds of one configuration share the same user and password.
        Json account{{"user", user}, {"pass", password}};
        inbounds.push_back(Json{
            {"tag", in},
            {"listen", "127.0.0.1"},
            {"port", nodes[i].inboundPort},
            {"protocol", "socks"},
            {"settings", Json{{"auth", "password"}, {"accounts", Json::array({account})}, {"udp", false}}}});
        // outbound is followed without a test, so each entry of nodes must point to a node.
        Json outbound = engineOutbound(*nodes[i].outbound);
        // Added here because engineOutbound() does not know the node's place in the list.
        outbound["tag"] = out;
        outbounds.push_back(std::move(outbound));
        rules.push_back(Json{{"type", "field"}, {"inboundTag", Json::array({in})}, {"outboundTag", out}});
    }
    Json config = Json::object();
    config["log"] = Json{{"loglevel", engineLogLevel(logLevel)}, {"access", "none"}};
    config["inbounds"] = std::move(inbounds);
    config["outbounds"] = std::move(outbounds);
    // The rules look at the inbound tag only, so no host name has to be resolved to choose an
    // outbound.
    config["routing"] = Json{{"domainStrategy", "AsIs"}, {"rules", std::move(rules)}};
    return config;
}

} // namespace zindle::core
