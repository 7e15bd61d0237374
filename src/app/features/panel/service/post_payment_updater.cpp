#include "post_payment_updater.h"

#include "features/panel/model/order.h"

#include <QDebug>

namespace zindle {

PostPaymentUpdater& PostPaymentUpdater::instance(ProviderContainer&)
{
    static PostPaymentUpdater updater;
    return updater;
}

void PostPaymentUpdater::_handleGooglePlayPaymentSuccess(const ScreenHandle&, ProviderContainer&,
                                                         const QString& tradeNo)
{
    qDebug() << "post-payment update: not available for" << tradeNo;
}

void PostPaymentUpdater::_handleGooglePlayPaymentSuccess(const ScreenHandle&, const Order&) { }

void PostPaymentUpdater::_handleGooglePlayPaymentSuccessWithTradeNo(const ScreenHandle&, ProviderContainer&,
                                                                    const QString&)
{ }

void PostPaymentUpdater::_handleWebViewPaymentSuccess(const ScreenHandle&, ProviderContainer&,
                                                      std::optional<QString>)
{ }

void PostPaymentUpdater::_handleWebViewPaymentSuccessWithoutTradeNo(const ScreenHandle&, ProviderContainer&) { }

void PostPaymentUpdater::_handleWebViewPaymentSuccessInOrderPage(const ScreenHandle&, std::optional<QString>) { }

void PostPaymentUpdater::setPageCallback(Page, std::function<void()>) { }

} // namespace zindle
