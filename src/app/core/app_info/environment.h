#pragma once

#include "core/providers/provider_container.h"

#include <QString>

namespace zindle {

// The build environment. The app always runs with prod; dev exists for tests and local builds.
enum class Environment { prod, dev };

QString environmentName(Environment e);

// Has no value of its own: the start-up container overrides it with prod. Reading it elsewhere fails with
// "override environmentProvider".
extern const Provider<Environment> environmentProvider;

} // namespace zindle
