/*
 * Decides the layout direction of a text by vote: the text is split at white space, each word is
 * given a direction or none, and the share of right-to-left words decides. The field variant
 * leaves an empty text undecided, and the QML methods turn these answers into booleans.
 */
#include "core/utils/text_direction.h"

#include <QGuiApplication>
#include <QRegularExpression>

namespace zindle {

namespace {

enum class WordDirection { none, ltr, rtl };

WordDirection wordDirection(const QString& word)
{
    if (word.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive))
        return WordDirection::none;
    bool anyLtr = false;
    for (const QChar c : word) {
        switch (c.direction()) {
        case QChar::DirR:
        case QChar::DirAL:
            // The first strong character decides.
            if (!anyLtr)
                return WordDirection::rtl;
            break;
        // Left-to-right characters that are not letters don't decide, so a later character in the
        // word still can.
        case QChar::DirL:
            if (c.isLetter())
                anyLtr = true;
            break;
        default:
            break;
        }
        if (anyLtr)
            return WordDirection::ltr;
    }
    return WordDirection::none;
}

} // namespace

Qt::LayoutDirection TextDirection::ofText(const QString& text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    int counted = 0;
    int rtl = 0;
    for (const QString& word : text.split(space, Qt::SkipEmptyParts)) {
        switch (wordDirection(word)) {
        case WordDirection::rtl:
            ++rtl;
            ++counted;
            break;
        case WordDirection::ltr:
            ++counted;
            break;
        case WordDirection::none:
            break;
        }
    }
    // Whole numbers avoid a division: 2 of 5 words gives 200 > 200, so left-to-right; 1 of 2 gives
    // 100 > 80, so right-to-left. Words without a direction are in neither count, and a text with
    // no others is left-to-right.
    return counted > 0 && rtl * 100 > counted * 40 ? Qt::RightToLeft : Qt::LeftToRight;
}

std::optional<Qt::LayoutDirection> TextDirection::ofField(const QString& fieldText)
{
    if (fieldText.isEmpty())
        return std::nullopt;
    return ofText(fieldText);
}

bool TextDirection::isRtl()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

bool TextDirectionsQml::isRtlText(const QString& text) const
{
    return TextDirection::ofText(text) == Qt::RightToLeft;
}

bool TextDirectionsQml::rtlField(const QString& text) const
{
    return TextDirection::ofField(text).value_or(Qt::LeftToRight) == Qt::RightToLeft;
}

} // namespace zindle
