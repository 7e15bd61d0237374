/*
 * Turns the panel's payment method JSON into what a picker shows: which entries appear, their
 * names and icons, and whether a second choice among payment types is needed. visibleMethods
 * filters the list or falls back to the built-in one; the other functions work on a single entry
 * or type. Nothing is kept between calls, and matching is mostly by substring of lowercased text,
 * so the order of the tests matters.
 */
#include "features/panel/views/components/dialog/payment_method_rules.h"

#include "core/localization/text_lookup.h"

#include <QSet>

namespace zindle::payment_methods {

namespace {

QString lower(const Json& method, const char* key)
{
    return fieldText(method, key).toLower();
}

bool containsAny(const QString& text, std::initializer_list<const char*> parts)
{
    for (const char* part : parts)
        if (text.contains(QLatin1String(part)))
            return true;
    return false;
}

PaymentIcon tile(QColor colour, char16_t glyph)
{
    PaymentIcon icon;
    icon.tile = colour;
    icon.glyph = glyph;
    return icon;
}

PaymentIcon asset(const char* name)
{
    PaymentIcon icon;
    icon.kind = PaymentIcon::Kind::asset;
    icon.asset = QStringLiteral("assets/images/payment_icons/%1.svg").arg(QLatin1String(name));
    return icon;
}

PaymentIcon bareGlyph(char16_t glyph)
{
    PaymentIcon icon;
    icon.kind = PaymentIcon::Kind::glyph;
    icon.glyph = glyph;
    icon.size = 32;
    return icon;
}

} // namespace

Json defaultMethods()
{
    Json list = Json::array();
    for (const auto& [name, payment] : {std::pair{"支付宝", "alipay"}, std::pair{"微信支付", "wechat"},
                                        std::pair{"Stripe", "stripe"}, std::pair{"官方支付", "official"}})
        list.push_back(Json{{"name", name},
                            {"payment", payment},
                            {"handling_fee_percent", nullptr},
                            {"handling_fee_fixed", nullptr},
                            {"icon", nullptr}});
    return list;
}

// Numbers and booleans come back as their JSON text, so 2.5 gives "2.5" and true gives "true"; a
// missing key, null, array or object gives an empty string.
QString fieldText(const Json& method, const char* key)
{
    if (!method.is_object())
        return {};
    const auto it = method.find(key);
    if (it == method.end())
        return {};
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    if (it->is_number() || it->is_boolean())
        return QString::fromStdString(it->dump());
    return {};
}

Json visibleMethods(const Json& panelMethods)
{
    // The built-in list stands in only for a value that is empty or no array; if the filters below
    // drop every panel entry, the result is an empty array.
    const Json source = panelMethods.is_array() && !panelMethods.empty() ? panelMethods : defaultMethods();
    Json shown = Json::array();
    QSet<QString> seen;
    for (const Json& method : source) {
        if (!method.is_object())
            continue;
        const auto payment = method.find("payment");
        // Only a text names a way to pay; anything else is not a method this app can check out.
        if (payment == method.end() || !payment->is_string())
            continue;
        const QString kind = QString::fromStdString(payment->get<std::string>()).toLower();
        if (kind.isEmpty())
            continue;
        // Variants of one kind share a key: "AlipayF2F" and "alipay_h5" both become "alipay", and
        // only the first is listed.
        const QString key = normalizePaymentType(kind);
        if (seen.contains(key))
            continue;
        // Recorded before the name test, so an entry hidden below still uses up its key and a
        // later one of the same kind is skipped.
        seen.insert(key);
        const QString name = lower(method, "name");
        if (name.contains(u"apple") || name.contains(u"google") || kind.contains(u"iap"))
            continue;
        shown.push_back(method);
    }
    return shown;
}

// Google and Apple are tested first, so "stripe_applepay" becomes "apple_pay", not "stripe". "iap"
// must match whole, and an unknown kind comes back lowercased as its own key.
QString normalizePaymentType(const QString& payment)
{
    const QString p = payment.toLower();
    if (p.contains(u"google"))
        return QStringLiteral("google_play");
    if (p.contains(u"apple"))
        return QStringLiteral("apple_pay");
    if (p == u"iap")
        return QStringLiteral("iap");
    for (const char* kind : {"stripe", "alipay", "wechat"})
        if (p.contains(QLatin1String(kind)))
            return QLatin1String(kind);
    return p;
}

// Plain substring tests, so a short word also matches inside a longer one: "wallet" contains
// "all". requiresSecondarySelection therefore also asks for at least two payment types.
bool isAggregatedPayment(const Json& method)
{
    return containsAny(lower(method, "payment"), {"miaomiao", "miao", "aggregate", "multi", "all"})
        || containsAny(lower(method, "name"), {"&", "and", "聚合"});
}

bool requiresSecondarySelection(const Json& method)
{
    return paymentTypes(method).size() >= 2 && isAggregatedPayment(method);
}

QStringList paymentTypes(const Json& method)
{
    QStringList types;
    if (!method.is_object() || !method.contains("payment_types") || !method["payment_types"].is_array())
        return types;
    for (const Json& type : method["payment_types"])
        types << (type.is_string() ? QString::fromStdString(type.get<std::string>())
                                   : QString::fromStdString(type.dump()));
    return types;
}

// Tests in the same order as normalizePaymentType but on the raw value; whatever matches nothing,
// such as "paypal" or "iap", gets the grey tile.
PaymentIcon paymentMethodIcon(const QString& key)
{
    const QString k = key.toLower();
    if (k.contains(u"google"))
        return asset("google_play");
    if (k.contains(u"apple"))
        return asset("apple_pay");
    if (k.contains(u"stripe"))
        return asset("stripe");
    if (k.contains(u"alipay"))
        return tile(QColor(0x16, 0x77, 0xFF), alipayGlyph);
    if (k.contains(u"wechat"))
        return tile(QColor(0x07, 0xC1, 0x60), wechatGlyph);
    return tile(QColor(0x75, 0x75, 0x75), paymentGlyph);
}

PaymentIcon paymentTypeIcon(const QString& type)
{
    return paymentMethodIcon(type);
}

PaymentInfo paymentInfo(const Json& method, const QString& unknownName)
{
    const QString payment = lower(method, "payment");
    const QString name = fieldText(method, "name").trimmed();
    // A name from the panel wins, and the icon then comes from paymentMethodIcon alone: a named
    // "paypal" entry gets the grey tile, an unnamed one the bare glyph below.
    if (!name.isEmpty())
        return {name, paymentMethodIcon(payment)};
    if (payment.contains(u"google"))
        return {QStringLiteral("Google Play"), paymentMethodIcon(payment)};
    if (payment.contains(u"apple"))
        return {QStringLiteral("Apple Pay"), paymentMethodIcon(payment)};
    if (payment.contains(u"stripe"))
        return {QStringLiteral("Stripe"), paymentMethodIcon(payment)};
    if (payment.contains(u"alipay"))
        return {QStringLiteral("支付宝"), paymentMethodIcon(payment)};
    if (payment.contains(u"wechat"))
        return {QStringLiteral("微信支付"), paymentMethodIcon(payment)};
    if (payment.contains(u"paypal"))
        return {QStringLiteral("PayPal"), bareGlyph(paymentGlyph)};
    if (containsAny(payment, {"card", "visa", "mastercard"}))
        return {QStringLiteral("信用卡"), bareGlyph(paymentGlyph)};
    if (payment == u"iap")
        return {QStringLiteral("Google Play"), bareGlyph(storeGlyph)};
    return {unknownName, bareGlyph(paymentGlyph)};
}

QString paymentTypeDisplayName(const QString& type)
{
    const QString t = type.toLower();
    // Whole matches, unlike the substring tests above: "WxPay" looks up "payments.types.wxpay",
    // while "alipay_h5" is shown as "ALIPAY_H5".
    if (t == u"alipay" || t == u"wxpay" || t == u"usdt_trc20")
        return textByKey(QStringLiteral("payments.types.") + t);
    return type.toUpper();
}

} // namespace zindle::payment_methods
