/*
 * Shows a payment flow's progress on the main window: a loading overlay and up to two dialogs, one
 * for each kind. Flows share one surface through of() for as long as somebody holds it.
 * openDialog() gives the popup a model that passes the user's answer to the flow's callback, and
 * remembers the popup in a QPointer, which turns null when the popup is destroyed. closeDialog()
 * and the destructor use the same pointers to take the dialogs down.
 */
#include "features/panel/views/components/dialog/window_payment_surface.h"

#include "core/localization/text_lookup.h"
#include "core/notification/notification_context.h"
#include "core/router/root_navigator_key.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "features/panel/views/components/dialog/payment_method_rules.h"
#include "features/panel/views/screen_handles.h"

#include <QUrl>

namespace zindle {

namespace {

const QUrl
    dialogSource(QStringLiteral("qrc:/Zindle/features/panel/views/components/dialog/PaymentFlowDialog.qml"));

} // namespace

PaymentFlowDialogModel::PaymentFlowDialogModel(PaymentSurface::Dialog dialog,
                                               std::function<void(bool keepWaiting)> choice, QObject* parent)
    : QObject(parent)
    , m_dialog(dialog)
    , m_choice(std::move(choice))
{ }

QString PaymentFlowDialogModel::title() const
{
    return textByKey(m_dialog == PaymentSurface::Dialog::processing
                         ? QStringLiteral("payments.errors.paymentProcessingTitle")
                         : QStringLiteral("payments.errors.paymentIncompleteTitle"));
}

QString PaymentFlowDialogModel::message() const
{
    return textByKey(m_dialog == PaymentSurface::Dialog::processing
                         ? QStringLiteral("payments.errors.paymentProcessingMessage")
                         : QStringLiteral("payments.errors.paymentIncompleteMessage"));
}

QString PaymentFlowDialogModel::glyph() const
{
    // payment, or hourglass_empty while the payment is incomplete.
    return QString(QChar(m_dialog == PaymentSurface::Dialog::processing ? payment_methods::paymentGlyph
                                                                        : char16_t(0xe88b)));
}

void PaymentFlowDialogModel::cancel()
{
    // The callback's argument is the answer: false here, true from keepWaiting(). An empty
    // std::function is skipped, since calling one throws.
    if (m_choice)
        m_choice(false);
}

void PaymentFlowDialogModel::keepWaiting()
{
    if (m_choice)
        m_choice(true);
}

WindowPaymentSurface::WindowPaymentSurface(ProviderContainer& container)
    : m_container(&container)
{ }

WindowPaymentSurface::~WindowPaymentSurface()
{
    // A dialog already destroyed reads as null here. deleteLater() waits for the event loop, so a
    // popup still running one of its own handlers is not destroyed beneath it.
    for (QObject* dialog : {m_processing.data(), m_incomplete.data()})
        if (dialog)
            dialog->deleteLater();
}

std::shared_ptr<PaymentSurface> WindowPaymentSurface::of(ProviderContainer& container)
{
    // Held weakly, so this cache does not keep the surface alive: once the last holder lets go,
    // the next call makes a new one. A call with another container also makes a new one, which
    // replaces the remembered one.
    static std::weak_ptr<PaymentSurface> made;
    static ProviderContainer* madeFor = nullptr;
    if (auto surface = made.lock(); surface && madeFor == &container)
        return surface;
    auto surface = std::make_shared<WindowPaymentSurface>(container);
    made = surface;
    madeFor = &container;
    return surface;
}

ScreenHandle WindowPaymentSurface::screen()
{
    // The token comes from this surface's lifetime, not from the sheet's.
    return shownScreen(*m_container, m_lifetime.token());
}

void WindowPaymentSurface::showLoading(const QString& message)
{
    QQuickItem* view = rootNavigatorKey().currentView();
    // Without a root view the overlay goes over the dialog layer instead.
    if (!view)
        view = RootScaffold::stateKey().currentContext();
    GlobalLoadingManager::show(view, message);
}

void WindowPaymentSurface::hideLoading()
{
    GlobalLoadingManager::hide();
    // If the overlay still counts as showing after hide(), it is removed by force.
    if (GlobalLoadingManager::instance().isShowing())
        GlobalLoadingManager::forceCleanup();
}

bool WindowPaymentSurface::openDialog(Dialog dialog, std::function<void(bool keepWaiting)> choice)
{
    // A reference, so the assignment further down updates the member itself.
    QPointer<QObject>& slot = dialog == Dialog::processing ? m_processing : m_incomplete;
    // A dialog of this kind that is already open counts as success; it keeps its first callback
    // and the new one is dropped.
    if (slot)
        return true;
    NotificationContext* layer = RootScaffold::stateKey().currentContext();
    if (!layer)
        return false;
    auto model = std::make_unique<PaymentFlowDialogModel>(dialog, std::move(choice));
    QObject* popup
        = layer->openPopup(dialogSource, {{QStringLiteral("flow"), QVariant::fromValue(model.get())}});
    // On failure the model and its callback are destroyed without an answer being given, and false
    // tells the caller so.
    if (!popup)
        return false;
    model.release()->setParent(popup);
    slot = popup;
    return true;
}

void WindowPaymentSurface::closeDialog(Dialog dialog)
{
    QPointer<QObject>& slot = dialog == Dialog::processing ? m_processing : m_incomplete;
    if (QObject* popup = slot) {
        // Cleared before closing, so openDialog() can open a new dialog even while the old popup
        // still exists.
        slot = nullptr;
        QMetaObject::invokeMethod(popup, "close");
    }
}

} // namespace zindle
