/*
 * Builds the panel client's single exception type, in which the kind decides the prefix of what().
 * The factories fill in the kind, and message() keeps the text without a prefix.
 */
#include "features/panel/model/panel_exception.h"

namespace zindle {

namespace {

QString fullText(PanelException::Kind kind, const QString& message)
{
    switch (kind) {
    case PanelException::Kind::app:
    case PanelException::Kind::refused:
    case PanelException::Kind::discovery:
        return QStringLiteral("Exception: ") + message;
    case PanelException::Kind::timeout:
        return QStringLiteral("TimeoutException: ") + message;
    case PanelException::Kind::transport:
        return QStringLiteral("ClientException: ") + message;
    case PanelException::Kind::format:
        return QStringLiteral("FormatException: ") + message;
    }
    // Reached only by a value outside the enumeration; the text then stays without a prefix.
    return message;
}

} // namespace

// The base class is initialized first, so what() is built from message before message is moved
// into m_message.
PanelException::PanelException(Kind kind, QString message, int status, QString body)
    : std::runtime_error(fullText(kind, message).toStdString())
    , m_kind(kind)
    , m_message(std::move(message))
    , m_status(status)
    , m_body(std::move(body))
{ }

PanelException PanelException::refused(const QString& method, const QString& url, int status,
                                       const QString& body)
{
    // Joined with + so that a percent sign in the URL or body stays as it is. Status and body are
    // also stored separately, so callers need not parse the text.
    return {Kind::refused,
            method + QStringLiteral(" request to ") + url + QStringLiteral(" failed: ")
                + QString::number(status) + QStringLiteral(", ") + body,
            status, body};
}

PanelException PanelException::timeout(const QString& detail)
{
    return {Kind::timeout, detail};
}

PanelException PanelException::transport(const QString& detail)
{
    return {Kind::transport, detail};
}

PanelException PanelException::format(const QString& detail)
{
    return {Kind::format, detail};
}

} // namespace zindle
