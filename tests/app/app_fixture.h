#pragma once

#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_container.h"
#include "features/panel/auth/auth_provider.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"

#include <QString>
#include <memory>

namespace zindle::test {

// A container for the root view: preferences in a file of the test's choosing, secrets in a fake backend,
// signed in or not.
struct AppFixture
{
    explicit AppFixture(const QString& path, bool signedIn = true)
        : store(PreferencesStore::open(path))
        , secure(std::make_shared<SecureStore>(std::make_shared<FakeSecretBackend>()))
        , container(
              {overrideWith(sharedPreferencesProvider, store), overrideWith(secureStoreProvider, secure)})
    {
        container.setState(authProvider, signedIn);
    }
    // Writes still under way (the first-open mark) land before the test's folder goes.
    ~AppFixture() { test::await(store->flush()); }
    AppFixture(const AppFixture&) = delete;
    AppFixture& operator=(const AppFixture&) = delete;

    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<SecureStore> secure;
    ProviderContainer container;
};

} // namespace zindle::test
