#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <optional>

namespace zindle {

// The form of the panel caches' stored times: local time in ISO-8601 without a zone, with six decimals of
// seconds ("2024-03-01T23:30:00.123000").
QString panelTimestampText(const QDateTime& time);
// Reads that form (fewer or no decimals, a space for the "T", and a zone suffix are accepted too); nothing
// when the text does not parse.
std::optional<QDateTime> parsePanelTimestamp(const QString& text);
// Whether something stored at `stored` is still fresh at `now`: younger than lifetime.
bool isYoungerThan(const QDateTime& stored, const QDateTime& now, std::chrono::milliseconds lifetime);

} // namespace zindle
