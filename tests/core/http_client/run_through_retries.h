#pragma once

#include "test_run.h"
#include "virtual_time_recorder.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

namespace zindle::test {

// Runs the request to its end, moving virtual time over each retry wait (1 s, 2 s, 3 s) once the client
// waits on it. False when it neither ends nor waits within waitMs of real time.
template <typename T> bool finishThroughRetries(TestRun<T>& run, VirtualTimeRecorder& time, int waitMs)
{
    using namespace std::chrono_literals;
    while (!run.done()) {
        const bool progressed = QTest::qWaitFor(
            [&] { return run.done() || time.hasPending(1s) || time.hasPending(2s) || time.hasPending(3s); },
            waitMs);
        if (!progressed)
            return false;
        for (auto wait : {1s, 2s, 3s})
            if (!run.done() && time.hasPending(wait))
                time.advance(wait);
    }
    return true;
}

// A port where nothing listens (taken from a listener closed again at once).
inline quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace zindle::test
