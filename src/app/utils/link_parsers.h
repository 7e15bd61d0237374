#pragma once

#include "utils/utf8_text.h"

#include <QString>
#include <QStringView>
#include <optional>

namespace zindle {

// Strict base64 (standard or URL-safe alphabet, padded to a multiple of four, no blanks or line breaks)
// followed by strict UTF-8. Nothing when either step fails.
std::optional<QString> decodeBase64Utf8(QStringView text);

// The text decoded as base64 into UTF-8 text, or the text unchanged when it is not both.
QString safeDecodeBase64(const QString& text);

// A recognised subscription or install link: the URL to download and the name it suggests (empty when the
// link names nothing).
struct ProfileLink
{
    QString name;
    QString url;

    [[nodiscard]] QString toString() const;
    bool operator==(const ProfileLink&) const = default;
};

// Pasted configuration text to store and the name to give it.
struct ParsedContent
{
    QString content;
    QString name;

    [[nodiscard]] QString toString() const;
    bool operator==(const ParsedContent&) const = default;
};

// Pure functions over what the user hands the app to make a profile from.
class LinkParser
{
public:
    // simple, and when that gives nothing, deep.
    [[nodiscard]] static std::optional<ProfileLink> parse(const QString& text);
    // A plain http, https or ftp URL; its "name" query parameter names it.
    [[nodiscard]] static std::optional<ProfileLink> simple(const QString& text);
    // An install link of the schemes "clash", "clashmeta", "sing-box" and "zindle".
    [[nodiscard]] static std::optional<ProfileLink> deep(const QString& text);
    // The content (base64 decoded when it is base64) and its name: a "#profile-title:" line, else the label
    // of the first proxy link, else "Unknown".
    [[nodiscard]] static ParsedContent protocol(const QString& text);
    // The subscription URL without its user information, with the name as its fragment; the empty text when
    // the URL does not parse.
    [[nodiscard]] static QString generateSubShareLink(const QString& url, const QString& name);
};

} // namespace zindle
