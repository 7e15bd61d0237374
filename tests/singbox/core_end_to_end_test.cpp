/*
 * Takes the native core through one whole run: setup, parsing a profile, setting options,
 * generating the config, starting, switching an outbound and stopping. Most calls run on a worker
 * pool and return a string in which empty means success, while the core reports its progress as
 * messages to numbered ports. The test gathers these messages in inboxes on its own thread and
 * waits for the text it expects. The steps depend on each other and must keep their order.
 */
#include "fixtures/await.h"
#include "fixtures/test_places.h"
#include "singbox/model/core_command.h"
#include "singbox/service/core_reply.h"
#include "singbox/service/core_worker.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/port_registry.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <memory>

using namespace zindle;
using zindle::test::freeLoopbackPort;

namespace {

// A port whose messages the test can wait for, without polling.
class Inbox
{
public:
    // The listener captures this object, so an inbox must stay where it was created. A message
    // without text is stored as "<bytes>", which keeps the indexes in step with the messages.
    explicit Inbox(const QString& name)
        : m_port(name)
    {
        m_port.listen([this](const PortMessage& m) {
            m_texts << m.text.value_or(QStringLiteral("<bytes>"));
            if (m_loop && m_match && m_match(m_texts.last()))
                m_loop->quit();
        });
    }
    [[nodiscard]] qint64 number() const { return m_port.sendPort(); }
    [[nodiscard]] const QStringList& texts() const { return m_texts; }

