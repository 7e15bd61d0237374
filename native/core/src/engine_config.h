#pragma once

#include "config.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zindle::core {

// One node for the protocol engine: its outbound in the configuration's own form, and the loopback port
// of the SOCKS5 inbound that leads to it.
struct EngineNode
{
    const Json* outbound = nullptr;
    uint16_t inboundPort = 0;
};

// The engine's configuration (v2ray's JSON form): one password-protected SOCKS5 inbound on 127.0.0.1 per
// node, routed by its tag to that node's outbound. It holds every node's secrets: it goes to the engine
// through a pipe and is never written to a file or the log.
Json engineConfig(const std::vector<EngineNode>& nodes, const std::string& user, const std::string& password,
                  const std::string& logLevel);

// One node's outbound in the engine's form; the node passed refusalOf() without a reason.
Json engineOutbound(const Json& node);

} // namespace zindle::core
