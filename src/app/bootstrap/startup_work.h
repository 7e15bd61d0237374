#pragma once

#include "core/providers/provider_container.h"

#include <QCoroTask>

#include <memory>

namespace zindle {

class PreferencesStore;
class SecureStore;

// The named start-up steps, run in order through the step runner. False when start-up ended early.
QCoro::Task<bool> runStartupWork(ProviderContainer& container);

// The "preferences migration" step's work. Never throws: a failed migration is logged, and the whole store and
// the app's secrets are cleared, so that every preference reads its default.
QCoro::Task<> migratePreferencesOrClear(std::shared_ptr<PreferencesStore> preferences,
                                        std::shared_ptr<SecureStore> secureStore);

} // namespace zindle
