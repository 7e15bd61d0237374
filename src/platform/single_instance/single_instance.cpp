/*
 * Passes a launch's message to the instance already running, or sets this process up to listen.
 * The sender connects to a local socket, writes one framed message and blocks for the
 * acknowledgement byte. The listener collects bytes through the event loop until the frame is
 * complete, checks it, answers, begins closing the connection and then emits messageReceived. A
 * lock file beside the socket makes launches take turns when they replace the listener.
 */
#include "platform/single_instance/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QtEndian>

namespace zindle::platform {

namespace {

constexpr int kHeaderSize = 4;

QString appConfigFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

// The user's runtime folder when it is usable and private, else the config folder made private.
QString socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        const QFileInfo info(runtime);
        if (info.isDir() && info.isWritable()
            && (info.permissions()
                & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther))
                == 0)
            return runtime;
    }
    const QString config = appConfigFolder();
    QDir().mkpath(config);
    QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return config;
}

} // namespace

QString singleInstanceSocketPath()
{
    // The hash keeps the file name short whatever the folder's length, since local socket paths
    // are limited to about a hundred bytes; cleanPath lets a trailing slash make no difference.
    const QByteArray hash
        = QCryptographicHash::hash(QDir::cleanPath(appConfigFolder()).toUtf8(), QCryptographicHash::Sha256)
              .toHex();
    return socketFolder() + QStringLiteral("/zindle-") + QString::fromLatin1(hash.left(16))
        + QStringLiteral(".sock");
}

std::optional<QByteArray> encodeInstanceMessage(const QString& text)
{
    const QByteArray body = text.toUtf8();
    if (body.size() > kMaxInstanceMessage)
        return std::nullopt;
    // For "hi" the frame is 00 00 00 02 68 69 in hex. The limit above counts UTF-8 bytes, not
    // characters.
    QByteArray framed(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), framed.data());
    return framed + body;
}

bool sendInstanceMessage(const QString& socketPath, const QString& text, std::chrono::milliseconds limit)
{
    const std::optional<QByteArray> framed = encodeInstanceMessage(text);
    if (!framed)
        return false;
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // The limit applies to each wait by itself, so the whole call can take longer than limit.
    if (!socket.waitForConnected(int(limit.count())))
        return false;
    socket.write(*framed);
    if (!socket.waitForBytesWritten(int(limit.count())))
        return false;
    while (socket.bytesAvailable() < 1)
        if (!socket.waitForReadyRead(int(limit.count())))
            return false;
    char ack = 0;
    return socket.read(&ack, 1) == 1 && ack == kInstanceAck;
}

SingleInstance::SingleInstance(QString socketPath, QObject* parent)
    : QObject(parent)
    , m_path(std::move(socketPath))
{
    // Must precede listen(), which creates the socket with these access rights.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

bool SingleInstance::forwardOrListen(const QString& message)
{
    if (sendInstanceMessage(m_path, message))
        return true;
    // One launch at a time decides: the other one finds the listener once the lock is free.
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(int(kInstanceAckLimit.count())))
        return false;
    // Another launch may have started listening between the first try and the lock. If A and B
    // both found nobody, A listens under the lock and B, getting it next, reaches A here.
    if (sendInstanceMessage(m_path, message))
        return true;
    // Nothing answers: a socket file left behind by an instance that died.
    QLocalServer::removeServer(m_path);
    m_server.listen(m_path);
    return false;
}

void SingleInstance::onNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        // The server is the socket's parent, so without this, finished sockets would pile up until
        // the server is destroyed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its message is dropped.
        QTimer::singleShot(kInstanceAckLimit, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (socket->bytesAvailable() < kHeaderSize)
                return;
            char header[kHeaderSize];
            // Peeking leaves the header in place, so when the body is still short the next
            // readyRead starts over from the same bytes.
            socket->peek(header, kHeaderSize);
            const quint32 length = qFromBigEndian<quint32>(header);
            if (length > quint32(kMaxInstanceMessage)) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < kHeaderSize + qint64(length))
                return;
            socket->skip(kHeaderSize);
            const QByteArray body = socket->read(length);
            // Stateless makes a character cut off at the end an error instead of a remainder kept
            // for the next call.
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(body);
            if (decoder.hasError() || socket->bytesAvailable() > 0) {
                socket->abort();
                return;
            }
            // Acknowledged before the signal, so the other launch does not wait for the receivers'
            // work.
            socket->write(&kInstanceAck, 1);
            socket->flush();
            socket->disconnectFromServer();
            emit messageReceived(text);
        });
    }
}

} // namespace zindle::platform
