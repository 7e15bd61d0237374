#pragma once

#include <QString>
#include <stdexcept>

namespace zindle {

// The one failure of the panel client. Its text (what()) is what screens read:
// - app: raised by the app itself, "Exception: " and the message;
// - refused: an answer other than 200, "Exception: GET request to <url> failed: <status>, <body>";
// - timeout, transport, format: the client's and JSON reader's own texts, each containing "Exception";
// - discovery: no panel address could be found, "Exception: " and the message.
class PanelException : public std::runtime_error
{
public:
    enum class Kind { app, refused, timeout, transport, format, discovery };

    PanelException(Kind kind, QString message, int status = 0, QString body = {});

    static PanelException app(const QString& message) { return {Kind::app, message}; }
    static PanelException discovery(const QString& message) { return {Kind::discovery, message}; }
    // method is "GET" or "POST"; url the base URL followed by the path.
    static PanelException refused(const QString& method, const QString& url, int status, const QString& body);
    static PanelException timeout(const QString& detail);
    static PanelException transport(const QString& detail);
    static PanelException format(const QString& detail);

    [[nodiscard]] Kind kind() const { return m_kind; }
    // The message without the "Exception: " prefix of app-raised texts.
    [[nodiscard]] const QString& message() const { return m_message; }
    // The answer's status and body text, for refusals.
    [[nodiscard]] int status() const { return m_status; }
    [[nodiscard]] const QString& body() const { return m_body; }
    [[nodiscard]] QString text() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
    QString m_message;
    int m_status;
    QString m_body;
};

} // namespace zindle
