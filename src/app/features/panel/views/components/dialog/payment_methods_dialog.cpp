/*
 * Opens the payment-methods sheet and, for a method with several payment types, a second sheet
 * that asks for one. Each sheet gets its model as a raw pointer in the popup's properties, and the
 * popup becomes the model's owner once it has opened. The view model receives chooseType as a
 * callback and awaits it only after Pay has asked the first sheet to close, so each function looks
 * up the dialog layer for itself.
 */
#include "features/panel/views/components/dialog/payment_methods_dialog.h"

#include "core/localization/text_lookup.h"
#include "core/logger/logger.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/notification/notification_context.h"
#include "features/app/router/router_provider.h"
#include "features/panel/views/components/dialog/payment_methods_view_model.h"
#include "features/panel/views/components/dialog/window_payment_surface.h"

#include <QQuickItem>
#include <QUrl>

namespace zindle {

namespace {

using Json = nlohmann::ordered_json;

const QUrl sheetSource(
    QStringLiteral("qrc:/Zindle/features/panel/views/components/dialog/PaymentMethodsDialog.qml"));
const QUrl typeSheetSource(
    QStringLiteral("qrc:/Zindle/features/panel/views/components/dialog/PaymentTypeSheet.qml"));

Logger& paymentMethodsLog()
{
    return Logger::get(QStringLiteral("PaymentMethodsDialog"));
}

// The secondary sheet: one row per payment type of the method; none when cancelled or dismissed.
QCoro::Task<std::optional<QString>> chooseType(Json method)
{
    NotificationContext* layer = RootScaffold::stateKey().currentContext();
    if (!layer)
        co_return std::nullopt;
    // Owned here until the popup exists; if opening fails, the early return destroys the list.
    auto list = std::make_unique<PaymentOptionList>();
    QList<PaymentOption> options;
    for (const QString& type : payment_methods::paymentTypes(method))
        options << PaymentOption{payment_methods::paymentTypeDisplayName(type), type,
                                 payment_methods::paymentTypeIcon(type)};
    list->setOptions(std::move(options));
    QString name = payment_methods::fieldText(method, "name");
    if (name.isEmpty())
        name = textByKey(QStringLiteral("payments.methods.official"));
    QObject* popup = layer->openPopup(
        typeSheetSource,
        {{QStringLiteral("options"), QVariant::fromValue(list.get())}, {QStringLiteral("methodName"), name}});
    if (!popup)
        co_return std::nullopt;
    // From here the list dies with the popup, which is Qt's rule for child objects.
    list.release()->setParent(popup);
    const QVariant result = co_await waitForPopup(popup);
    std::optional<QString> type;
    // An invalid or null result means no choice was made, so type stays empty and the payment does
    // not start.
    if (result.isValid() && !result.isNull() && result.canConvert<QString>())
        type = result.toString();
    co_return type;
}

} // namespace

void showPaymentMethodsDialog(QQuickItem* context, ProviderContainer& ref, PaymentMethodsRequest request)
{
    NotificationContext* layer = RootScaffold::stateKey().currentContext();
    // A null context is accepted; only an item that sits in no window is refused.
    if (!layer || (context && !context->window())) {
        paymentMethodsLog().warning(
            QStringLiteral("no window to show the payment methods of order [%1]").arg(request.tradeNo));
        return;
    }
    ProviderContainer* container = &ref;
    // Copied out before request is moved into the view model below.
    std::function<void()> closeParent = request.closeParent;
    if (!closeParent)
        closeParent = [container] {
            // The router is read when Pay runs this, not when the sheet opens, so the page popped
            // is the one on top at that moment.
            const std::shared_ptr<Router> router = container->read(routerProvider);
            if (router && router->canPop())
                router->pop();
        };
    auto viewModel = std::make_unique<PaymentMethodsViewModel>(
        ref, std::move(request), WindowPaymentSurface::of(ref),
        [](Json method) { return chooseType(std::move(method)); }, std::move(closeParent));
    QObject* popup = layer->openPopup(sheetSource,
                                      {{QStringLiteral("viewModel"), QVariant::fromValue(viewModel.get())}});
    if (!popup) {
        paymentMethodsLog().warning(QStringLiteral("the payment methods sheet did not load"));
        return;
    }
    // Ownership passes only after a successful open; on the return above, the unique_ptr deletes
    // the view model.
    viewModel.release()->setParent(popup);
}

} // namespace zindle
