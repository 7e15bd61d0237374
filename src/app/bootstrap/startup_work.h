#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>

namespace zindle {

// The named start-up steps, run in order through the step runner. False when start-up ended early.
QCoro::Task<bool> runStartupWork(ProviderContainer& container);

// The working folder, created when missing. Throws when the platform gives none or it cannot be made.
QCoro::Task<QString> prepareWorkingDirectory();

} // namespace zindle
