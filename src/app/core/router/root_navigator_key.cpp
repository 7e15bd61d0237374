/*
 * Creates the one shared key on first use.
 */
#include "core/router/root_navigator_key.h"

namespace zindle {

RootNavigatorKey& rootNavigatorKey()
{
    static RootNavigatorKey key;
    return key;
}

} // namespace zindle
