// Process start to first frame and idle resident memory of Zindle and of a blank Qt Quick window, in one run.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample
{
    double firstFrameMs = 0;
    double rssMb = 0;
};

double residentMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

Sample runOnce(const QString& program)
{
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("ZINDLE_REPORT_FIRST_FRAME", "1");
    if (!env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess p;
    p.setProcessEnvironment(env);
    QElapsedTimer clock;
    clock.start();
    p.start(program, {});
    QByteArray out;
    Sample s;
    while (!out.contains("first frame")) {
        if (!p.waitForReadyRead(20000)) {
            std::fprintf(stderr, "%s showed no first frame\n", qPrintable(program));
            return s;
        }
        out += p.readAllStandardOutput();
    }
    s.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    QThread::sleep(2); // idle
    s.rssMb = residentMb(p.processId());
    p.kill();
    p.waitForFinished();
    return s;
}

Sample median(const QString& program, int runs)
{
    std::vector<double> t, m;
    for (int i = 0; i < runs; ++i) {
        const Sample s = runOnce(program);
        t.push_back(s.firstFrameMs);
        m.push_back(s.rssMb);
    }
    std::sort(t.begin(), t.end());
    std::sort(m.begin(), m.end());
    return {t[t.size() / 2], m[m.size() / 2]};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = 5;
    const Sample blank = median(BLANK_EXECUTABLE, runs);
    const Sample zindle = median(ZINDLE_EXECUTABLE, runs);
    std::printf("blank window: first frame %.1f ms, idle RSS %.1f MiB\n", blank.firstFrameMs, blank.rssMb);
    std::printf("Zindle:       first frame %.1f ms, idle RSS %.1f MiB\n", zindle.firstFrameMs, zindle.rssMb);
    std::printf("ratio: time %.2fx (goal <= 2), memory %.2fx (goal <= 1.5)\n",
                zindle.firstFrameMs / blank.firstFrameMs, zindle.rssMb / blank.rssMb);
    return 0;
}
