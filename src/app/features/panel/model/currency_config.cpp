/*
 * Converts the currency settings between JSON, a comparable value and display text, accepting any
 * JSON type for either field.
 */
#include "features/panel/model/currency_config.h"

#include "features/panel/model/detail/json_fields.h"

#include <QHash>

namespace zindle {

namespace {

QString textForm(const nlohmann::ordered_json& value)
{
    // Dumping a text would keep its JSON quotes, so it is taken directly.
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    // Compact form: true gives "true". The replace handler substitutes invalid UTF-8, where the
    // default one would throw.
    return QString::fromStdString(
        value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

} // namespace

CurrencyConfig CurrencyConfig::fromJson(const nlohmann::ordered_json& json)
{
    using namespace panel_json;
    const Json& o = requireObject(json, "CurrencyConfig");
    CurrencyConfig config;
    if (const Json* code = find(o, "currency"))
        config.currency = textForm(*code);
    if (const Json* symbol = find(o, "currency_symbol"))
        config.currencySymbol = textForm(*symbol);
    return config;
}

nlohmann::ordered_json CurrencyConfig::toJson() const
{
    // A braced list of pairs that each start with a text becomes a JSON object, not an array.
    return {{"currency", currency.toStdString()}, {"currency_symbol", currencySymbol.toStdString()}};
}

QString CurrencyConfig::toString() const
{
    return QStringLiteral("CurrencyConfig{currency: %1, currencySymbol: %2}").arg(currency, currencySymbol);
}

// Uses the same two fields as operator==, so equal configs hash alike.
size_t qHash(const CurrencyConfig& config, size_t seed)
{
    return qHash(config.currency, seed) ^ qHash(config.currencySymbol, seed);
}

} // namespace zindle
