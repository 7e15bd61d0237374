/*
 * Formats dates with a fixed English locale, so month names do not follow the system language.
 */
#include "core/utils/date_time_formatter.h"

#include <QLocale>

namespace zindle {

QString DateTimeFormatter::format(const QDateTime& dateTime)
{
    static const QLocale us(QLocale::English, QLocale::UnitedStates);
    return us.toString(dateTime, QStringLiteral("MMM d, yyyy HH:mm"));
}

} // namespace zindle
