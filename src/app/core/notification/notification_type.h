/*
 * Names the kinds of toast and turns a kind into text, either bare or with the enum's name in
 * front.
 */
#pragma once

#include <QString>

namespace zindle {

// The kind of a toast, which sets its colour.
enum class NotificationType { info, error, success };

[[nodiscard]] inline QString notificationTypeName(NotificationType type)
{
    switch (type) {
    case NotificationType::info:
        return QStringLiteral("info");
    case NotificationType::error:
        return QStringLiteral("error");
    case NotificationType::success:
        return QStringLiteral("success");
    }
    // Reached only by a value outside the enumerators; leaving out a default case lets compilers
    // warn about an unhandled kind.
    return QStringLiteral("info");
}

// "NotificationType.error"
[[nodiscard]] inline QString toString(NotificationType type)
{
    return QStringLiteral("NotificationType.") + notificationTypeName(type);
}

} // namespace zindle
