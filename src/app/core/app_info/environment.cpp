/*
 * Names the environments and defines a provider whose creation function only throws, so a value
 * has to come from an override.
 */
#include "core/app_info/environment.h"

#include <stdexcept>

namespace zindle {

QString environmentName(Environment e)
{
    // Every value other than prod is named "dev".
    return e == Environment::prod ? QStringLiteral("prod") : QStringLiteral("dev");
}

const Provider<Environment> environmentProvider{"environmentProvider", [](Ref&) -> Environment {
                                                    throw std::runtime_error("override environmentProvider");
                                                }};

} // namespace zindle
