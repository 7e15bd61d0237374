/*
 * Checks the ports through which threads of the core hand messages to the application. The fake
 * core receives the messaging table once and then posts to a port by its number: 1 means accepted,
 * 0 means refused. An accepted message is only queued, and the port's handler gets it later on the
 * GUI thread, so the tests post, call deliverPending() and then look at what the handler stored.
 * All ports share one PortRegistry, so a test that expects zero open ports also relies on earlier
 * tests having closed theirs.
 */
#include "fixtures/fake_core/fake_core_control.h"
#include "singbox/service/port_registry.h"
#include "singbox/service/singbox_native_library.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <map>
#include <memory>

using namespace zindle;
using zindle::test::FakeCore;

namespace {

// Runs every queued delivery, including deliveries queued by deliveries.
void deliverPending()
{
    // Each pass delivers what is queued for this thread and does not wait, so a message posted
    // later by another thread needs another call.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::sendPostedEvents();
}

struct Received
{
    QStringList texts;
    bool offGuiThread = false;
};

void record(ReceivePort& port, Received& into)
{
    // The handler keeps a reference to into, so no delivery may run once that object is gone.
    port.listen([&into](const PortMessage& m) {
        into.offGuiThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
        // A message without text leaves a marker, so it still holds its place in the order.
        into.texts << m.text.value_or(QStringLiteral("<bytes>"));
    });
}

} // namespace

class PortRegistryTest : public QObject
{
    Q_OBJECT

private:
    FakeCore m_core;

private slots:
    // Runs once before the first test. The library object lives only for this statement, and later
    // posts do not need it.
    void initTestCase()
    {
        // The core keeps the table it got, as the real one does.
        SingboxNativeLibrary(m_core.handle()).setupOnce(portMessagingApi());
    }

    void messagesFromCoreThreadsReachTheirPortInOrder()
    {
        ReceivePort status(QStringLiteral("service status receiver"));
        ReceivePort stats(QStringLiteral("stats"));
        Received toStatus, toStats;
        record(status, toStatus);
        record(stats, toStats);
        QVERIFY(status.sendPort() != stats.sendPort());

        // Posts to the two ports are mixed, so the separate lists below show both the routing and
        // the order within one port.
        QCOMPARE(m_core.post(status.sendPort(), R"({"status":"Starting"})"), 1);
        QCOMPARE(m_core.post(stats.sendPort(), R"({"uplink":1})"), 1);
        QCOMPARE(m_core.post(status.sendPort(), R"({"status":"Started"})"), 1);
        QCOMPARE(m_core.post(status.sendPort(), "节点 🚀"), 1);
        QVERIFY(toStatus.texts.isEmpty()); // delivered by the event loop, never inside post
        deliverPending();

        QCOMPARE(toStatus.texts,
                 (QStringList{R"({"status":"Starting"})", R"({"status":"Started"})", "节点 🚀"}));
        QCOMPARE(toStats.texts, QStringList{R"({"uplink":1})"});
        QVERIFY(!toStatus.offGuiThread && !toStats.offGuiThread);
    }

    void messagesWaitForTheHandler()
    {
        ReceivePort port(QStringLiteral("groups"));
        QCOMPARE(m_core.post(port.sendPort(), "first"), 1);
        QCOMPARE(m_core.post(port.sendPort(), "second"), 1);
        // A delivery round with no handler in place: the messages must be kept, not dropped.
        deliverPending();
        Received got;
        record(port, got);
        QCOMPARE(m_core.post(port.sendPort(), "third"), 1);
        // Neither listen() nor post() may run the handler itself. "third" must then come after the
        // two messages that were already waiting.
        QVERIFY(got.texts.isEmpty());
        deliverPending();
        QCOMPARE(got.texts, (QStringList{"first", "second", "third"}));
    }

    void closedPortsDropMessages()
    {
        auto port = std::make_unique<ReceivePort>(QStringLiteral("stats"));
        // Kept apart from the port, because the posts below go on after the port is closed and
        // destroyed.
        const qint64 number = port->sendPort();
        Received got;
        record(*port, got);
        // Accepted is not yet delivered: close() comes before the next delivery, so this message
        // never reaches the handler.
        QCOMPARE(m_core.post(number, "accepted, then the port closes"), 1);
        port->close();
        QVERIFY(port->isClosed());
        QCOMPARE(m_core.post(number, "after close"), 0);
        deliverPending();
        QVERIFY(got.texts.isEmpty());

        port.reset();
        QCOMPARE(m_core.post(number, "after destruction"), 0);
        QCOMPARE(m_core.post(987654321, "never opened"), 0);
        // Goes straight through the table, with a closed number and no message, and must be
        // refused as well.
        QCOMPARE(portMessagingApi()->post(number, nullptr), 0);
        deliverPending();

        // A number is never handed out twice, so a late message cannot reach a newer port.
        ReceivePort newer(QStringLiteral("stats"));
        QVERIFY(newer.sendPort() > number);
    }

