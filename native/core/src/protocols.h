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
// needs, in the configuration's own outbound form; this core has no engine for them and refuses their
// connections with a logged reason.
bool isEngineProtocol(std::string_view type);

// Why connections through an outbound are refused; "" for the types this core routes. A field the
// protocol engine could not honour (a VLESS flow, REALITY, gRPC, a Shadowsocks plugin) is named first.
std::string refusalOf(const std::string& tag, const std::string& type, const Json& outbound);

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
