/*
 * Converts integer ranges between text and a pair of optional bounds. parse splits at the hyphen
 * and hands each part to readInt, which throws on anything but digits with surrounding spaces;
 * tryParse turns those exceptions into an empty optional. format is the base for the JSON form and
 * for the text shown to users.
 */
#include "core/utils/optional_range.h"

#include "core/localization/text_lookup.h"

#include <QStringList>

namespace zindle {

namespace {

int readInt(const QString& part)
{
    bool ok = false;
    const int value = part.trimmed().toInt(&ok, 10);
    // toInt accepts a leading sign; the range text cannot hold one.
    if (!ok || part.trimmed().startsWith(u'+'))
        throw NumberFormatError(part);
    return value;
}

} // namespace

OptionalRange OptionalRange::parse(const QString& text, bool allowEmpty)
{
    // Splitting an empty text still yields one empty part. Since a hyphen always separates, "-5"
    // gives "" and "5" and fails on the empty part, and "1-2-3" gives three parts and is refused.
    const QStringList parts = text.split(u'-');
    if (parts.size() == 1) {
        if (parts[0].isEmpty() && allowEmpty)
            return {};
        // A lone number becomes min, so "7" leaves max unset.
        return {readInt(parts[0]), std::nullopt};
    }
    if (parts.size() == 2)
        return {readInt(parts[0]), readInt(parts[1])};
    throw std::invalid_argument(("Invalid range: " + text).toStdString());
}

std::optional<OptionalRange> OptionalRange::tryParse(const QString& text, bool allowEmpty)
{
    try {
        return parse(text, allowEmpty);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString OptionalRange::format() const
{
    QStringList parts;
    if (min)
        parts << QString::number(*min);
    if (max)
        parts << QString::number(*max);
    return parts.join(u'-');
}

QString OptionalRange::present() const
{
    const QString text = format();
    return text.isEmpty() ? textByKey(QStringLiteral("general.notSet")) : text;
}

QString OptionalRange::toString() const
{
    auto bound = [](const std::optional<int>& v) { return v ? QString::number(*v) : QStringLiteral("null"); };
    return QStringLiteral("OptionalRange(min: %1, max: %2)").arg(bound(min), bound(max));
}

} // namespace zindle
