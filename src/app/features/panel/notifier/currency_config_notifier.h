#pragma once

#include "core/async/async_value.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/panel/model/currency_config.h"

#include <QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace zindle {

class CurrencyService;

// The panel's currency for the price texts. Loads when first read (with the stored token, if any) and again
// on every refresh. The service absorbs every panel and cache failure, so the error state comes only from a
// failing token read.
class CurrencyConfigNotifier
    : public Notifier<AsyncValue<CurrencyConfig>>
    , public AppLogger
{
public:
    AsyncValue<CurrencyConfig> build(Ref& ref) override;
    // Loading, then the panel's configuration, skipping the cache (after every sign-in). Never throws.
    QCoro::Task<> refresh();

protected:
    // The stored authorization value (getToken).
    virtual QCoro::Task<std::optional<QString>> readToken();

private:
    static QCoro::Task<> load(std::shared_ptr<CurrencyConfigNotifier> self,
                              std::shared_ptr<CurrencyService> service, quint64 generation, bool skipCache);
    void deliver(quint64 generation, AsyncValue<CurrencyConfig> value);

    quint64 m_generation = 0;
    bool m_inBuild = false;
    std::optional<AsyncValue<CurrencyConfig>> m_syncResult;
};

// Made on first use and kept for the process.
extern const NotifierProvider<CurrencyConfigNotifier> currencyConfigNotifierProvider;
// The loaded currency code; "USD" while loading or after an error.
extern const Provider<QString> currencyCodeProvider;
// The loaded symbol; "$" while loading or after an error.
extern const Provider<QString> currencySymbolProvider;

} // namespace zindle
