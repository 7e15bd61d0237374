/*
 * Opens alert and confirmation popups in a NotificationContext and lets coroutines wait for them
 * to close. Both show and showConfirmationDialog hand the opened popup to waitForPopup, which
 * listens through a PopupWatcher until the popup closes or is destroyed. The value of the popup's
 * finished signal, kept until then, becomes the result.
 */
#include "core/notification/custom_alert_dialog.h"

#include <QCoroSignal>
#include <QPointer>
#include <stdexcept>

namespace zindle {

namespace {

// Collects a popup's finished(var) and closed() signals, which exist only in QML.
class PopupWatcher : public QObject
{
    Q_OBJECT
public:
    explicit PopupWatcher(QObject* popup)
        : m_popup(popup)
    {
        // A popup without this signal can still be awaited; its result is then an invalid
        // QVariant.
        if (popup->metaObject()->indexOfSignal("finished(QVariant)") >= 0)
            connect(popup, SIGNAL(finished(QVariant)), this, SLOT(onFinished(QVariant)));
        connect(popup, SIGNAL(closed()), this, SLOT(onClosed()));
        // A popup destroyed without closing must also end the wait, or the coroutine would stay
        // suspended.
        connect(popup, &QObject::destroyed, this, &PopupWatcher::onClosed);
    }
    QVariant result;
    bool done = false;

signals:
    void gone();

public slots:
    // Only stores the value; the wait ends with onClosed, so finished has to come before closed to
    // count.
    void onFinished(const QVariant& value) { result = value; }
    void onClosed()
    {
        // Closing and destruction can both arrive; gone is emitted for the first alone.
        if (done)
            return;
        done = true;
        emit gone();
    }

private:
    QPointer<QObject> m_popup;
};

} // namespace

CustomAlertDialog CustomAlertDialog::fromErr(const PresentedError& error)
{
    if (error.message)
        return {error.type, *error.message};
    return {std::nullopt, error.type};
}

QObject* CustomAlertDialog::open(NotificationContext* context) const
{
    if (!context)
        return nullptr;
    return context->showAlert(title, message);
}

QCoro::Task<> CustomAlertDialog::show(NotificationContext* context) const
{
    QObject* popup = open(context);
    if (!popup)
        throw std::runtime_error("no context to show the dialog in");
    co_await waitForPopup(popup);
}

// The popup must not be null, as the watcher reads its meta-object at once.
QCoro::Task<QVariant> waitForPopup(QObject* popup)
{
    auto watcher = std::make_unique<PopupWatcher>(popup);
    if (!watcher->done)
        co_await qCoro(watcher.get(), &PopupWatcher::gone);
    co_return watcher->result;
}

QCoro::Task<bool> showConfirmationDialog(NotificationContext* context, QString title, QString message,
                                         QUrl icon, QString confirmText)
{
    if (!context)
        throw std::runtime_error("no context to show the dialog in");
    QObject* popup
        = context->openPopup(QUrl(QStringLiteral("qrc:/Zindle/features/common/ConfirmationDialog.qml")),
                             {{QStringLiteral("title"), title},
                              {QStringLiteral("message"), message},
                              {QStringLiteral("icon"), icon},
                              {QStringLiteral("confirmText"), confirmText}});
    if (!popup)
        throw std::runtime_error("the confirmation dialog did not load");
    const QVariant result = co_await waitForPopup(popup);
    // A popup closed without a finished value gives an invalid QVariant, which toBool() turns into
    // false.
    co_return result.toBool();
}

} // namespace zindle

#include "custom_alert_dialog.moc"
