/*
 * Lifts the process's soft limit on open descriptors to its hard limit and returns one line of
 * text for every outcome, a failed system call included.
 */
#include "resources.h"

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace zindle::core {

std::string raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::string("cannot read the descriptor limit: ") + std::strerror(errno);
    const auto text
        = [](rlim_t n) { return n == RLIM_INFINITY ? std::string("unlimited") : std::to_string(n); };
    if (limit.rlim_cur == limit.rlim_max)
        return "descriptor limit [" + text(limit.rlim_cur) + "]";
    // Kept because the next line overwrites the field, and both messages below name the old value.
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return "descriptor limit stays at [" + text(before) + "]: " + std::strerror(errno);
    return "descriptor limit raised from [" + text(before) + "] to [" + text(limit.rlim_cur) + "]";
}

} // namespace zindle::core
