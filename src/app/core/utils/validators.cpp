/*
 * Tests texts against anchored patterns, each compiled once on first use.
 */
#include "core/utils/validators.h"

#include <QRegularExpression>

namespace zindle {

bool isUrl(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(?:(?:https?|ftp):\/\/)(?:\S+(?::\S*)?@)?(?:(?:[0-9]{1,3}\.){3}[0-9]{1,3}|(?:(?:[a-z\x{a1}-\x{ffff}0-9]+-?)*[a-z\x{a1}-\x{ffff}0-9]+)(?:\.(?:[a-z\x{a1}-\x{ffff}0-9]+-?)*[a-z\x{a1}-\x{ffff}0-9]+)*(?:\.(?:[a-z\x{a1}-\x{ffff}]{2,})))(?::\d{2,5})?(?:\/[^\s]*)?#?.*$)"));
    // Lower-casing first lets the a-z classes of the pattern accept capitals too.
    return pattern.match(text.trimmed().toLower()).hasMatch();
}

bool isPort(const QString& text)
{
    // One alternative per range: 1 to 9999, 10000 to 59999, 60000 to 64999 and so on up to 65530
    // to 65535, so 65535 matches and 65536 does not.
    static const QRegularExpression pattern(QStringLiteral(
        "^([1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$"));
    return pattern.match(text).hasMatch();
}

} // namespace zindle
