#pragma once

#include <QColor>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace zindle::payment_methods {

using Json = nlohmann::ordered_json;

// How a method or type is pictured: one of the shipped pictures, a coloured tile with a white glyph of the
// icon font, or a bare glyph.
struct PaymentIcon
{
    enum class Kind { asset, tile, glyph };
    Kind kind = Kind::tile;
    QString asset; // "assets/images/payment_icons/<name>.svg" for an asset
    QColor tile; // the tile's colour
    char16_t glyph = 0; // a codepoint of the icon font (tile and glyph)
    int size = 16; // the glyph's size

    bool operator==(const PaymentIcon&) const = default;
};

// Glyphs of the icon font (Material Icons).
inline constexpr char16_t paymentGlyph = 0xe8a1; // payment
inline constexpr char16_t storeGlyph = 0xe8d1; // shop
inline constexpr char16_t alipayGlyph = 0xe850; // account_balance_wallet
inline constexpr char16_t wechatGlyph = 0xe0b7; // chat

// The four methods offered when the panel gives none; none has an id.
[[nodiscard]] Json defaultMethods();

// A field of a method as text: strings as they are, numbers and booleans written out, anything else empty.
[[nodiscard]] QString fieldText(const Json& method, const char* key);

// The methods the sheet offers, in the panel's order: entries that are not objects or have no payment are
// skipped, one per normalised payment kind, none of the stores (Google, Apple, iap). An empty or absent list
// gives the defaults first.
[[nodiscard]] Json visibleMethods(const Json& panelMethods);

// The key two payment kinds share when they are the same way to pay ("ALIPAY_WAP" and "alipay").
[[nodiscard]] QString normalizePaymentType(const QString& payment);
[[nodiscard]] bool isAggregatedPayment(const Json& method);
// An aggregated method with at least two payment types asks for one of them first.
[[nodiscard]] bool requiresSecondarySelection(const Json& method);
// The method's "payment_types" as texts; empty when there is no list.
[[nodiscard]] QStringList paymentTypes(const Json& method);

[[nodiscard]] PaymentIcon paymentMethodIcon(const QString& key);
[[nodiscard]] PaymentIcon paymentTypeIcon(const QString& type);

struct PaymentInfo
{
    QString name;
    PaymentIcon icon;
};
// The card's name and icon; unknownName is the current language's "Unknown payment method".
[[nodiscard]] PaymentInfo paymentInfo(const Json& method, const QString& unknownName);

// "Alipay", "WeChat Pay" and "USDT (TRC20)" in the current language; any other type in upper case.
[[nodiscard]] QString paymentTypeDisplayName(const QString& type);

} // namespace zindle::payment_methods
