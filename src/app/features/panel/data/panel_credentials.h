#pragma once

// The panel sign-in state kept across runs: the authorization value ("auth_token"), the subscription token
// ("token") and the saved credentials. Tokens and the password live only in the secure store
// (PanelSettings::secureStore()); the saved user name and the Remember Me state live in the preferences
// (PanelSettings::preferences()). No value is ever logged.

#include "core/preferences/preferences_store.h"
#include "core/preferences/secure_store.h"
#include "core/providers/provider_container.h"

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace zindle {

inline const QString authTokenKey = QStringLiteral("auth_token");
inline const QString subscriptionTokenKey = QStringLiteral("token");
inline const QString savedUsernameKey = QStringLiteral("saved_username");
inline const QString savedPasswordKey = QStringLiteral("saved_password");
inline const QString isRememberMeKey = QStringLiteral("is_remember_me");

// A store refused a write or removal. The text names the key, never its value.
class CredentialStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The authorization value sent as "Authorization". Writes and removals fail with CredentialStoreError.
QCoro::Task<> storeToken(QString value);
// None when absent; waits for the secure store's first load.
QCoro::Task<std::optional<QString>> getToken();
QCoro::Task<> deleteToken();

// The subscription token of the signed-in account, which the update check sends.
QCoro::Task<> storeSubscriptionToken(QString value);
QCoro::Task<std::optional<QString>> getSubscriptionToken();
QCoro::Task<> deleteSubscriptionToken();

struct SavedCredentials
{
    QString username;
    QString password;
    bool rememberMe = false;
};

// Writes saved_username, saved_password and is_remember_me, in this order.
QCoro::Task<> storeSavedCredentials(QString username, QString password, bool rememberMe);
// The saved name and password when both exist; is_remember_me false when absent.
QCoro::Task<std::optional<SavedCredentials>> getSavedCredentials();
// is_remember_me, false when absent or unreadable.
[[nodiscard]] bool savedRememberMe();
// Removes saved_username and saved_password, then is_remember_me when includingRememberMe.
QCoro::Task<> deleteSavedCredentials(bool includingRememberMe);

// Whether saved credentials exist (saved_username in the preferences and saved_password in the secure store),
// answered at once from memory: the router's redirect asks this. A store that cannot be read counts as none.
[[nodiscard]] bool hasSavedCredentials(const PreferencesStore& preferences, const SecureStore& secure);
// The same over PanelSettings' stores.
[[nodiscard]] bool hasSavedCredentials();

// The wipe after the panel refused the stored authorization: deleteToken, saved_username, saved_password,
// then the subscription token, each awaited; is_remember_me and everything else stay. It always ends signed
// out (authProvider false, accountStateRevisionProvider raised by 1 in container), also when a step failed;
// that failure then reaches the caller and later steps do not run.
QCoro::Task<> wipePanelCredentials(ProviderContainer& container);
// The same in the container of the ProviderScope; with none mounted only the stored values are wiped.
QCoro::Task<> wipePanelCredentials();

} // namespace zindle
