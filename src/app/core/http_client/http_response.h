#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

namespace zindle {

// Answer headers: names compared without regard to case, each name with its list of values in the order
// they arrived. Values are the header bytes read as Latin-1, so every byte survives.
class HttpHeaders
{
public:
    HttpHeaders() = default;
    static HttpHeaders fromRaw(const QList<std::pair<QByteArray, QByteArray>>& pairs);

    void add(const QString& name, const QString& value);
    [[nodiscard]] QStringList values(const QString& name) const;
    // The value when the header came exactly once; nothing when it is absent or repeated.
    [[nodiscard]] std::optional<QString> single(const QString& name) const;
    [[nodiscard]] bool contains(const QString& name) const { return indexOf(name) >= 0; }
    // Names in lower case, each with its values, in order of first appearance.
    [[nodiscard]] const QList<std::pair<QString, QStringList>>& entries() const { return m_entries; }
    [[nodiscard]] bool isEmpty() const { return m_entries.isEmpty(); }

    bool operator==(const HttpHeaders&) const = default;

private:
    [[nodiscard]] qsizetype indexOf(const QString& name) const;
    QList<std::pair<QString, QStringList>> m_entries;
};

struct HttpRedirect
{
    int statusCode = 0;
    QUrl location;
    bool operator==(const HttpRedirect&) const = default;
};

// A successful answer of the proxy-aware client. For downloads the body stays empty: it went to the file.
struct HttpResponse
{
    int statusCode = 0;
    QString statusMessage;
    HttpHeaders headers;
    QList<HttpRedirect> redirects;
    QString body;
};

} // namespace zindle
