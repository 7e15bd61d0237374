#pragma once

#include "core/model/failure.h"
#include "core/notification/notification_context.h"

#include <QCoroTask>
#include <QString>
#include <optional>

namespace zindle {

// The message dialog: an optional title, a scrolling message and one OK button.
struct CustomAlertDialog
{
    std::optional<QString> title;
    QString message;

    // With a message, the type is the title and the message the text; without, an untitled dialog of the
    // type.
    [[nodiscard]] static CustomAlertDialog fromErr(const PresentedError& error);

    // Shows the dialog in context; completes when it has closed. Throws when there is no context.
    [[nodiscard]] QCoro::Task<> show(NotificationContext* context) const;
    // Shows the dialog and hands it back without waiting (null when nothing could be shown).
    QObject* open(NotificationContext* context) const;

    bool operator==(const CustomAlertDialog&) const = default;
};

// OK resolves to true, Cancel and dismissal (a click outside, Escape) to false. Throws without a context.
// A confirm text replaces the OK label.
QCoro::Task<bool> showConfirmationDialog(NotificationContext* context, QString title, QString message,
                                         QUrl icon = {}, QString confirmText = {});

// Completes when the popup has closed, with the value its finished(var) signal carried, if any.
QCoro::Task<QVariant> waitForPopup(QObject* popup);

} // namespace zindle
