#pragma once

#include <QObject>
#include <QString>
#include <QTcpServer>

namespace zindle::demo {

// A SOCKS5 server on 127.0.0.1 without authentication that relays CONNECT requests (IPv4, IPv6 and domain
// names); other commands and methods are refused with their SOCKS5 reply. Each CONNECT target is reported.
class Socks5Server : public QObject
{
    Q_OBJECT
public:
    explicit Socks5Server(QObject* parent = nullptr);

    // Listens on a free port (0) or the given one; false when it is taken.
    bool listen(quint16 port = 0);
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }

Q_SIGNALS:
    // "host:port" of a CONNECT request, before the server dials it.
    void connectRequested(const QString& target);

private:
    void onNewConnection();

    QTcpServer m_server;
};

} // namespace zindle::demo
