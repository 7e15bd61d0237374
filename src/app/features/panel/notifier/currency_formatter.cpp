/*
 * Builds price texts: the member function gathers code, symbol and locale from the container and
 * hands them to the static overload, which works from its arguments alone.
 */
#include "features/panel/notifier/currency_formatter.h"

#include "core/localization/locale_preferences.h"
#include "features/panel/notifier/currency_config_notifier.h"

namespace zindle {

QString CurrencyFormatter::format(double amount) const
{
    return format(amount, m_container.read(currencyCodeProvider), m_container.read(currencySymbolProvider),
                  m_container.read(localePreferencesProvider));
}

QString CurrencyFormatter::format(double amount, const QString& code, const QString& symbol, AppLocale locale)
{
    // QString::number ignores the locale, so the decimal separator is a point in every language.
    const QString number = QString::number(amount, 'f', 2);
    const bool chinese = locale == AppLocale::zhCn || locale == AppLocale::zhTw;
    // Code and symbol must both match: USD with the symbol "US$" gives "US$19.90" in Chinese too.
    if (chinese && code == u"USD" && symbol == u"$")
        return number + QStringLiteral("美元");
    return symbol + number;
}

const Provider<std::shared_ptr<const CurrencyFormatter>> currencyFormatterProvider{
    "currencyFormatterProvider",
    [](Ref& ref) { return std::make_shared<const CurrencyFormatter>(ref.container()); }};

} // namespace zindle