    void handlerMayDestroyItsPort()
    {
        auto port = std::make_unique<ReceivePort>(QStringLiteral("active groups"));
        QStringList got;
        for (const char* text : {"a", "b", "c"})
            QCOMPARE(m_core.post(port->sendPort(), text), 1);
        deliverPending();
        // Destroying the port from its own handler also drops "b" and "c", which are still
        // waiting. The reset comes last in the lambda, so nothing it captured is used after the
        // port has gone.
        port->listen([&](const PortMessage& m) {
            got << *m.text;
            port.reset();
        });
        deliverPending();
        QCOMPARE(got, QStringList{"a"});
        QCOMPARE(PortRegistry::instance().openPortCount(), std::size_t(0));
    }

    void bytesThatAreNotUtf8ArriveAsBytes()
    {
        ReceivePort port(QStringLiteral("stats"));
        // The handler gets its message by reference, so copies are kept for the checks after
        // delivery.
        std::vector<PortMessage> got;
        port.listen([&](const PortMessage& m) { got.push_back(m); });
        QCOMPARE(m_core.post(port.sendPort(), "caf\xE9"), 1);
        deliverPending();
        QCOMPARE(got.size(), std::size_t(1));
        QVERIFY(!got[0].isText());
        QCOMPARE(got[0].bytes, QByteArray("caf\xE9"));
    }

    // Several core threads post to several ports while the GUI thread closes half of them.
    void postingWhilePortsClose()
    {
        // A port that stays open must get 6 × 400 = 2400 messages.
        constexpr int kPorts = 8, kThreads = 6, kPerPort = 400;
        std::vector<std::unique_ptr<ReceivePort>> ports;
        std::vector<qint64> numbers;
        // Written by the handlers and by the test body, both on the GUI thread, so it needs no
        // lock.
        struct Seen
        {
            std::map<int, int> lastSequence; // per posting thread
            qint64 count = 0;
            bool closed = false;
            bool afterClose = false;
            bool outOfOrder = false;
            bool malformed = false;
        };
        // Sized before the handlers are set, since each holds a reference to its element and
        // growing the vector would break them.
        std::vector<Seen> seen(kPorts);
        for (int p = 0; p < kPorts; ++p) {
            ports.push_back(std::make_unique<ReceivePort>(QStringLiteral("port %1").arg(p)));
            numbers.push_back(ports.back()->sendPort());
            ports.back()->listen([&s = seen[p]](const PortMessage& m) {
                s.afterClose |= s.closed;
                // A message reads "thread:sequence", for example "3:17". value() gives an empty
                // text for a missing part, so the number check fails instead of reading past the
                // list.
                const auto parts = m.text.value_or(QString()).split(u':');
                bool okThread = false, okSeq = false;
                const int thread = parts.value(0).toInt(&okThread), sequence = parts.value(1).toInt(&okSeq);
                if (parts.size() != 2 || !okThread || !okSeq) {
                    s.malformed = true;
                    return;
                }
                // Starting at -1 lets a first sequence of 0 pass. After that each number from the
                // same thread must be higher than the last, while gaps show up only in the counts.
                auto [it, fresh] = s.lastSequence.try_emplace(thread, -1);
                s.outOfOrder |= sequence <= it->second;
                it->second = sequence;
                ++s.count;
            });
        }

        m_core.startPosting(numbers, kThreads, kPerPort);
        // Ports 0, 2, 4 and 6 are closed after at least 200, 600, 1000 and 1400 messages. Each
        // limit must stay below 2400, or the wait would never end.
        for (int p = 0; p < kPorts; p += 2) {
            // Close while the core is still posting: after part of this port's messages came in.
            while (seen[p].count < qint64(p + 1) * 200) {
                deliverPending();
                QThread::yieldCurrentThread();
            }
            // Set before the port closes, so that any later delivery is caught. Ports 0 and 4 are
            // closed, 2 and 6 destroyed.
            seen[p].closed = true;
            if (p % 4 == 0)
                ports[p]->close();
            else
                ports[p].reset();
        }
        const std::vector<qint64> accepted = m_core.finishPosting();
        deliverPending();

        for (int p = 0; p < kPorts; ++p) {
            const Seen& s = seen[p];
            QVERIFY2(!s.afterClose && !s.outOfOrder && !s.malformed, qPrintable(QString::number(p)));
            if (s.closed) {
                // Messages accepted but not yet delivered are dropped at closing, so fewer may
                // have arrived than were accepted.
                QVERIFY(s.count <= accepted[p]);
            } else {
                QCOMPARE(accepted[p], qint64(kThreads) * kPerPort);
                QCOMPARE(s.count, accepted[p]);
            }
        }
        ports.clear();
        QCOMPARE(PortRegistry::instance().openPortCount(), std::size_t(0));
    }
};

// The application object made here is the one whose thread record() takes as the GUI thread.
QTEST_GUILESS_MAIN(PortRegistryTest)
#include "port_registry_test.moc"
