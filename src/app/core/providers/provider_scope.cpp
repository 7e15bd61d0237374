/*
 * Keeps one process-wide pointer to the mounted container, so hasContainer lets a caller test for
 * it before container would throw.
 */
#include "core/providers/provider_scope.h"

namespace zindle {

namespace {
ProviderContainer* g_container = nullptr;
}

ProviderContainer& ProviderScope::container()
{
    if (!g_container)
        throw ProviderError("no provider container is mounted");
    return *g_container;
}

bool ProviderScope::hasContainer()
{
    return g_container != nullptr;
}

void ProviderScope::setContainer(ProviderContainer* container)
{
    g_container = container;
}

} // namespace zindle
