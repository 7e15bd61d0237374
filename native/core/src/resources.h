#pragma once

#include <string>

namespace zindle::core {

// Raises the soft limit of open descriptors to the hard limit: each relayed connection holds two sockets
// (and a pipe while bytes move), and the usual desktop soft limit of 1,024 runs out at a few hundred
// transfers. Returns a line for the log.
std::string raiseDescriptorLimit();

} // namespace zindle::core
