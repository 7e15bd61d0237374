#pragma once

#include "config.h"

#include <cstddef>
#include <expected>
#include <string>

namespace zindle::core {

// A subscription is outside input: these bounds keep one from exhausting the stack, the memory or the disk.

// Writing JSON back recurses once per level; the app's own handling stops at the same depth.
inline constexpr size_t maxNestingDepth = 512;
// The configuration as written by parse, in bytes; far above any real subscription.
inline constexpr size_t maxConfigBytes = size_t(32) << 20;
// Group members summed over all groups: YAML aliases let a small text name a long list many times.
inline constexpr size_t maxGroupMembers = 200'000;

// Refuses a value nested deeper than maxNestingDepth, naming the path where it goes too deep.
std::expected<void, std::string> checkNesting(const Json& value);

// An upper estimate of the size of value.dump(indent), computed without writing it.
size_t estimatedDumpSize(const Json& value, int indent);

// The message of an exception without the JSON library's "[json.exception.…] " tag.
std::string exceptionText(const std::exception& e);

} // namespace zindle::core
