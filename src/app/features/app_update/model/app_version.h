#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

namespace zindle {

// A version text that cannot be read; what() is the reason.
class VersionFormatError : public std::invalid_argument
{
public:
    using std::invalid_argument::invalid_argument;
};

// A release version: Semantic Versioning 2.0.0 precedence, widened to accept one- and two-number versions,
// extra numbers (ignored) and leading zeros. Numbers are kept as digit texts so that any length compares.
struct AppVersion
{
    QString major;
    QString minor;
    QString patch;
    QStringList preRelease;
    QString build; // kept, never compared

    // Throws VersionFormatError: "Cannot parse empty string into version" or "Not a properly formatted
    // version string".
    static AppVersion parse(const QString& text);

    // Positive when a is greater than b, 0 when of equal precedence.
    static int compare(const AppVersion& a, const AppVersion& b);
};

} // namespace zindle
