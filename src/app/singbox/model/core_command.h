#pragma once

namespace zindle {

// The core's command clients, by the numbers the core knows them under.
enum class CoreCommand : int {
    stats = 1,
    groups = 5,
    activeGroups = 13,
};

} // namespace zindle
