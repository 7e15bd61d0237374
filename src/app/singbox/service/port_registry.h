#pragma once

#include "zindle_core_messaging.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class QObject;

namespace zindle {

// The table the core receives through setupOnce: its post function hands a copy of the text to the GUI
// thread, where the port with that number (if still open) receives it.
using PortMessagingApi = ZindleMessagingApi;
[[nodiscard]] const PortMessagingApi* portMessagingApi();

// One message as the core posted it: the bytes, and the text when they are valid UTF-8.
struct PortMessage
{
    QByteArray bytes;
    std::optional<QString> text;

    [[nodiscard]] bool isText() const { return text.has_value(); }
};

class ReceivePort;

// The process's numbered receive ports. Ports are opened and closed on the GUI thread; posting is safe from
// any thread at any time, also for a port that is closed or never existed (the message is dropped).
// Numbers are never reused, so a late message cannot reach a newer port.
class PortRegistry
{
public:
    static PortRegistry& instance();

    // Hands a copy of text to the GUI thread for port. True when the port was open at this moment.
    bool post(qint64 port, const char* text);
    [[nodiscard]] std::size_t openPortCount() const;

private:
    friend class ReceivePort;
    struct PortState;

    PortRegistry() = default;
    qint64 open(const std::shared_ptr<PortState>& state);
    void close(qint64 number);
    void deliver(qint64 number, QByteArray bytes);

    mutable std::mutex m_mutex;
    std::unordered_map<qint64, std::weak_ptr<PortState>> m_ports;
    qint64 m_nextNumber = 1;
    QObject* m_context = nullptr; // lives on the GUI thread; delivery calls are queued to it
};

// A numbered port the core posts text messages to. Open on the GUI thread; closed by close() or when
// destroyed. Like a single-listener stream: messages that arrive before a handler is set wait for it, and
// each message reaches the handler on the GUI thread in the order the port received it. Nothing arrives
// after close().
class ReceivePort
{
public:
    using Handler = std::function<void(const PortMessage&)>;

    explicit ReceivePort(QString name);
    ~ReceivePort();
    ReceivePort(const ReceivePort&) = delete;
    ReceivePort& operator=(const ReceivePort&) = delete;

    // The number to hand the core.
    [[nodiscard]] qint64 sendPort() const;
    [[nodiscard]] const QString& name() const;
    [[nodiscard]] bool isClosed() const;

    // Sets the one handler; messages that waited for it follow from the event loop, before any later one.
    // The handler may close or destroy this port.
    void listen(Handler handler);
    void close();

private:
    std::shared_ptr<PortRegistry::PortState> m_state;
};

} // namespace zindle
