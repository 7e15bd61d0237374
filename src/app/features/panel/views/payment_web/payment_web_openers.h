#pragma once

#include "features/panel/notifier/screen_handle.h"

#include <QString>
#include <chrono>
#include <functional>
#include <optional>

namespace zindle {

class ProviderContainer;

// The three ways into the payment web page, for the plan shop's and the order page's view models. Each hides
// the loading overlay, pushes PaymentWebViewPage on the current navigator while the opening page is still
// shown, and leads a reported success into the post-payment update; a cancellation (whose message is not
// shown) stops the order-status poller instead. They return at once; page is the opening page's provider
// container and must live for the process (the app's does).
//
// Wiring: the plan shop's unpaid-order banner hands the payment-methods sheet
//     .onWebPagePayment = [=](const QString& url) { PaymentWebOpeners::_launchWebViewPayment(c, shop, url,
//     no); }
// the order page's Pay hands it _navigateToPurchasePageAndLaunchWebView with the order's trade number, and
// the plan shop hands the purchase sheet _launchWebViewPaymentWithCallback with its own screen context.
class PaymentWebOpeners
{
public:
    static constexpr std::chrono::milliseconds orderPageDelay{200};
    static constexpr auto pageSource = "qrc:/Zindle/features/panel/views/payment_web/PaymentWebViewPage.qml";

    // From the plan shop's banner: success with the reported trade number or else tradeNo; a cancellation
    // stops tradeNo's poller.
    static void _launchWebViewPayment(ProviderContainer& page, const ScreenHandle& shop,
                                      const QString& paymentUrl, const QString& tradeNo);
    // From the purchase sheet: success with the reported trade number as it is (none: the post-payment update
    // looks the order up); a cancellation stops every poller.
    static void _launchWebViewPaymentWithCallback(ProviderContainer& page, const ScreenHandle& context,
                                                  const QString& paymentUrl);
    // From the order page: the page is pushed orderPageDelay later, not awaited; success goes to the order
    // page's own update with the reported trade number or else tradeNo; a cancellation stops tradeNo's
    // poller.
    static void _navigateToPurchasePageAndLaunchWebView(ProviderContainer& page,
                                                        const ScreenHandle& orderPage,
                                                        const QString& paymentUrl, const QString& tradeNo);

    // Where a reported success goes: the post-payment update's web-page entries unless replaced (tests).
    struct Entries
    {
        std::function<void(const ScreenHandle& webPage, ProviderContainer& page,
                           std::optional<QString> tradeNo)>
            webViewSuccess;
        std::function<void(const ScreenHandle& orderPage, std::optional<QString> tradeNo)>
            webViewSuccessInOrderPage;
    };
    // Empty members restore the post-payment update's entries.
    static void setEntries(Entries entries);
};

} // namespace zindle
