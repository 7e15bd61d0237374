/*
 * Carries text from whichever thread posts it to a handler on the GUI thread. post copies the text
 * and queues a call on m_context; deliver, run by the event loop, looks the port up again and
 * passes the message to its PortState. The state either calls the handler directly or keeps the
 * message until a queued flush. The mutex guards the registry's map and counter, while the port
 * states are touched on the GUI thread without a lock.
 */
#include "singbox/service/port_registry.h"

#include "utils/utf8_text.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <cstring>

namespace zindle {

// Owned by the ReceivePort; the registry's map holds it weakly, so an entry does not keep a port
// alive.
struct PortRegistry::PortState : std::enable_shared_from_this<PortRegistry::PortState>
{
    QString name;
    qint64 number = 0;
    bool closed = false;
    // True from the queuing of a flush until that flush begins, so at most one is waiting in the
    // event loop.
    bool flushScheduled = false;
    std::function<void(const PortMessage&)> handler;
    std::deque<PortMessage> pending;

    void receive(PortMessage message);
    void flush();
    void scheduleFlush();
};

namespace {

int32_t postToPort(int64_t port, const char* text) noexcept
{
    try {
        return PortRegistry::instance().post(port, text) ? 1 : 0;
    } catch (...) {
        return 0; // nothing may cross back into the core
    }
}

constexpr PortMessagingApi messagingTable{ZINDLE_MESSAGING_VERSION, &postToPort};

// The text is decoded before the bytes are moved away; the other order would decode an empty
// array.
PortMessage toMessage(QByteArray bytes)
{
    PortMessage message;
    message.text = decodeUtf8Strict(bytes);
    message.bytes = std::move(bytes);
    return message;
}

} // namespace

const PortMessagingApi* portMessagingApi()
{
    return &messagingTable;
}

PortRegistry& PortRegistry::instance()
{
    // Never destroyed: the core may post from its threads while the process exits.
    static auto* registry = new PortRegistry;
    return *registry;
}

bool PortRegistry::post(qint64 port, const char* text)
{
    if (!text)
        return false;
    // Copied before returning, so the caller may reuse its buffer at once.
    QByteArray bytes(text, qsizetype(std::strlen(text)));
    std::lock_guard lock(m_mutex);
    // A port in the map also guarantees that m_context exists, because open creates it before
    // adding the first entry.
    if (!m_ports.contains(port))
        return false;
    // Queued under the lock, so the GUI thread sees each port's messages in the order they were accepted.
    QMetaObject::invokeMethod(
        m_context, [port, bytes = std::move(bytes)]() mutable { instance().deliver(port, std::move(bytes)); },
        Qt::QueuedConnection);
    return true;
}

std::size_t PortRegistry::openPortCount() const
{
    std::lock_guard lock(m_mutex);
    return m_ports.size();
}

qint64 PortRegistry::open(const std::shared_ptr<PortState>& state)
{
    Q_ASSERT(QCoreApplication::instance()
             && QThread::currentThread() == QCoreApplication::instance()->thread());
    std::lock_guard lock(m_mutex);
    if (!m_context) {
        m_context = new QObject; // never destroyed, like the registry
        m_context->moveToThread(QCoreApplication::instance()->thread());
    }
    const qint64 number = m_nextNumber++;
    m_ports.emplace(number, state);
    return number;
}

void PortRegistry::close(qint64 number)
{
    std::lock_guard lock(m_mutex);
    m_ports.erase(number);
}

void PortRegistry::deliver(qint64 number, QByteArray bytes)
{
    // The lock ends before receive runs: a handler may close its port, which takes the same
    // non-recursive mutex. The shared pointer keeps the state alive even if the handler destroys
    // the port.
    std::shared_ptr<PortState> state;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_ports.find(number);
        if (it == m_ports.end())
            return; // closed after the message was accepted
        state = it->second.lock();
    }
    if (state)
        state->receive(toMessage(std::move(bytes)));
}

void PortRegistry::PortState::receive(PortMessage message)
{
    if (closed)
        return;
    if (handler && pending.empty()) {
        auto h = handler; // the handler may replace itself or close the port
        h(message);
        return;
    }
    // With A and B waiting and a flush queued, a new C must line up behind them; calling the
    // handler now would put C first.
    pending.push_back(std::move(message));
    if (handler)
        scheduleFlush();
}

void PortRegistry::PortState::scheduleFlush()
{
    if (flushScheduled)
        return;
    flushScheduled = true;
    // Held weakly, so a queued flush does nothing once the port is gone.
    std::weak_ptr<PortState> weak = weak_from_this();
    QMetaObject::invokeMethod(
        PortRegistry::instance().m_context,
        [weak] {
            if (auto state = weak.lock())
                state->flush();
        },
        Qt::QueuedConnection);
}

void PortRegistry::PortState::flush()
{
    // Cleared before the loop, so that a message queued while a handler runs can schedule another
    // flush.
    flushScheduled = false;
    // Checked again for each message, since the handler may have closed the port or removed
    // itself. Messages left over wait for the next listen.
    while (!closed && handler && !pending.empty()) {
        PortMessage message = std::move(pending.front());
        pending.pop_front();
        auto h = handler;
        h(message);
    }
}

ReceivePort::ReceivePort(QString name)
    : m_state(std::make_shared<PortRegistry::PortState>())
{
    m_state->name = std::move(name);
    m_state->number = PortRegistry::instance().open(m_state);
}

ReceivePort::~ReceivePort()
{
    close();
}

qint64 ReceivePort::sendPort() const
{
    return m_state->number;
}

const QString& ReceivePort::name() const
{
    return m_state->name;
}

bool ReceivePort::isClosed() const
{
    return m_state->closed;
}

void ReceivePort::listen(Handler handler)
{
    if (m_state->closed)
        return;
    m_state->handler = std::move(handler);
    if (!m_state->pending.empty())
        m_state->scheduleFlush();
}

void ReceivePort::close()
{
    if (m_state->closed)
        return;
    // Set first, so that a flush already queued or in progress stops; a second close returns
    // above.
    m_state->closed = true;
    m_state->pending.clear();
    m_state->handler = {};
    PortRegistry::instance().close(m_state->number);
}

} // namespace zindle
