/*
 * Runs a small SOCKS5 server on loopback that handles CONNECT without authentication. Each
 * accepted client gets a Session, which gathers bytes in m_buffer and moves m_stage from greeting
 * through request and dialling to relaying, or to closed on failure. Handshake messages are taken
 * from the buffer once they are complete, so they may arrive split or joined. The session is a
 * child of the client socket and the target socket a child of the session, so deleting the client
 * frees all three.
 */
#include "socks5_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QtEndian>
#include <initializer_list>

namespace zindle::demo {

namespace {

constexpr char version = 0x05;
constexpr char noAuthentication = 0x00;
constexpr char noAcceptableMethod = char(0xFF);
// Based on char so that a value passes into replyOf as a single byte.
enum Reply : char {
    succeeded = 0x00,
    generalFailure = 0x01,
    hostUnreachable = 0x04,
    connectionRefused = 0x05,
    commandNotSupported = 0x07,
    addressTypeNotSupported = 0x08,
};

QByteArray bytes(std::initializer_list<char> list)
{
    return QByteArray(list.begin(), qsizetype(list.size()));
}

// A reply to a request; the bound address is not used by clients of a CONNECT, so zeros say so.
QByteArray replyOf(char code)
{
    // Version, code, a reserved zero, address type 1 (IPv4), then four address and two port bytes:
    // ten in all.
    return bytes({version, code, 0x00, 0x01, 0, 0, 0, 0, 0, 0});
}

// One client connection: the greeting, the request, then the relay to the target.
class Session : public QObject
{
public:
    Session(QTcpSocket* client, Socks5Server* server)
        : QObject(client)
        , m_client(client)
        , m_server(server)
    {
        connect(client, &QTcpSocket::readyRead, this, &Session::onClientData);
        connect(client, &QTcpSocket::disconnected, this, &Session::onClientGone);
        // deleteLater waits for the event loop, so onClientGone still finds both sockets alive.
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

private:
    enum class Stage { greeting, request, dialling, relaying, closed };

    void onClientData()
    {
        m_buffer += m_client->readAll();
        // Separate tests, not else branches: one read may bring the greeting, the request and
        // more, and each step can advance the stage for the next. While dialling, bytes just wait
        // in the buffer.
        if (m_stage == Stage::greeting)
            readGreeting();
        if (m_stage == Stage::request)
            readRequest();
        if (m_stage == Stage::relaying && m_target) {
            m_target->write(m_buffer);
            m_buffer.clear();
        }
    }

    void readGreeting()
    {
        if (m_buffer.size() < 2)
            return;
        if (m_buffer[0] != version)
            return fail();
        // The cast matters where char is signed: a count of 200 would turn negative. For the
        // greeting 05 01 00 the count is 1 and three bytes are needed.
        const qsizetype count = quint8(m_buffer[1]);
        if (m_buffer.size() < 2 + count)
            return;
        const bool offered = m_buffer.mid(2, count).contains(noAuthentication);
        m_buffer.remove(0, 2 + count);
        if (!offered) {
            m_client->write(bytes({version, noAcceptableMethod}));
            return fail();
        }
        m_client->write(bytes({version, noAuthentication}));
        m_stage = Stage::request;
    }

    void readRequest()
    {
        // The fifth byte holds the length of a domain name. Waiting for it delays no valid
        // request, as the shortest is longer.
        if (m_buffer.size() < 5)
            return;
        if (m_buffer[0] != version)
            return fail();
        const char command = m_buffer[1];
        const char type = m_buffer[3];
        // An unknown type is refused at once, because the request's length cannot be worked out
        // without it.
        qsizetype addressLength = 0;
        qsizetype offset = 4;
        if (type == 0x01)
            addressLength = 4;
        else if (type == 0x04)
            addressLength = 16;
        else if (type == 0x03) {
            addressLength = quint8(m_buffer[4]);
            offset = 5;
        } else
            return refuse(addressTypeNotSupported);
        // The 2 is the port: an IPv4 request takes 4 + 4 + 2 = 10 bytes, a name of 11 characters 5
        // + 11 + 2 = 18.
        if (m_buffer.size() < offset + addressLength + 2)
            return;
        const QByteArray address = m_buffer.mid(offset, addressLength);
        // Must be read before the remove below shifts the buffer.
        const quint16 port = qFromBigEndian<quint16>(m_buffer.constData() + offset + addressLength);
        m_buffer.remove(0, offset + addressLength + 2);
        if (command != 0x01)
            return refuse(commandNotSupported);

        QString host;
        // QHostAddress wants an IPv4 number in host byte order but IPv6 bytes as they came, hence
        // the swap in one branch only.
        if (type == 0x01)
            host = QHostAddress(qFromBigEndian<quint32>(address.constData())).toString();
        else if (type == 0x04)
            host = QHostAddress(reinterpret_cast<const quint8*>(address.constData())).toString();
        else
            host = QString::fromUtf8(address);
        // Brackets keep the colons of an IPv6 address apart from the port, as in [::1]:443.
        Q_EMIT m_server->connectRequested((type == 0x04 ? u'[' + host + u']' : host) + u':'
                                          + QString::number(port));

        // Set before connectToHost, since onTargetError replies only in this stage.
        m_stage = Stage::dialling;
        m_target = new QTcpSocket(this);
        connect(m_target, &QTcpSocket::connected, this, &Session::onTargetConnected);
        connect(m_target, &QTcpSocket::errorOccurred, this, &Session::onTargetError);
        connect(m_target, &QTcpSocket::readyRead, this, [this] { m_client->write(m_target->readAll()); });
        // Passes on what is still unread before closing, so the end of the target's answer is not
        // lost.
        connect(m_target, &QTcpSocket::disconnected, this, [this] {
            m_client->write(m_target->readAll());
            m_client->disconnectFromHost();
        });
        m_target->connectToHost(host, port);
    }

    void onTargetConnected()
    {
        // The reply has to go out ahead of any relayed data; after it, bytes the client sent early
        // are handed to the target.
        m_client->write(replyOf(succeeded));
        m_stage = Stage::relaying;
        if (!m_buffer.isEmpty()) {
            m_target->write(m_buffer);
            m_buffer.clear();
        }
    }

    void onTargetError(QAbstractSocket::SocketError error)
    {
        // Once relaying, a reply would land in the middle of the relayed data; the disconnected
        // handler closes the client instead.
        if (m_stage != Stage::dialling)
            return;
        if (error == QAbstractSocket::ConnectionRefusedError)
            refuse(connectionRefused);
        else if (error == QAbstractSocket::HostNotFoundError)
            refuse(hostUnreachable);
        else
            refuse(generalFailure);
    }

    void onClientGone()
    {
        // Keeps a late error of the target from being answered to a client that has left.
        m_stage = Stage::closed;
        if (m_target)
            m_target->disconnectFromHost();
    }

    void refuse(Reply reply)
    {
        m_client->write(replyOf(reply));
        fail();
    }

    void fail()
    {
        m_stage = Stage::closed;
        // Sends pending writes before closing, so a refusal written just before still reaches the
        // client.
        m_client->disconnectFromHost();
    }

    QTcpSocket* m_client;
    Socks5Server* m_server;
    QPointer<QTcpSocket> m_target;
    QByteArray m_buffer;
    Stage m_stage = Stage::greeting;
};

} // namespace

Socks5Server::Socks5Server(QObject* parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &Socks5Server::onNewConnection);
}

bool Socks5Server::listen(quint16 port)
{
    return m_server.listen(QHostAddress::LocalHost, port);
}

void Socks5Server::onNewConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* client = m_server.nextPendingConnection())
        new Session(client, this);
}

} // namespace zindle::demo
