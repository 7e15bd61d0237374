/*
 * Translates between JSON lines on the app's socket and the signals and calls of the web view.
 * Incoming bytes collect in the line splitter, and each complete object becomes a signal by its
 * "op"; page events go out as objects with an "event" field. Navigation is answered synchronously
 * from the URL and the blocked flag, without waiting for the app. Texts posted by the page take
 * the same way out through the handler object.
 */
#include "helper/helper_bridge.h"

#include "payment_web/rules/payment_links.h"

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>

namespace zindle::payment_web {

Q_LOGGING_CATEGORY(lcHelper, "zindle.payment_web")

HelperBridge::HelperBridge(QLocalSocket* socket, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_lines(maxMessageBytes)
{
    connect(socket, &QLocalSocket::readyRead, this, &HelperBridge::onReadable);
}

void HelperBridge::send(const QJsonObject& message)
{
    const QByteArray line = toLine(message);
    // The size includes the newline. The splitter throws away lines over the limit, so sending one
    // would only fill the socket.
    if (line.size() > maxMessageBytes) {
        qCDebug(lcHelper) << "dropped an over-long report";
        return;
    }
    m_socket->write(line);
}

void HelperBridge::onReadable()
{
    m_lines.append(m_socket->readAll());
    // One readyRead may bring several lines or only part of one, so this drains what is complete
    // and leaves the rest buffered. A missing field reads as an empty string or false.
    while (const std::optional<QJsonObject> message = m_lines.next()) {
        const QString op = message->value(u"op").toString();
        if (op == u"load")
            emit loadRequested(message->value(u"url").toString());
        else if (op == u"run")
            emit scriptRequested(message->value(u"script").toString());
        else if (op == u"block") {
            // Nothing here clears the flag again: once blocked, navigation stays refused for the
            // life of the bridge.
            m_blocked = true;
            emit blockedChanged();
        } else if (op == u"embedded")
            emit embedAnswered(message->value(u"ok").toBool());
        else if (op == u"close")
            emit closeRequested();
        else
            qCDebug(lcHelper) << "unknown request" << op.left(40);
    }
}

bool HelperBridge::navigationRequested(const QString& url, bool mainFrame)
{
    const Navigation decision = decideNavigation(url, m_blocked);
    if (!mainFrame) {
        // A frame inside the page loads web pages; its payment-app links still go to the app.
        if (decision == Navigation::paymentLink)
            send({{QStringLiteral("event"), QStringLiteral("navigation")}, {QStringLiteral("url"), url}});
        return !m_blocked && isWebScheme(url) && !isPaymentScheme(url);
    }
    // Reported whether it loads or not, since the app acts on payment links and success URLs that
    // the view refuses.
    if (!m_blocked)
        send({{QStringLiteral("event"), QStringLiteral("navigation")}, {QStringLiteral("url"), url}});
    return allows(decision);
}

QString HelperBridge::newWindowRequested(const QString& url)
{
    // The load that follows asks again, and reports then.
    const Navigation decision = decideNavigation(url, m_blocked);
    if (allows(decision))
        return url;
    // No load follows a refused URL, so this is its one chance to be reported.
    if (!m_blocked)
        send({{QStringLiteral("event"), QStringLiteral("navigation")}, {QStringLiteral("url"), url}});
    return {};
}

void HelperBridge::loadStarted(const QString& url)
{
    send({{QStringLiteral("event"), QStringLiteral("started")}, {QStringLiteral("url"), url}});
}

void HelperBridge::loadSucceeded(const QString& url)
{
    send({{QStringLiteral("event"), QStringLiteral("finished")}, {QStringLiteral("url"), url}});
}

void HelperBridge::loadFailed(const QString& url, int code, const QString& description)
{
    send({{QStringLiteral("event"), QStringLiteral("error")},
          {QStringLiteral("url"), url},
          {QStringLiteral("code"), code},
          {QStringLiteral("description"), description}});
}

QString HelperBridge::channelScript() const
{
    QFile client(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!client.open(QIODevice::ReadOnly)) {
        qCWarning(lcHelper) << "no web channel client script";
        return {};
    }
    // arg() applies to the last literal alone, so a percent sign in the client script is left
    // untouched. The page-side object is set before the queue is replayed, so links caught before
    // the channel was ready are sent in their order and later ones go straight through.
    return QStringLiteral("(function () {\n") + QString::fromUtf8(client.readAll())
        + QStringLiteral(R"js(
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var handler = channel.objects.%1;
        window.%1 = { postMessage: function (text) { handler.postMessage(String(text)); } };
        var queued = window.__paymentSchemeQueue || [];
        window.__paymentSchemeQueue = [];
        queued.forEach(function (text) { handler.postMessage(text); });
    });
})();
)js")
              .arg(QString::fromUtf8(channelName));
}

// The bridge is not owned and must outlive the handler.
PaymentSchemeHandler::PaymentSchemeHandler(HelperBridge* bridge, QObject* parent)
    : QObject(parent)
    , m_bridge(bridge)
{ }

void PaymentSchemeHandler::postMessage(const QString& text)
{
    m_bridge->send({{QStringLiteral("event"), QStringLiteral("message")}, {QStringLiteral("text"), text}});
}

} // namespace zindle::payment_web