    // The first message from index `from` on that matches, waiting up to a guard time for it.
    std::optional<QString> waitFor(std::function<bool(const QString&)> match, qsizetype from = 0)
    {
        // Looks at what has already arrived, since a message may come before the test starts to
        // wait for it.
        for (qsizetype i = from; i < m_texts.size(); ++i)
            if (match(m_texts[i]))
                return m_texts[i];
        QEventLoop loop;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        // After 20 seconds the loop ends even without a match, and the search below then returns
        // nothing.
        guard.start(20000);
        // The listener may quit the loop only while it runs. The pointer is cleared afterwards
        // because the loop is local to this call.
        m_loop = &loop;
        m_match = match;
        loop.exec();
        m_loop = nullptr;
        m_match = {};
        for (qsizetype i = from; i < m_texts.size(); ++i)
            if (match(m_texts[i]))
                return m_texts[i];
        return std::nullopt;
    }

private:
    ReceivePort m_port;
    QStringList m_texts;
    QEventLoop* m_loop = nullptr;
    std::function<bool(const QString&)> m_match;
};

std::function<bool(const QString&)> containing(const QString& part)
{
    return [part](const QString& text) { return text.contains(part); };
}

// Turns an exception from the task into an empty result and its message, so that it can be
// reported in the thread that runs the test.
template <typename T> QCoro::Task<std::optional<T>> guarded(QCoro::Task<T> task, QString* error)
{
    try {
        T value = co_await std::move(task);
        co_return value;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

} // namespace

// The binding against the stand-in core, opened by its bare name next to libApp, driven from workers as
// the core service does it.
class CoreEndToEndTest : public QObject
{
    Q_OBJECT

private:
    QThreadPool m_workers;
    QTemporaryDir m_root;

    // The worker's result; an error it raised fails the test here rather than ending the whole program.
    template <typename F> std::invoke_result_t<F> onWorker(F fn)
    {
        QString error;
        auto result = test::await(guarded(runOnWorker(m_workers, std::move(fn)), &error));
        if (!result) {
            // This only records the failure and does not leave the test, so a default value is
            // returned for the caller to go on with.
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return {};
        }
        return std::move(*result);
    }

private slots:
    void setupAndStartFromWorkers()
    {
        qunsetenv("APP_UNDER_TEST");
        QVERIFY(m_root.isValid());
        const QString base = m_root.filePath("base"), work = m_root.filePath("work"),
                      temp = m_root.filePath("temp");
        for (const auto& dir : {base, work, temp})
            QVERIFY(QDir().mkpath(dir));

        Inbox status(QStringLiteral("service status receiver"));
        // Read here and captured by value, so the worker needs only the number and never touches
        // the inbox.
        const qint64 statusPort = status.number();
        const QString setupReply = onWorker([=] {
            // Hands over the messaging functions before setup, which already receives a port to
            // post to.
            FFISingboxService::_box().setupOnce(portMessagingApi());
            return FFISingboxService::_box().setup(base, work, temp, statusPort, false);
        });
        QCOMPARE(setupReply, QString());

        // Characters outside ASCII, one of them outside the basic plane, show whether the text
        // keeps its encoding on the way into the core and back.
        const QString group = QStringLiteral("选择 🚀"), direct = QStringLiteral("直连 ✓");
        const QString profile = m_root.filePath("profile.json"),
                      candidate = m_root.filePath("candidate.json");
        {
            // The file lives in a block of its own, so it is closed and fully written before the
            // core reads it.
            QFile file(candidate);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QString::fromUtf8(
                           "{\"outbounds\":["
                           "{\"type\":\"selector\",\"tag\":\"%1\",\"outbounds\":[\"%2\",\"block\"]},"
                           "{\"type\":\"direct\",\"tag\":\"%2\"},{\"type\":\"block\",\"tag\":\"block\"}]}")
                           .arg(group, direct)
                           .toUtf8());
        }
        // Reads the candidate and leaves the accepted profile at the first path, which did not
        // exist before.
        QCOMPARE(onWorker([=] { return FFISingboxService::_box().parse(profile, candidate, false); }),
                 QString());
        QVERIFY(QFile::exists(profile));

        const QString options
            = QString::fromUtf8("{\"mixed-port\":%1,\"allow-connection-from-lan\":false,"
                                "\"connection-test-url\":\"http://127.0.0.1:1/\",\"log-level\":\"warn\"}")
                  .arg(freeLoopbackPort());
        QCOMPARE(onWorker([=] { return FFISingboxService::_box().changeQuorvixOptions(options); }),
                 QString());

        const auto config = generateConfigResult(
            onWorker([=] { return FFISingboxService::_box().generateConfig(profile); }));
        QVERIFY(config.has_value());
        QVERIFY(config->contains(group));

        const auto started = onWorker([=] { return _startNative(profile, false); });
        QVERIFY2(started.has_value(), qPrintable(started ? QString() : started.error()));
        // Starting returns before this is checked, and the status arrives separately, so a
        // successful reply alone is not enough.
        QVERIFY(status.waitFor(containing(QStringLiteral("\"Started\""))));

        // Non-ASCII tags come back unchanged in the groups the core posts, on the GUI thread.
        Inbox groups(QStringLiteral("groups"));
        QCOMPARE(FFISingboxService::_box().startCommandClient(int(CoreCommand::groups), groups.number()),
                 QString());
        QVERIFY(groups.waitFor(containing(group)));
        // Only messages from here on count, so a group list posted before the selection cannot
        // satisfy the wait below.
        const qsizetype seen = groups.texts().size();
        QCOMPARE(onWorker([=] { return FFISingboxService::_box().selectOutbound(group, "block"); }),
                 QString());
        QVERIFY(groups.waitFor(containing(QStringLiteral("\"selected\":\"block\"")), seen));
        QCOMPARE(FFISingboxService::_box().stopCommandClient(int(CoreCommand::groups)), QString());

        // Marks the place for the same reason: the stop must be reported by a new message, not by
        // an earlier one.
        const qsizetype beforeStop = status.texts().size();
        const auto stopped = onWorker([] { return _stopNative(); });
        QVERIFY2(stopped.has_value(), qPrintable(stopped ? QString() : stopped.error()));
        QVERIFY(status.waitFor(containing(QStringLiteral("\"Stopped\"")), beforeStop));
    }
};

// No window is needed, but the ports and the waiting rely on an event loop, which the core
// application provides.
QTEST_GUILESS_MAIN(CoreEndToEndTest)
#include "core_end_to_end_test.moc"
