#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

namespace zindle::platform {

// One running app per user configuration: a second launch hands its link (or nothing) to the running one and
// exits. A message is a 4-byte big-endian length and that many bytes of UTF-8 text, at most
// kMaxInstanceMessage; the running instance answers one byte once it has taken it. Anything else closes the
// connection.
inline constexpr qsizetype kMaxInstanceMessage = 64 * 1024;
inline constexpr std::chrono::milliseconds kInstanceAckLimit{3000};
inline constexpr char kInstanceAck = '\x06';

// The socket: in XDG_RUNTIME_DIR (else the app's config folder), named after the app's config folder so each
// configuration (each HOME) has its own instance.
QString singleInstanceSocketPath();

// The framed message, or none when the text is too long.
std::optional<QByteArray> encodeInstanceMessage(const QString& text);

// Sends text to the instance listening at socketPath and waits for its acknowledgement; true when it took it.
// Blocking: called before the event loop runs.
bool sendInstanceMessage(const QString& socketPath, const QString& text,
                         std::chrono::milliseconds limit = kInstanceAckLimit);

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(QString socketPath = singleInstanceSocketPath(), QObject* parent = nullptr);

    // True when a running instance took message (this process should exit); otherwise this process becomes
    // the instance and listens. Two launches at once end with one listening and the other forwarding.
    bool forwardOrListen(const QString& message);
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }
    [[nodiscard]] QString socketPath() const { return m_path; }

signals:
    // Every message a later launch sent, the empty text when it had no link.
    void messageReceived(const QString& message);

private:
    void onNewConnection();

    QString m_path;
    QLocalServer m_server;
};

} // namespace zindle::platform
