#pragma once

#include <QString>
#include <nlohmann/json.hpp>

namespace zindle {

// The currency the panel's prices are in, from GET "/api/v1/user/comm/config".
struct CurrencyConfig
{
    QString currency = QStringLiteral("USD");
    QString currencySymbol = QStringLiteral("$");

    // Each field takes the text form of its key's value ("currency", "currency_symbol"): a text as it is,
    // any other value as JSON writes it (the number 1 gives "1"). An absent or null key keeps the default.
    // Fails with PanelException::format when json is not an object.
    static CurrencyConfig fromJson(const nlohmann::ordered_json& json);
    [[nodiscard]] nlohmann::ordered_json toJson() const;
    // "CurrencyConfig{currency: USD, currencySymbol: $}"
    [[nodiscard]] QString toString() const;

    bool operator==(const CurrencyConfig&) const = default;
};

// The two fields' hashes combined by exclusive or.
size_t qHash(const CurrencyConfig& config, size_t seed = 0);

} // namespace zindle
