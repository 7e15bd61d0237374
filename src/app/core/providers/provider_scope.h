#pragma once

#include "core/providers/provider_container.h"

namespace zindle {

// The container the root view is mounted in. View models created from QML reach their providers through it.
class ProviderScope
{
public:
    // Throws ProviderError when no container is mounted.
    static ProviderContainer& container();
    static bool hasContainer();
    // Installs the container (not owned) for the life of the process or of a test; nullptr removes it.
    static void setContainer(ProviderContainer* container);
};

inline ProviderContainer& container()
{
    return ProviderScope::container();
}

} // namespace zindle
