#pragma once

#include "config.h"

#include <map>
#include <string>
#include <string_view>

namespace YAML {
class Node;
}

namespace zindle::core {

// Shadowsocks, Trojan, VMess and VLESS nodes are converted and kept with every field their protocol
// needs, in the configuration's own outbound form; while the core runs, the protocol engine (a child
// process) carries their connections.
bool isEngineProtocol(std::string_view type);
// The text at key of a JSON object, or "" when it is missing or not a text.
std::string textAt(const Json& object, const char* key);
bool engineUsesTls(const Json& outbound);
// 8-4-4-4-12 hexadecimal digits or the same 32 without dashes, in either letter case.
bool isUuid(std::string_view text);

// Why connections through an outbound are refused; "" for the types this core routes and for engine
// nodes the engine can carry. Of an engine node, a field the engine cannot honour (a VLESS flow, REALITY,
// gRPC, a Shadowsocks plugin, an unknown cipher) is named first, then a field it would reject (an empty
// password, a malformed UUID), never with its value.
std::string refusalOf(const std::string& tag, const std::string& type, const Json& outbound);
// The refusal of an engine node for a reason found while running ("the engine stopped").
std::string engineRefusal(const std::string& tag, const std::string& type, const std::string& reason);
std::string engineMissingReason(const std::string& type, const std::string& program);

// The query of a share link, decoded.
using LinkQuery = std::map<std::string, std::string>;
LinkQuery parseLinkQuery(std::string_view query);

// TLS and transport fields of VLESS and Trojan share links.
void addLinkFields(Json& out, const LinkQuery& query);
// "plugin=name;opts" of a Shadowsocks link.
void addShadowsocksPlugin(Json& out, const std::string& plugin);
// Alter id, security, transport and TLS of a VMess link's JSON body.
void addVmessLinkFields(Json& out, const Json& info);
// The protocol fields of a Clash proxy entry, for the four engine protocols.
void addYamlProtocolFields(Json& out, const YAML::Node& proxy);

} // namespace zindle::core
