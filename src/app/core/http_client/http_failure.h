/*
 * Carries the outcome of a failed request as an exception: a kind to branch on, plus an optional
 * message, answer and cause. The text returned by what() is put together once, in the constructor,
 * from the kind, message and cause; the answer is not part of it.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zindle {

// A failed GET or download of the proxy-aware HTTP client. Thrown as an exception by the client and
// presented to the user by ErrorPresenter.
class HttpFailure : public std::runtime_error
{
public:
    enum class Kind {
        connectionTimeout,
        sendTimeout,
        receiveTimeout,
        badResponse,
        cancelled,
        connectionError,
        other
    };

    // The answer as it was received: header names and values stay raw bytes, and the body is not
    // decoded.
    struct Response
    {
        int statusCode = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QString statusMessage;
        // Where each redirect followed before this answer pointed to, in order.
        QList<QUrl> redirects;
    };

    // The base class is initialised first, so describe() reads message and cause before they are
    // moved into the members.
    HttpFailure(Kind kind, std::optional<QString> message, std::optional<Response> response = std::nullopt,
                std::optional<QString> cause = std::nullopt)
        : std::runtime_error(describe(kind, message, cause).toStdString())
        , m_kind(kind)
        , m_message(std::move(message))
        , m_response(std::move(response))
        , m_cause(std::move(cause))
    { }

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] const std::optional<QString>& message() const { return m_message; }
    // The answer, for bad responses.
    [[nodiscard]] const std::optional<Response>& response() const { return m_response; }
    // The underlying error's text, for kind other.
    [[nodiscard]] const std::optional<QString>& cause() const { return m_cause; }

    // Two names differ from their enumerators: cancelled gives "cancel" and other gives "unknown".
    // The names end up in what(), so changing one changes the error text.
    static QString kindName(Kind kind)
    {
        switch (kind) {
        case Kind::connectionTimeout:
            return QStringLiteral("connectionTimeout");
        case Kind::sendTimeout:
            return QStringLiteral("sendTimeout");
        case Kind::receiveTimeout:
            return QStringLiteral("receiveTimeout");
        case Kind::badResponse:
            return QStringLiteral("badResponse");
        case Kind::cancelled:
            return QStringLiteral("cancel");
        case Kind::connectionError:
            return QStringLiteral("connectionError");
        case Kind::other:
            return QStringLiteral("unknown");
        }
        return {};
    }

private:
    // Static because it runs before the members exist. Kind other with no message and cause "x"
    // gives "HttpFailure [unknown]", then a new line with "Error: x". A message that is present
    // but empty still adds the colon.
    static QString describe(Kind kind, const std::optional<QString>& message,
                            const std::optional<QString>& cause)
    {
        QString text = QStringLiteral("HttpFailure [") + kindName(kind) + u']';
        if (message)
            text += QStringLiteral(": ") + *message;
        if (cause)
            text += QStringLiteral("\nError: ") + *cause;
        return text;
    }

    Kind m_kind;
    std::optional<QString> m_message;
    std::optional<Response> m_response;
    std::optional<QString> m_cause;
};

} // namespace zindle
