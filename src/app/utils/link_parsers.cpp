/*
 * Recognises subscription links and share-link content, and builds share links. LinkParser::parse
 * tries an ordinary URL first and then the app install schemes, while protocol handles content
 * that may be Base64 and looks for a display name. QUrl validates links and supplies scheme and
 * host, but queries and embedded URLs are read from the raw text through splitRaw, so that they
 * are decoded once and under this code's own rules. Text that does not fit gives an empty result
 * or is kept as it is.
 */
#include "utils/link_parsers.h"

#include "core/logger/url_for_log.h"
#include "core/utils/validators.h"
#include "features/profile/data/profile_parser.h"
#include "features/profile/data/subscription_headers.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <map>

namespace zindle {

namespace {

// The padding sign is left out on purpose, so a "=" in the middle of the data is refused.
bool isBase64Char(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+'
        || c == u'/' || c == u'-' || c == u'_';
}

} // namespace

std::optional<QString> decodeBase64Utf8(QStringView text)
{
    // Unpadded text is refused: "YWI=" decodes to "ab", but "YWI" has three characters and gives
    // nothing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // Padding may only close the text, with at most two '='.
    qsizetype dataEnd = text.size();
    while (dataEnd > 0 && text[dataEnd - 1] == u'=')
        --dataEnd;
    // "Y===" has a valid length but three padding signs, and one data character cannot make a
    // byte.
    if (text.size() - dataEnd > 2)
        return std::nullopt;

    QByteArray normalised;
    normalised.reserve(text.size());
    for (qsizetype i = 0; i < dataEnd; ++i) {
        const char16_t c = text[i].unicode();
        // Also makes the narrowing to char below lossless, since what passes is ASCII.
        if (!isBase64Char(c))
            return std::nullopt;
        // Both alphabets are accepted; Qt decodes the standard one.
        normalised.append(c == u'-' ? '+' : c == u'_' ? '/' : char(c));
    }
    normalised.append(text.size() - dataEnd, '=');

    // Without the abort option Qt would skip bad characters and return whatever is left.
    const auto decoded = QByteArray::fromBase64Encoding(
        normalised, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok)
        return std::nullopt;
    // The last filter against plain text that looks like Base64: "abcd" decodes to the bytes 69 B7
    // 1D, which are not UTF-8, so it gives nothing.
    return decodeUtf8Strict(decoded.decoded);
}

// The caller cannot tell from the result whether anything was decoded.
QString safeDecodeBase64(const QString& text)
{
    if (auto decoded = decodeBase64Utf8(text))
        return *std::move(decoded);
    return text;
}

namespace {

const QString unknownName = QStringLiteral("Unknown");

// The raw parts of a link as they stand in its text, before any decoding.
struct RawLink
{
    QString scheme; // lower case
    QString path;
    std::optional<QString> query;
    std::optional<QString> fragment;
};

// The scheme of "scheme:..." (lower case); nothing when the text does not start with one.
std::optional<QString> schemeOf(const QString& text)
{
    static const QRegularExpression scheme(QStringLiteral("^([A-Za-z][A-Za-z0-9+.\\-]*):"));
    const auto match = scheme.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toLower();
}

// Cuts from the outside in: scheme, fragment, query, then authority. For "a:b?c#d?e" the fragment
// is "d?e", the query "c" and the path "b".
RawLink splitRaw(const QString& text)
{
    RawLink raw;
    QString rest = text;
    if (auto scheme = schemeOf(text)) {
        raw.scheme = *scheme;
        // Lower-casing keeps the length of an ASCII scheme, so this skips the scheme and its colon
        // exactly.
        rest = text.mid(scheme->size() + 1);
    }
    // The fragment goes first because a "?" after the "#" belongs to it and must not start a
    // query.
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0) {
        raw.fragment = rest.mid(hash + 1);
        rest.truncate(hash);
    }
    if (const qsizetype question = rest.indexOf(u'?'); question >= 0) {
        raw.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    // Drops the authority: "//host/p" leaves "/p", and "//host" leaves an empty path. The search
    // starts at 2 to pass over the two leading slashes.
    if (rest.startsWith(QStringLiteral("//"))) {
        const qsizetype slash = rest.indexOf(u'/', 2);
        rest = slash >= 0 ? rest.mid(slash) : QString();
    }
    raw.path = rest;
    return raw;
}

QString percentDecoded(const QString& text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// A query component as a form decodes it: "+" is a blank, then percent-decoding.
QString queryDecoded(QString text)
{
    // The order matters: "a+b%2Bc" becomes "a b+c". Decoding first would turn the encoded plus
    // into a blank as well.
    return percentDecoded(text.replace(u'+', u' '));
}

// The decoded query parameters; a repeated name keeps its last value.
std::map<QString, QString> queryParameters(const QString& query)
{
    std::map<QString, QString> parameters;
    for (const QString& item : query.split(u'&')) {
        // Splits at the first "=", so a value may contain more of them. "a=1&b&=2&a=3" gives a as
        // "3" and b as empty, and drops the item without a name.
        const qsizetype eq = item.indexOf(u'=');
        if (eq < 0) {
            if (!item.isEmpty())
                parameters[queryDecoded(item)] = QString();
        } else if (eq > 0) {
            parameters[queryDecoded(item.left(eq))] = queryDecoded(item.mid(eq + 1));
        }
    }
    return parameters;
}

// Install links carry the subscription as the parameter "url" and its name as "name".
std::optional<ProfileLink> byQueryRule(const RawLink& raw)
{
    // A missing query is read as an empty one, which has no "url" and so gives no link.
    const auto parameters = queryParameters(raw.query.value_or(QString()));
    const auto url = parameters.find(QStringLiteral("url"));
    if (url == parameters.end())
        return std::nullopt;
    const auto name = parameters.find(QStringLiteral("name"));
    return ProfileLink{name != parameters.end() ? name->second : QString(), url->second};
}

// The views point into string literals, which live as long as the program.
struct ProtocolLabel
{
    QStringView scheme;
    QStringView label;
    // When false, the label is the name even if the line has a "#".
    bool usesFragment;
};

// Schemes are compared whole, so "hy" does not catch "hy2" and the order of the rows does not
// matter.
constexpr ProtocolLabel protocolLabels[] = {
    {u"ss", u"Shadowsocks", true}, {u"ssconf", u"Shadowsocks", true},
    {u"vmess", u"VMess", false},   {u"vless", u"VLESS", true},
    {u"trojan", u"Trojan", true},  {u"tuic", u"TUIC", true},
    {u"hy2", u"Hysteria2", true},  {u"hysteria2", u"Hysteria2", true},
    {u"hy", u"Hysteria", true},    {u"hysteria", u"Hysteria", true},
    {u"ssh", u"SSH", true},        {u"wg", u"WireGuard", true},
    {u"warp", u"Warp", true},
};

// The name a share line gives, or nothing when its scheme is not a known proxy protocol.
std::optional<QString> nameOfShareLine(const QString& line)
{
    const std::optional<QString> scheme = schemeOf(line);
    if (!scheme)
        return std::nullopt;
    for (const ProtocolLabel& known : protocolLabels) {
        if (known.scheme != *scheme)
            continue;
        // Takes the first "#", so one in a chained link stays behind the detour mark.
        // "ss:x#Home%201&&detour=y#z" gives "Home 1".
        const qsizetype hash = line.indexOf(u'#');
        if (!known.usesFragment || hash < 0)
            return known.label.toString();
        // A chained line reads "name&&detour=<next link>"; the next link may carry its own "#".
        QString candidate = line.mid(hash + 1);
        // Cut before decoding, so that an encoded "&&detour" inside a name is not mistaken for the
        // mark.
        if (const qsizetype detour = candidate.indexOf(QStringLiteral("&&detour")); detour >= 0)
            candidate.truncate(detour);
        candidate = percentDecoded(candidate);
        // The store refuses an empty name.
        return candidate.trimmed().isEmpty() ? known.label.toString() : candidate;
    }
    return std::nullopt;
}

} // namespace

QString ProfileLink::toString() const
{
    // Both values go into one arg call, so a "%2" inside the name is not taken for a placeholder.
    return QStringLiteral("ProfileLink(name: %1, url: %2)").arg(name, urlForLog(url));
}

QString ParsedContent::toString() const
{
    // The name is filled in last, because a later arg call would replace a "%1" or "%2" inside it.
    // Of the content only the length is shown.
    return QStringLiteral("ParsedContent(content: %1 characters, name: %2)").arg(content.size()).arg(name);
}

std::optional<ProfileLink> LinkParser::parse(const QString& text)
{
    if (auto link = simple(text))
        return link;
    return deep(text);
}

std::optional<ProfileLink> LinkParser::simple(const QString& text)
{
    if (!isUrl(text))
        return std::nullopt;
    const QString trimmed = text.trimmed();
    QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return std::nullopt;
    // The normal form leaves out the scheme's own port.
    const int defaultPort = url.scheme() == u"https" ? 443 : url.scheme() == u"http" ? 80 : 21;
    // An https URL with port 443 loses the port and one with 8443 keeps it; -1 means no port.
    // Links that differ only in this way get the same text.
    if (url.port() == defaultPort)
        url.setPort(-1);
    // The name is read but not removed, so the returned URL still carries its "name" parameter.
    const auto parameters = queryParameters(splitRaw(trimmed).query.value_or(QString()));
    const auto name = parameters.find(QStringLiteral("name"));
    return ProfileLink{name != parameters.end() ? name->second : QString(), url.toString(QUrl::FullyEncoded)};
}

std::optional<ProfileLink> LinkParser::deep(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QUrl uri(trimmed, QUrl::TolerantMode);
    // The host acts as the command below, so a link without "//" and a host is refused here.
    if (!uri.isValid() || uri.scheme().isEmpty() || uri.host().isEmpty())
        return std::nullopt;
    const QString scheme = uri.scheme().toLower();
    const QString authority = uri.host().toLower();
    const RawLink raw = splitRaw(trimmed);
    // Each foreign scheme is accepted with its one install host; with another host the link is
    // refused, not passed on to a later rule.
    if (scheme == u"clash" || scheme == u"clashmeta")
        return authority == u"install-config" ? byQueryRule(raw) : std::nullopt;
    if (scheme == u"sing-box")
        return authority == u"import-remote-profile" ? byQueryRule(raw) : std::nullopt;
    if (scheme != u"zindle")
        return std::nullopt;
    if (authority == u"install-config" || authority == u"install-sub")
        return byQueryRule(raw);
    if (authority != u"import")
        return std::nullopt;
    // The subscription URL follows the host as the path, unencoded.
    const QString inner = raw.path.mid(1);
    // The leading slash is already dropped, so a link that ends at the host, or right after that
    // slash, leaves nothing to import.
    if (inner.isEmpty())
        return std::nullopt;
    QString url = inner;
    // splitRaw cut at the first "?", which belongs to the inner URL, so the query is put back
    // unchanged.
    if (raw.query)
        url += u'?' + *raw.query;
    return ProfileLink{raw.fragment.value_or(QString()), url};
}

ParsedContent LinkParser::protocol(const QString& text)
{
    const QString decoded = safeDecodeBase64(text);
    std::optional<QString> name;
    // Stops at the first line with a known scheme, so blank lines and comments before it do not
    // matter. Trimming also removes the carriage return of Windows line ends.
    for (const QString& line : decoded.split(u'\n')) {
        name = nameOfShareLine(line.trimmed());
        if (name)
            break;
    }
    const HeaderMap headers = SubscriptionHeaders::parseFromContent(text);
    if (!headers.isEmpty()) {
        try {
            static Logger& log = Logger::get(QStringLiteral("LinkParser"));
            const QString title = ProfileParser::parse(QString(), headers, log).name;
            // A real title from the headers wins over the name found in the links; an empty or
            // default one does not count as a title.
            if (!title.isEmpty() && title != ProfileParser::defaultName)
                name = title;
        } catch (const ProfileParseError&) {
            // Without a URL nothing here throws; a title that cannot be read leaves the links' name.
        }
    }
    return ParsedContent{decoded, name.value_or(unknownName)};
}

QString LinkParser::generateSubShareLink(const QString& url, const QString& name)
{
    // Strict mode refuses a malformed URL instead of repairing it, and the caller gets an empty
    // string.
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.host().isEmpty())
        return QString();
    // Built from parts, so what is not copied is left out: user information is dropped, and the
    // name takes the place of an old fragment.
    QUrl share;
    share.setScheme(parsed.scheme());
    share.setHost(parsed.host());
    // Without an explicit port this passes on -1, which leaves the port unset here too.
    share.setPort(parsed.port());
    // Path and query are read and written in encoded form, so an encoded "/" or "&" does not turn
    // into a separator.
    share.setPath(parsed.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    if (parsed.hasQuery())
        share.setQuery(parsed.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    // Decoded mode takes the name literally: "50%" is written as "50%25" and reads back as "50%".
    share.setFragment(name, QUrl::DecodedMode);
    return share.toString(QUrl::FullyEncoded);
}

} // namespace zindle
