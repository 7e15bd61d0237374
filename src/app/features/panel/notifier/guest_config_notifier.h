#pragma once

#include "core/async/async_value.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/panel/model/guest_config.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <optional>

namespace zindle {

// The guest configuration for the sign-in, registration and password-reset screens. Loads once when first
// read; afterwards only retryLoadConfig loads again, always from the panel.
class GuestConfigNotifier
    : public Notifier<AsyncValue<GuestConfig>>
    , public AppLogger
{
public:
    AsyncValue<GuestConfig> build(Ref& ref) override;
    // Loading, the caches cleared, then loaded again. Never throws: a failure becomes the error state.
    QCoro::Task<> retryLoadConfig();

private:
    QCoro::Task<> load(quint64 generation);
    void deliver(quint64 generation, AsyncValue<GuestConfig> value);

    quint64 m_generation = 0;
    bool m_inBuild = false;
    std::optional<AsyncValue<GuestConfig>> m_syncResult;
};

// Kept for the process.
extern const NotifierProvider<GuestConfigNotifier> guestConfigProvider;

// The allowed e-mail domains, or none (no restriction, or no configuration).
extern const Provider<std::optional<QStringList>> guestConfigEmailWhitelistProvider;
// "is_email_verify" is the number 1.
extern const Provider<bool> guestConfigEmailVerifyProvider;
// "is_invite_force" is the number 1.
extern const Provider<bool> guestConfigInviteForceProvider;
extern const Provider<bool> guestConfigLoadedProvider;
extern const Provider<bool> guestConfigErrorProvider;

// The whitelist a configuration names: a list gives the text of each item, one text a list of that text;
// absent, null, 0 or anything else gives none.
std::optional<QStringList> emailWhitelistOf(const GuestConfig& config);

// The whitelist rule of the account forms: nothing for an empty e-mail or no (or an empty) whitelist;
// otherwise the suffix after the last "@" (empty without one) must be listed exactly, letter case counting,
// or the result is prefix followed by the entries joined with ", ".
std::optional<QString> emailWhitelistMessage(const QString& email,
                                             const std::optional<QStringList>& whitelist,
                                             const QString& prefix);

// Keeps an account form's whitelist current: apply runs with the whitelist now and after every change (a
// configuration often loads after the form opened); a whitelist that cannot be read is logged to log.
[[nodiscard]] Subscription followEmailWhitelist(ProviderContainer& container, Logger& log,
                                                std::function<void(const std::optional<QStringList>&)> apply);

} // namespace zindle
