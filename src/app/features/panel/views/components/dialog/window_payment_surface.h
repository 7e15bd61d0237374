#pragma once

#include "core/async/lifetime.h"
#include "features/panel/service/payment_flow.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <memory>

namespace zindle {

// What a payment flow's two-button dialog shows, and where its answer goes.
class PaymentFlowDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the payment flow")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString message READ message CONSTANT)
    // The icon font's glyph beside the title.
    Q_PROPERTY(QString glyph READ glyph CONSTANT)
public:
    PaymentFlowDialogModel(PaymentSurface::Dialog dialog, std::function<void(bool keepWaiting)> choice,
                           QObject* parent = nullptr);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString message() const;
    [[nodiscard]] QString glyph() const;

    Q_INVOKABLE void cancel();
    Q_INVOKABLE void keepWaiting();

private:
    PaymentSurface::Dialog m_dialog;
    std::function<void(bool)> m_choice;
};

// The main window as a payment flow's surface: the window's message area, the loading overlay over the root
// navigator's view, and the dialogs over the whole window (the root view's dialog layer).
class WindowPaymentSurface final : public PaymentSurface
{
public:
    explicit WindowPaymentSurface(ProviderContainer& container);
    ~WindowPaymentSurface() override;

    // The app's one, made for container on first use.
    static std::shared_ptr<PaymentSurface> of(ProviderContainer& container);

    [[nodiscard]] ScreenHandle screen() override;
    void showLoading(const QString& message) override;
    void hideLoading() override;
    bool openDialog(Dialog dialog, std::function<void(bool keepWaiting)> choice) override;
    void closeDialog(Dialog dialog) override;

private:
    ProviderContainer* m_container;
    QPointer<QObject> m_processing;
    QPointer<QObject> m_incomplete;
    Lifetime m_lifetime;
};

} // namespace zindle
