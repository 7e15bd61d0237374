/*
 * Supplies the preferences store and the secure store to the provider container, and joins them at
 * start-up. Both providers hand out process-wide instances, so separate containers share the same
 * stores unless a provider is overridden.
 */
#include "core/preferences/preferences_provider.h"

#include "core/logger/logger.h"
#include "core/preferences/keychain_secret_backend.h"
#include "platform/package_info/package_info.h"

namespace zindle {

const Provider<std::shared_ptr<PreferencesStore>> sharedPreferencesProvider{
    "sharedPreferencesProvider", [](Ref&) {
        Logger& log = Logger::get(QStringLiteral("preferences"));
        log.debug(QStringLiteral("initializing preferences"));
        try {
            return PreferencesStore::instance();
        } catch (...) {
            log.error(QStringLiteral("error initializing preferences"), ErrorInfo::current());
            throw;
        }
    }};

std::shared_ptr<SecureStore> sharedSecureStore()
{
    // Built once, on the first call; later calls return the same pointer.
    static const auto store
        = std::make_shared<SecureStore>(std::make_shared<KeychainSecretBackend>(platform::PackageInfo::appName()));
    return store;
}

const Provider<std::shared_ptr<SecureStore>> secureStoreProvider{"secureStoreProvider",
                                                                  [](Ref&) { return sharedSecureStore(); }};

QCoro::Task<std::shared_ptr<PreferencesStore>> loadPreferences(ProviderContainer& container)
{
    // Read first, so that a store that cannot be opened throws before the secrets are touched.
    auto preferences = container.read(sharedPreferencesProvider);
    auto secure = container.read(secureStoreProvider);
    // Awaited before returning, so callers get the preferences only after the move has ended.
    co_await secure->moveFromPreferences(preferences);
    co_return preferences;
}

} // namespace zindle
