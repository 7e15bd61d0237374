/*
 * Finds subscription headers in a download answer whatever their letter case, and fills gaps from
 * comment lines in the downloaded body. populate counts the known headers first; below four it
 * reads the body file, passes the text to parseFromContent and adds the names still absent, so a
 * header of the answer wins over the body. Nothing is kept between calls except the logger
 * reference.
 */
#include "features/profile/data/subscription_headers.h"

#include "utils/link_parsers.h"

#include <QFile>
#include <stdexcept>

namespace zindle {

namespace {

// Exact comparison: the caller must pass the name in lower case, as parseFromContent does.
bool isSubInfoHeader(QStringView name)
{
    for (QStringView h : SubscriptionHeaders::subInfoHeaders) {
        if (h == name)
            return true;
    }
    return false;
}

// Walks all the keys because a QMap lookup is case-sensitive and would miss "Profile-Title".
bool containsHeader(const HeaderMap& headers, QStringView name)
{
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

Logger& profileRepositoryLogger()
{
    static Logger& logger = Logger::get(QStringLiteral("ProfileRepositoryImpl"));
    return logger;
}

std::optional<QStringList> SubscriptionHeaders::values(const HeaderMap& headers, QStringView name)
{
    std::optional<QStringList> found;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // Created at the first match, so an absent header stays distinct from one with an empty
        // list.
        if (!found)
            found.emplace();
        found->append(it.value());
    }
    return found;
}

std::optional<QString> SubscriptionHeaders::single(const HeaderMap& headers, QStringView name)
{
    const auto all = values(headers, name);
    if (!all || all->size() != 1)
        return std::nullopt;
    return all->first();
}

HeaderMap SubscriptionHeaders::populate(HeaderMap headers, const QString& bodyPath, Logger& logger)
{
    int count = 0;
    for (QStringView name : subInfoHeaders) {
        if (containsHeader(headers, name))
            ++count;
    }
    // From four headers on the body is not opened, so an unreadable file raises nothing here.
    if (count >= 4)
        return headers;

    logger.debug([count] {
        return QStringLiteral("only [%1] headers found, checking file content for possible information")
            .arg(count);
    });
    QFile file(bodyPath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(("cannot read downloaded file: " + file.errorString()).toStdString());
    const QByteArray bytes = file.readAll();
    // readAll reports no failure itself; without this check a partly read body would pass as
    // complete.
    if (file.error() != QFileDevice::NoError)
        throw std::runtime_error(("cannot read downloaded file: " + file.errorString()).toStdString());
    const auto text = decodeUtf8Strict(bytes);
    if (!text)
        throw std::runtime_error("downloaded file is not valid UTF-8 text");

    const HeaderMap fromContent = parseFromContent(*text);
    for (auto it = fromContent.cbegin(); it != fromContent.cend(); ++it) {
        if (!containsHeader(headers, it.key()))
            headers.insert(it.key(), it.value());
    }
    return headers;
}

HeaderMap SubscriptionHeaders::parseFromContent(const QString& text)
{
    const QString decoded = safeDecodeBase64(text);
    HeaderMap result;
    qsizetype start = 0;
    for (int lineNo = 0; lineNo < 10 && start <= decoded.size(); ++lineNo) {
        qsizetype end = decoded.indexOf(u'\n', start);
        if (end < 0)
            end = decoded.size();
        const QStringView line = QStringView(decoded).mid(start, end - start);
        // Steps past the line break; after the last line start exceeds the size and ends the loop.
        start = end + 1;

        if (!line.startsWith(u'#') && !line.startsWith(u"//"))
            continue;
        // The first colon splits the line, so "#profile-title: a:b" keeps the value "a:b".
        const qsizetype colon = line.indexOf(u':');
        if (colon < 0)
            continue;
        QStringView keyPart = line.left(colon);
        // The marker goes: a "#" at the start, otherwise the first "//".
        QString keyText = keyPart.toString();
        if (keyText.startsWith(u'#'))
            keyText.remove(0, 1);
        else
            keyText.remove(keyText.indexOf(u"//"), 2);
        const QString key = keyText.trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed().toString();
        if (result.contains(key))
            continue;
        // An empty value is not stored, so a later line with the same key can still supply one.
        if (isSubInfoHeader(key) && !value.isEmpty())
            result.insert(key, QStringList{value});
    }
    return result;
}

} // namespace zindle
