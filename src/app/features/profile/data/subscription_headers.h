#pragma once

#include "core/logger/logger.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

namespace zindle {

// Answer headers as the HTTP client gives them: name to the values of its header lines.
using HeaderMap = QMap<QString, QStringList>;

// The logger that the profile download steps write to; shared with the profile repository.
Logger& profileRepositoryLogger();

// The subscription headers of a download answer, and the comment lines of a body that stand in for them.
class SubscriptionHeaders
{
public:
    static constexpr std::array<QStringView, 7> subInfoHeaders{
        u"profile-title",
        u"content-disposition",
        u"subscription-userinfo",
        u"profile-update-interval",
        u"support-url",
        u"profile-web-page-url",
        u"test-url",
    };

    // Every value of the header, whatever the letter case of its name; nothing when it is absent.
    [[nodiscard]] static std::optional<QStringList> values(const HeaderMap& headers, QStringView name);
    // The header's value when it was sent on exactly one line.
    [[nodiscard]] static std::optional<QString> single(const HeaderMap& headers, QStringView name);

    // When the answer carries fewer than four subscription headers, adds the ones that comment lines at the
    // top of the downloaded body give. Throws when the body cannot be read as UTF-8 text.
    [[nodiscard]] static HeaderMap populate(HeaderMap headers, const QString& bodyPath,
                                            Logger& logger = profileRepositoryLogger());

    // The subscription headers that "#key: value" or "//key: value" lines among the first ten give, the
    // first line with a value winning; the text may be one base64 block.
    [[nodiscard]] static HeaderMap parseFromContent(const QString& text);
};

} // namespace zindle
