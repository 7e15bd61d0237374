#pragma once

#include <QString>
#include <optional>

// What the payment page decides about the URLs and channel texts a payment page produces. Shared by the app
// and its web helper program: the helper must answer a navigation request at once, the app owns what follows,
// and both must decide alike. Depends on Qt Core alone.
namespace zindle::payment_web {

enum class PaymentApp { alipay, wechat };

// The payment app a link opens: only a link whose scheme is exactly alipay, alipays or weixin. A web link
// that merely carries such a text (in its query, say) is no payment-app link.
[[nodiscard]] std::optional<PaymentApp> paymentAppOf(const QString& link);
[[nodiscard]] inline bool isPaymentScheme(const QString& link)
{
    return paymentAppOf(link).has_value();
}
// The URL that asks whether the app is installed, and the app's name as the dialog shows it (in every
// language).
[[nodiscard]] QString probeUrlOf(PaymentApp app);
[[nodiscard]] QString appNameOf(PaymentApp app);

// The schemes the engine shows itself; every other one is kept from the system.
[[nodiscard]] bool isWebScheme(const QString& url);

// A URL that marks a finished payment: it contains "success" or "/#/order/".
[[nodiscard]] bool isSuccessUrl(const QString& url);
// The order's trade number a URL carries after "/#/order/", or none.
[[nodiscard]] std::optional<QString> tradeNumberOf(const QString& url);

enum class Navigation {
    navigate,
    blocked, // the page has reported its outcome
    paymentLink, // handed to the payment app; the page stays
    success, // the payment finished
    refused, // a scheme the engine does not show
};
// The answer to a navigation request, in the order the page checks.
[[nodiscard]] Navigation decideNavigation(const QString& url, bool completed);
[[nodiscard]] inline bool allows(Navigation decision)
{
    return decision == Navigation::navigate;
}

struct PageStartCheck
{
    enum Kind { none, success, cancelled, error };
    Kind kind = none;
    std::optional<QString> tradeNo; // for success
};
// What a page start at url reports: "success" wins (without a trade number), then "/#/order/", then "cancel",
// then "error".
[[nodiscard]] PageStartCheck checkPageStart(const QString& url);

// The script the page runs in every loaded document: it hands links to the payment apps to the channel
// instead of following them. It runs once per document.
inline constexpr auto channelName = "PaymentSchemeHandler";
[[nodiscard]] QString interceptorScript();

// The longest line either side of the helper's socket accepts.
inline constexpr qsizetype maxMessageBytes = 256 * 1024;

} // namespace zindle::payment_web
