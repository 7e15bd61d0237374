#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zindle::core {

using Json = nlohmann::ordered_json;

struct Outbound
{
    std::string tag;
    std::string type;
    std::string server;
    uint16_t port = 0;
    std::string username;
    std::string password;
    bool tls = false;
    std::vector<std::string> members; // groups only, in configuration order
    std::string defaultMember; // selectors only; empty means the first member
    std::string refusal; // for types this core does not route: why their connections are refused
    // A Shadowsocks, Trojan, VMess or VLESS node carried by the protocol engine: server, port, username
    // and password then name the engine's local SOCKS5 inbound for this node.
    bool viaEngine = false;

    [[nodiscard]] bool isGroup() const { return type == "selector" || type == "urltest"; }
};

// The validated outbounds of a configuration; groups name only existing tags and never contain themselves.
struct RunConfig
{
    std::vector<Outbound> outbounds;
    std::unordered_map<std::string, size_t> index;

    [[nodiscard]] const Outbound* find(std::string_view tag) const;
};

// Checks the JSON form; an error names the JSON path of the problem ("outbounds[2].tag: ...").
std::expected<RunConfig, std::string> readRunConfig(const Json& config);

// Reads a JSON configuration text; a syntax error names the line and column.
std::expected<Json, std::string> parseJsonText(std::string_view text);

std::expected<std::string, std::string> readFile(const std::string& path);
// Replaces the file in one step so that a reader never sees half of it.
std::expected<void, std::string> writeFileAtomically(const std::string& path, std::string_view content);

} // namespace zindle::core
