#pragma once

#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>

#include <memory>

namespace zindle {

// The process-wide preferences store (PreferencesStore::instance()), opened on first read. Logs debug
// "initializing preferences" on logger "preferences"; a store that cannot be opened logs error "error initializing
// preferences" and fails the value with that error.
extern const Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider;

// The process-wide secure store (secrets in the platform's credential store). Tests override it with a
// SecureStore over FakeSecretBackend.
extern const Provider<std::shared_ptr<SecureStore>> secureStoreProvider;

// The app's secure store over the platform's credential store; made on first call.
std::shared_ptr<SecureStore> sharedSecureStore();

// The "preferences" start-up step: the store, with the secure store loaded and any secrets left in the
// preferences file moved into it. Throws when the store cannot be opened.
QCoro::Task<std::shared_ptr<PreferencesStore>> loadPreferences(ProviderContainer& container);

} // namespace zindle
