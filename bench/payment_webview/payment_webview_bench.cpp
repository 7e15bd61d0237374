// Runs under a display with the real GL renderer: xvfb-run build-bench/bin/payment_webview_bench [seconds]
// [rounds] Each round: `seconds` idle before the page, the page open on a loopback payment page, `seconds`
// after it closed. Prints the medians of the rounds and whether the goals hold (after close within 10 % of
// before, CPU within 10 % or under 0.5 % of a core, no helper left).
#include "features/panel/views/payment_web/helper_web_view.h"
#include "features/panel/views/payment_web/payment_web_view_page_state.h"
#include "recording_launcher.h"
#include "resident_memory.h"
#include "test_http_server.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace zindle;

namespace {

// Measures what an open payment page costs in memory and CPU, and whether that cost goes away when
// the page closes. Each round takes three samples of equal length: idle, with the page loaded from
// a loopback server, and after the page is destroyed. A sample runs the event loop for its span,
// then reads the resident memory of this process and of its descendants. The medians over the
// rounds decide the exit code, together with a check that no child process remains.
struct Sample
{
    double appMb = 0;
    double treeMb = 0;
    double cpuPercent = 0; // of one core
};

// The children (and theirs) of pid.
QList<qint64> descendants(qint64 pid)
{
    // Walks the process tree breadth first. The starting pid is not in the result. A process that
    // ends during the walk cannot be opened and is passed over as a parent, though its id stays in
    // the list.
    QList<qint64> found;
    QList<qint64> todo{pid};
    while (!todo.isEmpty()) {
        const qint64 parent = todo.takeFirst();
        QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(parent));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& id : children.readAll().split(' '))
            if (!id.trimmed().isEmpty()) {
                // The ids are separated by spaces, so a trailing space leaves an empty piece,
                // which the test above drops.
                found << id.trimmed().toLongLong();
                todo << id.trimmed().toLongLong();
            }
    }
    return found;
}

double cpuSeconds()
{
    // This clock adds up all threads of this process but not its children, so the helper's CPU
    // time is not part of the figure.
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Memory at the end of the span; CPU over it (the event loop runs meanwhile).
Sample measure(int seconds)
{
    const double cpuBefore = cpuSeconds();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;
    Sample s;
    s.appMb = bench::residentMb(QStringLiteral("/proc/self/status"));
    s.treeMb = s.appMb;
    for (qint64 child : descendants(getpid()))
        s.treeMb += bench::residentMb(QStringLiteral("/proc/%1/status").arg(child));
    // 0.3 s of CPU time over a 30 s span gives 1 %. Several busy threads can push it above 100.
    s.cpuPercent = 100.0 * cpu / seconds;
    return s;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values; the default three rounds give
    // the true middle. An empty list gives 0.
    return values.isEmpty() ? 0 : values[values.size() / 2];
}

const QByteArray payPage
    = "<!doctype html><html><body style=\"font-family: sans-serif\"><h2>Loopback payment</h2>"
      "<p>Scan to pay.</p></body></html>";

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    // Text that is no number becomes 0 and is raised to 1, which also keeps measure() from
    // dividing by zero.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    const int rounds = argc > 2 ? std::max(1, atoi(argv[2])) : 3;

    test::TestHttpServer server;
    server.setHandler([](const test::HttpRequestRecord&) { return test::HttpReplySpec::ok(payPage); });
    test::RecordingLauncher launcher;
    UrlLauncher::setInstance(&launcher);

    QQuickView window;
    window.resize(368, 568);
    auto* area = new QQuickItem(window.contentItem());
    // The area begins 56 below the top and is 512 high, so it ends at the window's 568.
    area->setPosition(QPointF(0, 56));
    area->setSize(QSizeF(368, 512));
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);

    QList<Sample> before, open, after;
    bool helperLeft = false;
    for (int round = 0; round < rounds; ++round) {
        before << measure(seconds);
        bool finished = false;
        PaymentWebViewPageState::Inputs inputs;
        inputs.paymentUrl = server.url(QStringLiteral("/pay"));
        auto view = std::make_unique<HelperWebView>();
        // The raw pointer is taken before the page receives the view, and it is used only while
        // the page lives.
        HelperWebView* helper = view.get();
        auto page = std::make_unique<PaymentWebViewPageState>(std::move(inputs), std::move(view));
        // Connected before the page is initialized, so an early change is not missed. Once set,
        // finished stays true.
        QObject::connect(page.get(), &PaymentWebViewPageState::changed,
                         [&] { finished = finished || (!page->loading() && page->errorText().isEmpty()); });
        page->setViewArea(area);
        page->_initializeWebView();
        // The wait ends on success or on an error text, so the second test is needed to tell the
        // two apart.
        if (!QTest::qWaitFor([&] { return finished || !page->errorText().isEmpty(); }, 60000)
            || !page->errorText().isEmpty()) {
            std::fprintf(stderr, "the payment page did not load: %s\n", qPrintable(page->errorText()));
            return 1;
        }
        // The pid has to be read now, because the helper object goes away with the page. After
        // closing, signal 0 only asks whether that process still exists, for up to 10 s.
        const qint64 pid = helper->helperPid();
        open << measure(seconds);
        page->pageGone();
        page.reset();
        (void)QTest::qWaitFor([pid] { return ::kill(pid_t(pid), 0) != 0; }, 10000);
        after << measure(seconds);
        // Looks for any descendant, not just the known pid, and one leftover in any round is
        // remembered.
        helperLeft = helperLeft || !descendants(getpid()).isEmpty();
    }

    const auto column = [](const QList<Sample>& samples, double Sample::*field) {
        QList<double> values;
        for (const Sample& s : samples)
            values << s.*field;
        return median(values);
    };
    std::printf("%-10s %10s %14s %10s\n", "phase", "app MiB", "with children", "CPU %");
    for (const auto& [name, samples] : {std::pair{"before", &before}, {"open", &open}, {"after", &after}})
        std::printf("%-10s %10.1f %14.1f %10.2f\n", name, column(*samples, &Sample::appMb),
                    column(*samples, &Sample::treeMb), column(*samples, &Sample::cpuPercent));
    const double memBefore = column(before, &Sample::appMb), memAfter = column(after, &Sample::appMb);
    const double cpuBefore = column(before, &Sample::cpuPercent),
                 cpuAfter = column(after, &Sample::cpuPercent);
    // A median of 100 MiB before allows up to 110 after. For CPU, 2 % before allows 2.2 %, while
    // 0.2 % allows 0.5 %, because the fixed floor is then the larger.
    const bool memoryOk = memAfter <= memBefore * 1.10;
    const bool cpuOk = cpuAfter <= std::max(cpuBefore * 1.10, 0.5);
    std::printf("after close: memory %s (%.1f of %.1f MiB), CPU %s, helper %s\n", memoryOk ? "ok" : "OVER",
                memAfter, memBefore, cpuOk ? "ok" : "OVER", helperLeft ? "LEFT" : "gone");
    // The launcher is a local object, so it is unregistered before main() destroys it.
    UrlLauncher::setInstance(nullptr);
    return memoryOk && cpuOk && !helperLeft ? 0 : 1;
}
