/*
 * Keeps the panel tokens and the saved sign-in in two stores and clears them on request. The token
 * functions pass their key to small helpers, which turn a store's false answer into an exception.
 * Saved credentials span both stores, so their functions combine a secret with preferences.
 * Operations on several keys run step by step and stop at the first failure, leaving the earlier
 * steps done.
 */
#include "features/panel/data/panel_credentials.h"

#include "core/logger/logger.h"
#include "core/providers/provider_scope.h"
#include "features/panel/data/panel_settings.h"
#include "features/panel/notifier/auth_provider.h"

namespace zindle {

namespace {

Logger& credentialsLog()
{
    return Logger::get(QStringLiteral("PanelCredentials"));
}

// Only the verb and the key name enter the text: a refused write of the authorization value reads
// "could not store [auth_token]".
[[noreturn]] void refused(const char* what, const QString& key)
{
    throw CredentialStoreError(
        QStringLiteral("could not %1 [%2]").arg(QLatin1String(what), key).toStdString());
}

QCoro::Task<> writeSecret(QString key, QString value)
{
    // This shared_ptr lives in the coroutine frame, so the store survives the await even if
    // PanelSettings is given another one meanwhile.
    const auto store = PanelSettings::secureStore();
    const bool ok = co_await store->write(key, std::move(value));
    if (!ok)
        refused("store", key);
}

QCoro::Task<std::optional<QString>> readSecret(QString key)
{
    const auto store = PanelSettings::secureStore();
    // read() answers without waiting, so the load comes first; otherwise a stored value could look
    // absent just after the start.
    co_await store->load();
    co_return store->read(key);
}

QCoro::Task<> removeSecret(QString key)
{
    const auto store = PanelSettings::secureStore();
    const bool ok = co_await store->remove(key);
    if (!ok)
        refused("remove", key);
}

QCoro::Task<> removePreference(QString key)
{
    const auto prefs = PanelSettings::preferences();
    const bool ok = co_await prefs->remove(key);
    if (!ok)
        refused("remove", key);
}

// Signs out in container (when there is one), whatever the wipe's steps did.
struct SignOutAtEnd
{
    // Not owned, and null when no scope is mounted. It has to outlive the whole wipe, because it
    // is used at the very end.
    ProviderContainer* container;
    ~SignOutAtEnd()
    {
        if (!container)
            return;
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program; it is logged instead.
        try {
            container->setState(authProvider, false);
            raiseAccountStateRevision(*container);
        } catch (...) {
            credentialsLog().error(QStringLiteral("cannot reset the sign-in state"), ErrorInfo::current());
        }
    }
};

QCoro::Task<> wipeIn(ProviderContainer* container)
{
    // Declared before the first await so that its destructor runs on each way out. When a step
    // throws, the sign-in state is reset during unwinding, before the awaiting caller receives the
    // exception.
    const SignOutAtEnd signOut{container};
    co_await deleteToken();
    co_await removePreference(savedUsernameKey);
    co_await removeSecret(savedPasswordKey);
    co_await deleteSubscriptionToken();
    credentialsLog().info(QStringLiteral("panel credentials wiped"));
}

} // namespace

QCoro::Task<> storeToken(QString value)
{
    return writeSecret(authTokenKey, std::move(value));
}

QCoro::Task<std::optional<QString>> getToken()
{
    return readSecret(authTokenKey);
}

QCoro::Task<> deleteToken()
{
    return removeSecret(authTokenKey);
}

QCoro::Task<> storeSubscriptionToken(QString value)
{
    return writeSecret(subscriptionTokenKey, std::move(value));
}

QCoro::Task<std::optional<QString>> getSubscriptionToken()
{
    return readSecret(subscriptionTokenKey);
}

QCoro::Task<> deleteSubscriptionToken()
{
    return removeSecret(subscriptionTokenKey);
}

QCoro::Task<> storeSavedCredentials(QString username, QString password, bool rememberMe)
{
    const auto prefs = PanelSettings::preferences();
    const bool nameStored = co_await prefs->setString(savedUsernameKey, std::move(username));
    if (!nameStored)
        refused("store", savedUsernameKey);
    co_await writeSecret(savedPasswordKey, std::move(password));
    const bool rememberStored = co_await prefs->setBool(isRememberMeKey, rememberMe);
    if (!rememberStored)
        refused("store", isRememberMeKey);
}

QCoro::Task<std::optional<SavedCredentials>> getSavedCredentials()
{
    const std::optional<QString> password = co_await readSecret(savedPasswordKey);
    const auto prefs = PanelSettings::preferences();
    std::optional<QString> username;
    // A user name stored with another type counts as absent, which makes the whole result none.
    // Other failures still reach the caller.
    try {
        username = prefs->getString(savedUsernameKey);
    } catch (const PreferenceTypeError&) { }
    if (!username || !password)
        co_return std::nullopt;
    co_return SavedCredentials{*username, *password, savedRememberMe()};
}

bool savedRememberMe()
{
    // Opening the store can throw as well, so that call sits inside the try too.
    try {
        return PanelSettings::preferences()->getBool(isRememberMeKey).value_or(false);
    } catch (...) {
        return false;
    }
}

QCoro::Task<> deleteSavedCredentials(bool includingRememberMe)
{
    co_await removePreference(savedUsernameKey);
    co_await removeSecret(savedPasswordKey);
    if (includingRememberMe)
        co_await removePreference(isRememberMeKey);
}

// Both halves must exist. Unlike getSavedCredentials this does not await load(), so code that
// cannot suspend may call it.
bool hasSavedCredentials(const PreferencesStore& preferences, const SecureStore& secure)
{
    return preferences.containsKey(savedUsernameKey) && secure.read(savedPasswordKey).has_value();
}

bool hasSavedCredentials()
{
    try {
        return hasSavedCredentials(*PanelSettings::preferences(), *PanelSettings::secureStore());
    } catch (...) {
        credentialsLog().warning(QStringLiteral("saved credentials unreadable, counted as absent"),
                                 ErrorInfo::current());
        return false;
    }
}

QCoro::Task<> wipePanelCredentials(ProviderContainer& container)
{
    return wipeIn(&container);
}

QCoro::Task<> wipePanelCredentials()
{
    return wipeIn(ProviderScope::hasContainer() ? &ProviderScope::container() : nullptr);
}

} // namespace zindle
