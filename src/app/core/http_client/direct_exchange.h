#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace zindle {

// Request headers in the order they are sent; names are matched without regard to case.
using RequestHeaders = QList<std::pair<QString, QString>>;

// What one exchange gave, after any redirects that were followed.
struct DirectAnswer
{
    int status = 0;
    QByteArray contentType;
    QByteArray body;
};

// An exchange that ended without an answer: the deadline passed, or the connection failed.
class DirectExchangeError : public std::runtime_error
{
public:
    enum class Kind { timeout, transport };
    DirectExchangeError(Kind kind, const QString& detail)
        : std::runtime_error(detail.toStdString())
        , m_kind(kind)
    { }
    [[nodiscard]] Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One request straight to a server the app talks to itself (the panel and its analytics endpoints): no
// proxy, no cookies kept or sent, no credentials reused, TLS verified, one client per request. deadline
// bounds the whole exchange, redirects included. Only a GET follows redirects, at most maxRedirects and only
// within the first URL's scheme, host and port; any other redirect is answered as it came. A POST body is
// sent at most once: Qt's HTTP stack sends a request again when its connection closes before any answer, and
// a POST may already have been acted on by then. Throws DirectExchangeError; GUI thread only.
QCoro::Task<DirectAnswer> directExchange(QByteArray method, QUrl url, RequestHeaders headers, QByteArray body,
                                         std::chrono::milliseconds deadline, int maxRedirects = 0);

// Body text by the charset of the Content-Type: a known named charset, else UTF-8 for JSON, else Latin-1.
QString decodeBody(const QByteArray& contentType, const QByteArray& body);

} // namespace zindle
