#pragma once

#include "features/panel/notifier/screen_handle.h"

#include <QString>
#include <functional>
#include <optional>

namespace zindle {

class ProviderContainer;
struct Order;

// After a payment was reported successful: polls the order until the panel marks it paid, then imports the
// account's subscription as the active remote profile, informing the user over the reporting surface.
// One process-lived object; it holds the app's provider container, so a loop outlives the page that
// started it. Every entry returns at once and never throws.
class PostPaymentUpdater
{
public:
    // The pages that ask to be told when an update has finished.
    enum class Page { shop, orders };

    // Made at the first call; container must live for the process.
    static PostPaymentUpdater& instance(ProviderContainer& container);

    // Plan shop: a successful store purchase or a successful payment in the payment-methods sheet.
    void _handleGooglePlayPaymentSuccess(const ScreenHandle& context, ProviderContainer& page,
                                         const QString& tradeNo);
    // Order page: a successful payment in the payment-methods sheet opened by Pay.
    void _handleGooglePlayPaymentSuccess(const ScreenHandle& context, const Order& order);
    // Order page: the store success action.
    void _handleGooglePlayPaymentSuccessWithTradeNo(const ScreenHandle& context, ProviderContainer& page,
                                                    const QString& tradeNo);
    // Plan shop: the payment web page reported success.
    void _handleWebViewPaymentSuccess(const ScreenHandle& context, ProviderContainer& page,
                                      std::optional<QString> tradeNo);
    void _handleWebViewPaymentSuccessWithoutTradeNo(const ScreenHandle& context, ProviderContainer& page);
    // Order page: the payment web page reported success; orderPage is the order page's own surface.
    void _handleWebViewPaymentSuccessInOrderPage(const ScreenHandle& orderPage, std::optional<QString> tradeNo);

    // The shop's "rebuild" and the order page's "refresh the order list": set when the page is made, cleared
    // (an empty function) when it goes.
    void setPageCallback(Page page, std::function<void()> callback);
};

} // namespace zindle
