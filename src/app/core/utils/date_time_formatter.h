#pragma once

#include <QDateTime>
#include <QString>

namespace zindle {

class DateTimeFormatter
{
public:
    // "Jan 5, 2024 14:03", always in US English whatever the UI language.
    [[nodiscard]] static QString format(const QDateTime& dateTime);
};

} // namespace zindle
