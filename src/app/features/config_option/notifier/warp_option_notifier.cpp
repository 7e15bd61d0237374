/*
 * Keeps the WARP consent and runs account generation for two sets of options. The build derives
 * the first state from the stored consent and account; agree() stores the consent and goes on to
 * the first set. Both sets share one generate() and one configGeneration, which doubles as the
 * lock between them. A run reads the set's entries, asks the core, stores the reply and then
 * publishes the outcome, with a toast on failure.
 */
#include "features/config_option/notifier/warp_option_notifier.h"

#include "core/model/error_presenter.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "core/preferences/secure_store.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/model/config_option_failure.h"
#include "singbox/service/singbox_service_provider.h"

namespace zindle {

namespace {

// The stored text under a private key: the secure store first, then a copy still in the preferences file.
std::optional<QString> storedPrivate(const SecureStore& secure, const PreferencesStore& prefs,
                                     const QString& key)
{
    // A stored empty text counts as found, since the test is for presence and not for content.
    if (std::optional<QString> value = secure.read(key))
        return value;
    return prefs.getString(key);
}

QString setName(bool second)
{
    return second ? QStringLiteral("warp2") : QStringLiteral("warp");
}

} // namespace

WarpOptions WarpOptionNotifier::build(Ref& ref)
{
    m_prefs = ref.read(sharedPreferencesProvider);
    WarpOptions options{.consentGiven = m_prefs->getBool(consentKey).value_or(false)};
    const ErrorInfo missing{std::make_exception_ptr(ConfigOptionFailure::missingWarp()), std::nullopt};
    // The failure is set first, so a store that throws below leaves the state at "missing account"
    // and the build still returns.
    options.configGeneration = WarpOptions::Failed{missing};
    try {
        const auto secure = ref.read(secureStoreProvider);
        // Both parts are needed: an account id without an access token leaves the state failed.
        if (storedPrivate(*secure, *m_prefs, QStringLiteral("warp-account-id"))
            && storedPrivate(*secure, *m_prefs, QStringLiteral("warp-access-token")))
            options.configGeneration = WarpOptions::Done{};
    } catch (...) {
        logger().warning(QStringLiteral("error reading the stored WARP account"), ErrorInfo::current());
    }
    return options;
}

QCoro::Task<> WarpOptionNotifier::agree()
{
    const LifetimeToken alive = lifetime();
    // A shared copy keeps the store alive through the write even if the notifier goes away
    // meanwhile.
    const std::shared_ptr<PreferencesStore> prefs = m_prefs;
    co_await prefs->setBool(consentKey, true);
    // The token is tested first, because mounted() is a call on this object and must not run once
    // it is gone.
    if (!alive || !mounted())
        co_return;
    // The state is read after the wait, so a change made during the write is kept.
    WarpOptions next = state();
    next.consentGiven = true;
    setState(std::move(next));
    co_await generateWarpConfig();
}

QCoro::Task<> WarpOptionNotifier::generateWarpConfig()
{
    return generate(Set::warp);
}

QCoro::Task<> WarpOptionNotifier::generateWarp2Config()
{
    return generate(Set::warp2);
}

void WarpOptionNotifier::setGeneration(WarpOptions::Generation generation)
{
    // Starts from the current state so that consentGiven is carried over unchanged.
    WarpOptions next = state();
    next.configGeneration = std::move(generation);
    setState(std::move(next));
}

QCoro::Task<> WarpOptionNotifier::generate(Set set)
{
    // A call during a running generation is dropped, not queued, also when it is for the other
    // set.
    if (state().inProgress())
        co_return;
    const LifetimeToken alive = lifetime();
    const bool second = set == Set::warp2;
    // Nothing is awaited between the check above and this line, so a second call cannot slip in
    // between them. Keep it that way.
    setGeneration(WarpOptions::InProgress{});
    logger().info(QStringLiteral("generating WARP config for [%1]").arg(setName(second)));
    ProviderContainer& container = ref().container();
    WarpOptions::Generation outcome;
    try {
        const auto& accountIdEntry = second ? ConfigOptions::warp2AccountId : ConfigOptions::warpAccountId;
        const auto& accessTokenEntry
            = second ? ConfigOptions::warp2AccessToken : ConfigOptions::warpAccessToken;
        const auto& configEntry
            = second ? ConfigOptions::warp2WireguardConfig : ConfigOptions::warpWireguardConfig;
        // Both sets register with the first set's licence key, the one the options page edits.
        const QString licenseKey = container.read(ConfigOptions::warpLicenseKey);
        // The set's current account goes along with the request, so these reads have to come
        // before the updates that replace it.
        const QString accountId = container.read(accountIdEntry);
        const QString accessToken = container.read(accessTokenEntry);
        const auto service = container.read(singboxServiceProvider);
        const CoreResult<WarpAccount> reply
            = co_await service->generateWarpConfig(licenseKey, accountId, accessToken)();
        // Turning the core's error into an exception sends it through the same catch as a failed
        // read or update.
        if (!reply)
            throw SingboxCoreError(reply.error());
        // Leaves before the container is used again, as it may have gone together with the
        // notifier; the reply is then dropped.
        if (!alive)
            co_return;
        co_await container.notifier(accountIdEntry).update(reply->accountId);
        co_await container.notifier(accessTokenEntry).update(reply->accessToken);
        co_await container.notifier(configEntry).update(reply->wireguardConfig);
        // Reached after all three updates have finished, so Done means the account and its config
        // are stored.
        outcome = WarpOptions::Done{reply->log};
    } catch (...) {
        outcome = WarpOptions::Failed{ErrorInfo::current()};
    }
    if (!alive || !mounted())
        co_return;
    // The pointer looks into outcome, so it must be used before outcome is moved into the state at
    // the end.
    if (const auto* failed = std::get_if<WarpOptions::Failed>(&outcome)) {
        logger().warning(QStringLiteral("WARP config generation for [%1] failed").arg(setName(second)),
                         failed->error);
        const PresentedError presented = ErrorPresenter::errorToPair(failed->error);
        // A type "Timeout" with the message " no reply " becomes "Timeout: no reply"; without a
        // message the type stands alone.
        const QString text = presented.message && !presented.message->isEmpty()
            ? presented.type + QStringLiteral(": ") + presented.message->trimmed()
            : presented.type;
        container.read(inAppNotificationControllerProvider)->showErrorToast(text);
    } else {
        logger().info(QStringLiteral("WARP config for [%1] generated").arg(setName(second)));
    }
    setGeneration(std::move(outcome));
}

const NotifierProvider<WarpOptionNotifier> warpOptionNotifierProvider{"warpOptionNotifierProvider"};

} // namespace zindle
