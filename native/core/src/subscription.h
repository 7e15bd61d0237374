#pragma once

#include "config.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zindle::core {

// Reads a subscription in any of its three forms (JSON configuration, YAML with "proxies",
// share links plain or base64) and gives the validated JSON configuration.
// Errors name the line (YAML, links, JSON syntax) or the JSON path of the problem.
// Parts left out on the way (group types this core cannot run, provider members) are described in notes.
std::expected<Json, std::string> parseSubscription(std::string_view text,
                                                   std::vector<std::string>* notes = nullptr);

// One share link as a JSON outbound; the tag is the link's name, or "server:port" without one.
std::expected<Json, std::string> parseShareLink(std::string_view link);

} // namespace zindle::core
