#include "features/panel/notifier/currency_config_notifier.h"

#include "features/panel/data/currency_service.h"
#include "features/panel/data/panel_credentials.h"

namespace zindle {

AsyncValue<CurrencyConfig> CurrencyConfigNotifier::build(Ref& ref)
{
    auto self = std::static_pointer_cast<CurrencyConfigNotifier>(shared_from_this());
    m_inBuild = true;
    try {
        load(std::move(self), ref.read(currencyServiceProvider), ++m_generation, false);
    } catch (...) {
        m_inBuild = false;
        throw;
    }
    m_inBuild = false;
    if (m_syncResult)
        return *std::exchange(m_syncResult, std::nullopt);
    return AsyncValue<CurrencyConfig>::loading();
}

QCoro::Task<> CurrencyConfigNotifier::refresh()
{
    auto self = std::static_pointer_cast<CurrencyConfigNotifier>(shared_from_this());
    const quint64 generation = ++m_generation;
    std::shared_ptr<CurrencyService> service;
    try {
        service = ref().read(currencyServiceProvider);
    } catch (...) {
        deliver(generation, AsyncValue<CurrencyConfig>::error(ErrorInfo::current()));
        co_return;
    }
    setState(AsyncValue<CurrencyConfig>::loading());
    co_await load(std::move(self), std::move(service), generation, true);
}

QCoro::Task<> CurrencyConfigNotifier::load(std::shared_ptr<CurrencyConfigNotifier> self,
                                           std::shared_ptr<CurrencyService> service, quint64 generation,
                                           bool skipCache)
{
    const LifetimeToken alive = self->lifetime();
    AsyncValue<CurrencyConfig> result;
    try {
        const std::optional<QString> token = co_await self->readToken();
        CurrencyConfig config;
        if (skipCache)
            config = co_await service->refreshConfig(token);
        else
            config = co_await service->getCurrencyConfig(token);
        result = AsyncValue<CurrencyConfig>::data(std::move(config));
    } catch (...) {
        result = AsyncValue<CurrencyConfig>::error(ErrorInfo::current());
    }
    if (!alive)
        co_return;
    if (const ErrorInfo* error = result.errorOrNull())
        self->logger().warning(QStringLiteral("currency configuration not loaded"), *error);
    self->deliver(generation, std::move(result));
}

QCoro::Task<std::optional<QString>> CurrencyConfigNotifier::readToken()
{
    return getToken();
}

void CurrencyConfigNotifier::deliver(quint64 generation, AsyncValue<CurrencyConfig> value)
{
    if (generation != m_generation)
        return; // a later load owns the state
    if (m_inBuild)
        m_syncResult = std::move(value);
    else
        setState(std::move(value));
}

const NotifierProvider<CurrencyConfigNotifier> currencyConfigNotifierProvider{"currencyConfigNotifierProvider"};

const Provider<QString> currencyCodeProvider{"currencyCodeProvider", [](Ref& ref) {
                                                 const AsyncValue<CurrencyConfig> state
                                                     = ref.watch(currencyConfigNotifierProvider);
                                                 const CurrencyConfig* config = state.valueOrNull();
                                                 return config ? config->currency : CurrencyConfig{}.currency;
                                             }};

const Provider<QString> currencySymbolProvider{
    "currencySymbolProvider", [](Ref& ref) {
        const AsyncValue<CurrencyConfig> state = ref.watch(currencyConfigNotifierProvider);
        const CurrencyConfig* config = state.valueOrNull();
        return config ? config->currencySymbol : CurrencyConfig{}.currencySymbol;
    }};

} // namespace zindle
