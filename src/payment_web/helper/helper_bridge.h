#pragma once

#include "payment_web/rules/json_lines.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

class QLocalSocket;

namespace zindle::payment_web {

// The helper's side of the app's socket: decides navigation requests with the shared rules at once, reports
// every event of the page to the app, and carries out what the app asks (load, run a script, block, close).
class HelperBridge : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool blocked READ blocked NOTIFY blockedChanged)
public:
    explicit HelperBridge(QLocalSocket* socket, QObject* parent = nullptr);

    [[nodiscard]] bool blocked() const { return m_blocked; }
    void send(const QJsonObject& message);

    // True lets the navigation load.
    Q_INVOKABLE bool navigationRequested(const QString& url, bool mainFrame);
    // A window.open or a link to a new window: the URL to load in this view instead, or empty.
    Q_INVOKABLE QString newWindowRequested(const QString& url);
    Q_INVOKABLE void loadStarted(const QString& url);
    Q_INVOKABLE void loadSucceeded(const QString& url);
    Q_INVOKABLE void loadFailed(const QString& url, int code, const QString& description);
    // Sets up the script channel in every document, before the page's own scripts run.
    [[nodiscard]] Q_INVOKABLE QString channelScript() const;

signals:
    void blockedChanged();
    void loadRequested(const QString& url);
    void scriptRequested(const QString& script);
    void embedAnswered(bool embedded);
    void closeRequested();

private:
    void onReadable();

    QLocalSocket* m_socket;
    JsonLines m_lines;
    bool m_blocked = false;
};

// The object behind the page's "PaymentSchemeHandler" channel: every text a page posts reaches the app, which
// checks it with the rules.
class PaymentSchemeHandler : public QObject
{
    Q_OBJECT
public:
    explicit PaymentSchemeHandler(HelperBridge* bridge, QObject* parent = nullptr);
    Q_INVOKABLE void postMessage(const QString& text);

private:
    HelperBridge* m_bridge;
};

} // namespace zindle::payment_web
