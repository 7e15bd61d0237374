#pragma once

#include "core/localization/app_locale.h"
#include "core/providers/provider_container.h"

#include <QString>
#include <memory>

namespace zindle {

// Turns an amount in currency units into the text every price shows (callers divide cents by 100 first).
// The symbol and the code come from the panel and are plain text: show them with Text.PlainText.
class CurrencyFormatter
{
public:
    explicit CurrencyFormatter(ProviderContainer& container)
        : m_container(container)
    { }

    // With the current symbol, code and UI locale, read at each call.
    [[nodiscard]] QString format(double amount) const;

    // Two decimals always (19.9 gives "19.90"). US dollars with the symbol "$" read "19.90美元" in both
    // Chinese locales; everything else is the symbol followed by the amount, without a space ("€8.00").
    [[nodiscard]] static QString format(double amount, const QString& code, const QString& symbol,
                                        AppLocale locale);

private:
    ProviderContainer& m_container;
};

// A formatter bound to the container it was read from.
extern const Provider<std::shared_ptr<const CurrencyFormatter>> currencyFormatterProvider;

} // namespace zindle
