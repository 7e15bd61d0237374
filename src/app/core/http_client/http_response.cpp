/*
 * Collects raw header pairs into one entry per name, so a repeated header becomes a list of
 * values. Lookups go through indexOf(), a linear search.
 */
#include "core/http_client/http_response.h"

namespace zindle {

HttpHeaders HttpHeaders::fromRaw(const QList<std::pair<QByteArray, QByteArray>>& pairs)
{
    HttpHeaders headers;
    for (const auto& [name, value] : pairs)
        headers.add(QString::fromLatin1(name), QString::fromLatin1(value));
    return headers;
}

// Adding "Set-Cookie" and then "set-cookie" leaves one entry, "set-cookie", with two values;
// single() then gives nothing for it.
void HttpHeaders::add(const QString& name, const QString& value)
{
    const qsizetype i = indexOf(name);
    if (i >= 0)
        m_entries[i].second.append(value);
    else
        m_entries.append({name.toLower(), QStringList{value}});
}

QStringList HttpHeaders::values(const QString& name) const
{
    const qsizetype i = indexOf(name);
    return i >= 0 ? m_entries[i].second : QStringList{};
}

std::optional<QString> HttpHeaders::single(const QString& name) const
{
    const QStringList v = values(name);
    if (v.size() != 1)
        return std::nullopt;
    return v.first();
}

qsizetype HttpHeaders::indexOf(const QString& name) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

} // namespace zindle
