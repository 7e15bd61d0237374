/*
 * Turns a subscription URL and the headers of its answer into a new remote profile. Parsing is
 * stateless: parse goes through the headers one by one, hands the title, interval and usage values
 * to their own readers, and fills the profile from what they give back. Those readers raise
 * ProfileParseError on a value they cannot accept, and parse catches it per header, so one bad
 * header costs its own field and not the profile. The number helpers tell an unreadable figure,
 * which gives nothing, from a non-finite one, which raises.
 */
#include "features/profile/data/profile_parser.h"

#include "core/async/timer_source.h"
#include "core/database/converters/duration_converter.h"
#include "core/utils/validators.h"
#include "utils/link_parsers.h"

#include <QHash>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <cmath>
#include <limits>

namespace zindle {

namespace {

// An optional sign and decimal digits that fit 64 bits.
std::optional<qint64> parseInteger(QStringView text)
{
    // The pattern settles the form, so an empty text, "0x10" or "1.5" gives nothing here. After it
    // the conversion can fail on size alone: "9223372036854775808" is all digits but one past the
    // 64-bit maximum.
    static const QRegularExpression pattern(QStringLiteral(R"(^[+-]?[0-9]+$)"));
    if (!pattern.match(text.toString()).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 value = (text.startsWith(u'+') ? text.mid(1) : text).toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// A figure: an integer, else a real number cut towards zero (held to the 64-bit range), else nothing.
// A real number without an integer value (NaN, infinity) is an error.
std::optional<qint64> parseFigure(const QString& key, QStringView text)
{
    // An integer too large for 64 bits also gives nothing here and goes on to the real-number
    // branch, which holds it to the range: "9223372036854775808" ends as the 64-bit maximum.
    if (auto integer = parseInteger(text))
        return integer;
    // Accepts "5.", ".5" and "1.5e3", which end as 5, 0 and 1500. The names are case-sensitive, so
    // "nan" or "inf" does not match and counts as unreadable, while "NaN" raises an error below.
    static const QRegularExpression real(
        QStringLiteral(R"(^[+-]?(?:NaN|Infinity|(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?)$)"));
    if (!real.match(text.toString()).hasMatch())
        return std::nullopt;
    double value = 0;
    const QString t = text.toString();
    if (t.endsWith(u"NaN"))
        value = std::numeric_limits<double>::quiet_NaN();
    else if (t.endsWith(u"Infinity"))
        value = t.startsWith(u'-') ? -std::numeric_limits<double>::infinity()
                                   : std::numeric_limits<double>::infinity();
    else
        value = t.toDouble();
    // An exponent too large for a double lands here too: "1e400" matches the pattern, converts to
    // infinity and raises.
    if (!std::isfinite(value))
        throw ProfileParseError(QStringLiteral("subscription figure [%1] is not a finite number: [%2]")
                                    .arg(key, t)
                                    .toStdString());
    const double truncated = std::trunc(value);
    // Converting a double outside the 64-bit range to an integer is undefined in C++, so both ends
    // are caught before the cast. The constant itself rounds up to 2^63 as a double, which is why
    // the comparison includes equality.
    if (truncated >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (truncated <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return qint64(truncated);
}

} // namespace

std::optional<SubscriptionInfo> ProfileParser::parseSubscriptionInfo(const QString& text)
{
    static const QStringList figureKeys{QStringLiteral("upload"), QStringLiteral("download"),
                                        QStringLiteral("total"), QStringLiteral("expire")};
    // The value is optional so that a key that was sent with an unreadable figure stays apart from
    // a key that was not sent at all; the checks below treat the two differently.
    QHash<QString, std::optional<qint64>> figures;
    for (const QStringView item : QStringView(text).split(u';')) {
        // Panels send a trailing ";" or an empty item now and then; there is nothing in them.
        if (item.trimmed().isEmpty())
            continue;
        const auto pieces = item.split(u'=');
        // This comes before the key is looked at, so an item without "=" raises even when its key
        // would have been skipped.
        if (pieces.size() < 2)
            throw ProfileParseError(QStringLiteral("subscription-userinfo item without \"=\": [%1]")
                                        .arg(item.toString())
                                        .toStdString());
        const QString key = pieces[0].trimmed().toString();
        // Keys are compared with their case. An unknown key is dropped before its value is read,
        // so a non-finite number there does no harm.
        if (!figureKeys.contains(key))
            continue;
        // A repeated key overwrites the earlier one, and text after a second "=" is ignored:
        // "total=1=2" gives 1.
        figures.insert(key, parseFigure(key, pieces[1].trimmed()));
    }

    const auto upload = figures.value(QStringLiteral("upload"));
    const auto download = figures.value(QStringLiteral("download"));
    // Upload and download need a readable figure, but for total and expire it is enough that the
    // key was sent. So "upload=1; download=2; total=0; expire=" is accepted with no limit and no
    // expiry, while leaving out "expire" altogether gives nothing.
    if (!upload || !download || !figures.contains(QStringLiteral("total"))
        || !figures.contains(QStringLiteral("expire")))
        return std::nullopt;

    const auto total = figures.value(QStringLiteral("total"));
    const auto expire = figures.value(QStringLiteral("expire"));
    const qint64 totalBytes = total && *total != 0 ? *total : SubscriptionInfo::unlimitedTotal;
    const qint64 expireSeconds = expire && *expire != 0 ? *expire : SubscriptionInfo::noExpirySeconds;
    // The date-time range of the app: 100,000,000 days either side of the epoch.
    constexpr qint64 maxSeconds = 8'640'000'000'000;
    // The limit also keeps the conversion to milliseconds below within 64 bits: 8.64e12 seconds
    // become 8.64e15 milliseconds.
    if (expireSeconds > maxSeconds || expireSeconds < -maxSeconds)
        throw ProfileParseError(
            QStringLiteral("subscription expiry out of range: [%1]").arg(expireSeconds).toStdString());

    return SubscriptionInfo{
        .upload = *upload,
        .download = *download,
        .total = totalBytes,
        .expire = QDateTime::fromMSecsSinceEpoch(expireSeconds * 1000),
        .webPageUrl = std::nullopt,
        .supportUrl = std::nullopt,
    };
}

ProfileOptions ProfileParser::parseUpdateInterval(const QString& text)
{
    // The whole text has to be an integer: " 24 " gives 24 hours, while "1.5" or "24h" raises.
    const auto hours = parseInteger(QStringView(text).trimmed());
    // The interval is kept in microseconds (the database's durations): refuse what would not fit there.
    constexpr qint64 maxHours = std::chrono::duration_cast<std::chrono::hours>(Duration::max()).count();
    if (!hours || *hours > maxHours || *hours < -maxHours)
        throw ProfileParseError(QStringLiteral("profile-update-interval is not a whole number of hours: [%1]")
                                    .arg(text)
                                    .toStdString());
    return ProfileOptions{.updateInterval = std::chrono::hours(*hours)};
}

QString ProfileParser::parseTitle(const QString& text)
{
    static const QString prefix = QStringLiteral("base64:");
    // The prefix has to stand at the very start in lower case; otherwise the text is taken as a
    // plain title. "base64:SGk=" becomes "Hi", and a decoded title is not trimmed.
    if (!text.startsWith(prefix))
        return text.trimmed();
    auto decoded = decodeBase64Utf8(QStringView(text).mid(prefix.size()));
    if (!decoded)
        throw ProfileParseError(
            QStringLiteral("profile-title is not valid base64 UTF-8 text: [%1]").arg(text).toStdString());
    return *std::move(decoded);
}

RemoteProfileEntity ProfileParser::parse(const QString& url, const HeaderMap& headers, Logger& logger)
{
    const auto ignore = [&logger](QStringView header, const std::exception& e) {
        logger.warning(QStringLiteral("ignoring unreadable [%1] header").arg(header),
                       QString::fromUtf8(e.what()));
    };

    // Each later source is tried while the name is still empty, so a title that is missing, empty
    // or unreadable falls through to the next one.
    QString name;
    if (const auto title = SubscriptionHeaders::single(headers, u"profile-title")) {
        try {
            name = parseTitle(*title);
        } catch (const ProfileParseError& e) {
            ignore(u"profile-title", e);
        }
    }
    if (name.isEmpty()) {
        if (const auto disposition = SubscriptionHeaders::single(headers, u"content-disposition")) {
            // Matches the quoted form alone; a "filename*=" parameter is passed over. The name is
            // taken as it stands, so "home.json" keeps its extension here, unlike a name taken
            // from the path.
            static const QRegularExpression fileName(QStringLiteral(R"re(filename="([^"]*)")re"));
            const auto match = fileName.match(*disposition);
            if (match.hasMatch())
                name = match.captured(1);
        }
    }
    // The URL must parse whatever gave the name; blanks around it are dropped by the download as well.
    // The message leaves it out: it carries the account's token.
    if (!url.trimmed().isEmpty() && !QUrl(url.trimmed(), QUrl::TolerantMode).isValid())
        throw ProfileParseError("profile URL cannot be parsed");
    if (name.isEmpty()) {
        // "sub.yaml#Home" gives "Home". The fragment is used as written, without percent-decoding,
        // and an empty one falls through to the path.
        const qsizetype hash = url.indexOf(u'#');
        if (hash >= 0)
            name = url.mid(hash + 1);
    }
    if (name.isEmpty()) {
        // Not tied to the end of the name: the cut starts at the first match and takes all that
        // follows, so "home.json.bak" becomes "home".
        static const QRegularExpression extension(QStringLiteral(R"(\.(json|yaml|yml|txt)[\s\S]*)"));
        static const QRegularExpression queryOrFragment(QStringLiteral("[?#]"));
        // The last piece of the path alone: a query often carries the account's token, which the name
        // would then show on screen and in every log line about the profile.
        const QStringView path = QStringView(url).left(url.indexOf(queryOrFragment));
        // "/sub/home.yaml?x=1" is cut to "/sub/home.yaml", then "home.yaml", and ends as "home".
        // Without "?" or "#" the index is -1 and left keeps the whole URL; a path ending in "/"
        // gives an empty name and so the default one.
        name = path.mid(path.lastIndexOf(u'/') + 1).toString();
        const auto match = extension.match(name);
        if (match.hasMatch())
            name.remove(match.capturedStart(), match.capturedLength());
    }
    if (name.trimmed().isEmpty())
        name = defaultName;

    std::optional<ProfileOptions> options;
    if (const auto interval = SubscriptionHeaders::single(headers, u"profile-update-interval")) {
        try {
            options = parseUpdateInterval(*interval);
        } catch (const ProfileParseError& e) {
            ignore(u"profile-update-interval", e);
        }
    }

    std::optional<QString> testUrl;
    // A value that is not a URL is dropped here without a warning, unlike the headers that have a
    // reader of their own.
    if (const auto test = SubscriptionHeaders::single(headers, u"test-url"); test && isUrl(*test))
        testUrl = *test;

    std::optional<SubscriptionInfo> subInfo;
    if (const auto userInfo = SubscriptionHeaders::single(headers, u"subscription-userinfo")) {
        try {
            subInfo = parseSubscriptionInfo(*userInfo);
        } catch (const ProfileParseError& e) {
            ignore(u"subscription-userinfo", e);
        }
    }
    // Both links are stored inside the subscription info, so without a usable
    // "subscription-userinfo" header they are dropped as well.
    if (subInfo) {
        if (const auto page = SubscriptionHeaders::single(headers, u"profile-web-page-url");
            page && isUrl(*page))
            subInfo->webPageUrl = *page;
        if (const auto support = SubscriptionHeaders::single(headers, u"support-url");
            support && isUrl(*support))
            subInfo->supportUrl = *support;
    }

    // The id and the inactive state are starting values. A caller that has already stored a file
    // under another id has to put that id in place of this one.
    return RemoteProfileEntity{
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .active = false,
        .name = name,
        .url = url,
        .lastUpdate = wallClockNow(),
        .testUrl = testUrl,
        .options = options,
        .subInfo = subInfo,
    };
}

} // namespace zindle
