#pragma once

#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "features/panel/model/currency_config.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

// The panel's currency for the price texts. Loads when first read (with the stored token, if any) and again
// on every refresh. The service absorbs every panel and cache failure, so the error state comes only from a
// failing token read.
class CurrencyConfigNotifier
    : public AsyncNotifier<CurrencyConfig>
    , public AppLogger
{
public:
    QCoro::Task<CurrencyConfig> buildAsync(Ref ref) override;
    // Loading, then the panel's configuration, skipping the cache (after every sign-in). Completes once it
    // loaded; never throws.
    QCoro::Task<> refresh();

protected:
    // The stored authorization value (getToken).
    virtual QCoro::Task<std::optional<QString>> readToken();

private:
    bool m_skipCache = false;
};

// Made on first use and kept for the process.
extern const NotifierProvider<CurrencyConfigNotifier> currencyConfigNotifierProvider;
// The loaded currency code; "USD" while loading or after an error.
extern const Provider<QString> currencyCodeProvider;
// The loaded symbol; "$" while loading or after an error.
extern const Provider<QString> currencySymbolProvider;

} // namespace zindle
