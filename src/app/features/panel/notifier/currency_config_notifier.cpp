/*
 * Loads the panel's currency and derives the code and symbol texts from it. buildAsync reads the
 * token and then asks the service, with or without the cache; refresh sets the one-shot flag that
 * picks the path and starts a new build. The two text providers watch the notifier, so they follow
 * its state.
 */
#include "features/panel/notifier/currency_config_notifier.h"

#include "features/panel/data/currency_service.h"
#include "features/panel/data/panel_credentials.h"

namespace zindle {

namespace {

template <typename F> QString fromConfig(Ref& ref, F field)
{
    const AsyncValue<CurrencyConfig> state = ref.watch(currencyConfigNotifierProvider);
    const CurrencyConfig* config = state.valueOrNull();
    // Without a value the field of a default CurrencyConfig is used, so readers need no loading or
    // error case.
    return config ? field(*config) : field(CurrencyConfig{});
}

} // namespace

QCoro::Task<CurrencyConfig> CurrencyConfigNotifier::buildAsync(Ref ref)
{
    // The notifier outlives this build; only the service and the values below are used after a wait.
    const bool skipCache = std::exchange(m_skipCache, false);
    const std::shared_ptr<CurrencyService> service = ref.read(currencyServiceProvider);
    std::optional<QString> token;
    try {
        token = co_await readToken();
    } catch (...) {
        // Logged here because refresh swallows the exception; the rethrow carries the failure into
        // the notifier's state.
        logger().warning(QStringLiteral("currency configuration not loaded"), ErrorInfo::current());
        throw;
    }
    CurrencyConfig config;
    if (skipCache)
        config = co_await service->refreshConfig(std::move(token));
    else
        config = co_await service->getCurrencyConfig(std::move(token));
    co_return config;
}

QCoro::Task<> CurrencyConfigNotifier::refresh()
{
    ProviderContainer& container = ref().container();
    // Set before invalidateSelf, since the next build takes the flag with std::exchange, which
    // also resets it: later builds use the cache again.
    m_skipCache = true;
    ref().invalidateSelf();
    try {
        (void)co_await container.future(currencyConfigNotifierProvider);
    } catch (...) {
        // The state holds the error; the container may also have gone meanwhile.
    }
}

QCoro::Task<std::optional<QString>> CurrencyConfigNotifier::readToken()
{
    return getToken();
}

const NotifierProvider<CurrencyConfigNotifier> currencyConfigNotifierProvider{
    "currencyConfigNotifierProvider"};

const Provider<QString> currencyCodeProvider{
    "currencyCodeProvider",
    [](Ref& ref) { return fromConfig(ref, [](const CurrencyConfig& c) { return c.currency; }); }};

const Provider<QString> currencySymbolProvider{
    "currencySymbolProvider",
    [](Ref& ref) { return fromConfig(ref, [](const CurrencyConfig& c) { return c.currencySymbol; }); }};

} // namespace zindle
