#pragma once

#include "test_run.h"
#include "virtual_time_recorder.h"

#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zindle::test {

// Waits until ended() holds, moving virtual time over each retry wait (1 s, 2 s, 3 s) of the panel and HTTP
// clients once one is pending. False when ended() neither holds nor a wait comes within waitMs of real time.
template <typename Ended> bool untilThroughRetries(Ended ended, VirtualTimeRecorder& time, int waitMs)
{
    using namespace std::chrono_literals;
    while (!ended()) {
        const bool progressed = QTest::qWaitFor(
            [&] { return ended() || time.hasPending(1s) || time.hasPending(2s) || time.hasPending(3s); },
            waitMs);
        if (!progressed)
            return false;
        for (auto wait : {1s, 2s, 3s})
            if (!ended() && time.hasPending(wait))
                time.advance(wait);
    }
    return true;
}

// Runs the request to its end, moving virtual time over each retry wait once the client waits on it.
template <typename T> bool finishThroughRetries(TestRun<T>& run, VirtualTimeRecorder& time, int waitMs)
{
    return untilThroughRetries([&run] { return run.done(); }, time, waitMs);
}

// A port where nothing listens, for the rest of the process: a socket stays bound to it without listening, so
// connections are refused and no other test running alongside can take the port over.
inline quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return 0;
    }
    // Kept open on purpose until the process ends.
    return ntohs(address.sin_port);
}

} // namespace zindle::test
