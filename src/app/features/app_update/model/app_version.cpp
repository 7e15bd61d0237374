/*
 * Reads version texts and ranks them. parse() matches the whole text against one pattern, then
 * checks the numbers and pre-release identifiers piece by piece, since the pattern alone lets
 * empty pieces through. compare() goes from major to patch and turns to the pre-release lists only
 * when all three are equal. Any text that fails a check ends in a VersionFormatError.
 */
#include "features/app_update/model/app_version.h"

#include <QRegularExpression>

namespace zindle {

namespace {

bool isDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool isIdentifier(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'))
            return false;
    return true;
}

// Numeric comparison of two digit texts of any length.
int compareNumbers(QString a, QString b)
{
    // Leading zeros go first, but the last digit stays, so "007" becomes "7" and "000" becomes
    // "0". After that the longer text is the larger number: "10" beats "9" by length, without any
    // conversion that could overflow.
    while (a.size() > 1 && a.front() == u'0')
        a.remove(0, 1);
    while (b.size() > 1 && b.front() == u'0')
        b.remove(0, 1);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

[[noreturn]] void malformed()
{
    throw VersionFormatError("Not a properly formatted version string");
}

} // namespace

AppVersion AppVersion::parse(const QString& text)
{
    if (text.trimmed().isEmpty())
        throw VersionFormatError("Cannot parse empty string into version");
    static const QRegularExpression pattern(
        QStringLiteral(R"(^([0-9.]+)(-([0-9A-Za-z\-.]+))?(\+([0-9A-Za-z\-.]+))?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        malformed();

    // "1..2" passes the pattern but splits into an empty piece, which isDigits rejects.
    const QStringList numbers = match.captured(1).split(u'.');
    for (const QString& piece : numbers)
        if (!isDigits(piece))
            malformed();
    AppVersion version;
    // Missing numbers count as zero, so "1.2" reads as 1.2.0. A fourth number must still be
    // digits, but is dropped.
    version.major = numbers.value(0);
    version.minor = numbers.size() > 1 ? numbers[1] : QStringLiteral("0");
    version.patch = numbers.size() > 2 ? numbers[2] : QStringLiteral("0");

    if (match.hasCaptured(3)) {
        version.preRelease = match.captured(3).split(u'.');
        for (const QString& identifier : std::as_const(version.preRelease))
            if (!isIdentifier(identifier))
                malformed();
    }
    version.build = match.captured(5);
    return version;
}

int AppVersion::compare(const AppVersion& a, const AppVersion& b)
{
    for (auto field : {&AppVersion::major, &AppVersion::minor, &AppVersion::patch})
        if (const int c = compareNumbers(a.*field, b.*field); c != 0)
            return c;
    // A version without a pre-release part ranks above one with it: 1.0.0 is greater than
    // 1.0.0-beta.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
        if (a.preRelease.isEmpty() == b.preRelease.isEmpty())
            return 0;
        return a.preRelease.isEmpty() ? 1 : -1;
    }
    const qsizetype shared = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < shared; ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        if (x == y)
            continue;
        const bool xNumber = isDigits(x);
        const bool yNumber = isDigits(y);
        if (xNumber && yNumber)
            return compareNumbers(x, y);
        // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-beta.
        if (xNumber != yNumber)
            return xNumber ? -1 : 1;
        return x.compare(y) < 0 ? -1 : 1;
    }
    if (a.preRelease.size() == b.preRelease.size())
        return 0;
    // All shared identifiers were equal, so the longer list wins: beta.1 is greater than beta.
    return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

} // namespace zindle
