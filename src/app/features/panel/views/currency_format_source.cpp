/*
 * Keeps the currency code, symbol and locale name that QML prices are formatted with. Both
 * constructors go through follow(), which sets defaults and then binds the three fields to their
 * providers if there is a container.
 */
#include "features/panel/views/currency_format_source.h"

#include "core/localization/locale_preferences.h"
#include "features/panel/model/currency_config.h"
#include "features/panel/notifier/currency_config_notifier.h"
#include "features/panel/notifier/currency_formatter.h"

namespace zindle {

CurrencyFormatSource::CurrencyFormatSource(QObject* parent)
    : ViewModel(parent)
{
    follow();
}

CurrencyFormatSource::CurrencyFormatSource(ProviderContainer& container, QObject* parent)
    : ViewModel(container, parent)
{
    follow();
}

void CurrencyFormatSource::follow()
{
    // Set first, so the fields hold usable values even when the return below skips the bindings.
    const CurrencyConfig defaults;
    m_code = defaults.currency;
    m_symbol = defaults.currencySymbol;
    m_locale = appLocaleName(AppLocale::en);
    // Pages loaded on their own (in tests) have no container and show US dollars in English.
    if (!hasContainer())
        return;
    bind(m_code, currencyCodeProvider, &CurrencyFormatSource::formatChanged);
    bind(m_symbol, currencySymbolProvider, &CurrencyFormatSource::formatChanged);
    // The provider holds an AppLocale while the field is a string, hence the conversion.
    bind(m_locale, localePreferencesProvider, &CurrencyFormatSource::formatChanged,
         [](AppLocale locale) { return appLocaleName(locale); });
}

// Uses its arguments and not the members: a QML binding that passes the three properties reads
// them, and so runs again when they change.
QString CurrencyFormatSource::text(const QString& code, const QString& symbol, const QString& locale,
                                   double amount) const
{
    return CurrencyFormatter::format(amount, code, symbol, appLocaleFromName(locale).value_or(AppLocale::en));
}

} // namespace zindle
