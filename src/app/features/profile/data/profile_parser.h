#pragma once

#include "features/profile/data/subscription_headers.h"
#include "features/profile/model/profile_entity.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace zindle {

// A subscription value that cannot be read.
class ProfileParseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Builds a remote profile from a subscription URL and the answer's (completed) headers.
class ProfileParser
{
public:
    static inline const QString defaultName = QStringLiteral("Remote Profile");

    // A new profile (fresh id, inactive, last update now) named after the title header, the file name
    // header, the URL's fragment or its last piece, in that order. A header whose value cannot be read
    // is left out with a warning; throws ProfileParseError only when the URL cannot be parsed.
    [[nodiscard]] static RemoteProfileEntity parse(const QString& url, const HeaderMap& headers,
                                                   Logger& logger = profileRepositoryLogger());

    // The figures of a "subscription-userinfo" value ("upload=1; download=2; total=3; expire=4"); nothing
    // unless upload, download, total and expire are all there. Throws ProfileParseError on a malformed item.
    [[nodiscard]] static std::optional<SubscriptionInfo> parseSubscriptionInfo(const QString& text);

    // The "profile-update-interval" value as whole hours. Throws ProfileParseError when it is not an integer.
    [[nodiscard]] static ProfileOptions parseUpdateInterval(const QString& text);

    // The "profile-title" value as a name: a "base64:" value decoded, any other trimmed.
    // Throws ProfileParseError when a base64 title does not decode to UTF-8 text.
    [[nodiscard]] static QString parseTitle(const QString& text);
};

} // namespace zindle
