#pragma once

#include "features/panel/notifier/screen_handle.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QQuickItem;

namespace zindle {

class ProviderContainer;

// What an opener hands the payment-methods sheet for one order that exists on the panel.
struct PaymentMethodsRequest
{
    QString tradeNo;
    // The panel's methods as PaymentService::getPaymentMethods answered them (an array; may be empty).
    nlohmann::ordered_json paymentMethods = nlohmann::ordered_json::array();
    // In currency units, for analytics only.
    double totalAmount = 0;
    // The order's period key, such as "month_price".
    std::optional<QString> period;
    // Pay also closes the route beneath the sheet.
    bool closeParentSheet = false;
    // How Pay closes what lies beneath when closeParentSheet is set (a sheet that is not a route of the app's
    // router gives its own close); none: the router's top page is popped when it can be.
    std::function<void()> closeParent;
    // Replaces the default success handling. Called with the surface the payment flow reports over, which
    // outlives the sheet.
    std::function<void(const ScreenHandle& surface)> onPaymentSuccess;
    // Carried for the store and the payment web page; the sheet never calls them.
    std::function<void(const QString& tradeNo)> onGooglePlaySuccess;
    std::function<void(const QString& paymentUrl)> onWebPagePayment;
};

// Opens the sheet over context's window (the root view's dialog layer) and returns at once. The user picks a
// method (and the type of an aggregated one) and presses Pay: the sheet closes and a PaymentFlow of the trade
// number takes the payment over; PaymentFlow::isRunning(tradeNo) tells whether it still runs. Every outcome
// shows on the window, also after the opener has gone. ref: the opening screen's provider container, which
// must outlive the payment flow (the app's lives for the process).
void showPaymentMethodsDialog(QQuickItem* context, ProviderContainer& ref, PaymentMethodsRequest request);

} // namespace zindle
