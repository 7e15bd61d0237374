// Process start to first frame and idle resident memory of Zindle (in English and with simplified Chinese as
// the stored language) and of a blank Qt Quick window, in one run. The programs take turns, after one
// discarded warm-up run of each: measured one after the other, the first would pay alone for a cold disk
// cache and a machine still busy with what ran before.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

struct Sample
{
    double firstFrameMs = 0;
    double rssMb = 0;
};

struct Spread
{
    double median = 0;
    double min = 0;
    double max = 0;
};

struct Program
{
    const char* name;
    QString path;
    // The stored language preference, none when empty.
    QString locale;
    std::vector<Sample> samples;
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

// Nothing when the program shows no first frame.
std::optional<Sample> runOnce(const Program& program)
{
    QTemporaryDir home;
    if (!program.locale.isEmpty()) {
        QDir().mkpath(home.filePath("config/Zindle"));
        QFile preferences(home.filePath("config/Zindle/preferences.json"));
        if (!preferences.open(QIODevice::WriteOnly))
            return std::nullopt;
        preferences.write(QStringLiteral("{\"locale\": \"%1\"}").arg(program.locale).toUtf8());
    }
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
    p.start(program.path, {});
    QByteArray out;
    std::optional<Sample> s;
    while (!out.contains("first frame")) {
        if (!p.waitForReadyRead(20000)) {
            std::fprintf(stderr, "%s showed no first frame\n", program.name);
            p.kill();
            p.waitForFinished();
            return s;
        }
        out += p.readAllStandardOutput();
    }
    s.emplace();
    s->firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    QThread::sleep(2); // idle
    s->rssMb = residentMb(p.processId());
    p.kill();
    p.waitForFinished();
    return s;
}

Spread spreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

Spread spreadOf(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> values;
    for (const Sample& s : samples)
        values.push_back(s.*field);
    return spreadOf(std::move(values));
}

} // namespace

// Usage: startup_bench [runs of each program, default 5]
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    Program blank{"blank window", QStringLiteral(BLANK_EXECUTABLE), {}, {}};
    Program zindle{"Zindle", QStringLiteral(ZINDLE_EXECUTABLE), {}, {}};
    Program zindleZh{"Zindle zh-CN", QStringLiteral(ZINDLE_EXECUTABLE), QStringLiteral("zhCn"), {}};
    const std::initializer_list<Program*> programs{&blank, &zindle, &zindleZh};

    for (Program* program : programs)
        if (!runOnce(*program))
            return 1;
    for (int i = 0; i < runs; ++i) {
        for (Program* program : programs) {
            const std::optional<Sample> s = runOnce(*program);
            if (!s)
                return 1;
            program->samples.push_back(*s);
        }
    }

    std::printf("%d runs of each, taking turns, after one discarded warm-up run of each\n", runs);
    std::printf("%-14s %-26s   %s\n", "", "first frame (ms)", "idle RSS (MiB)");
    std::printf("%-14s %8s %8s %8s   %8s %8s %8s\n", "", "median", "min", "max", "median", "min", "max");
    for (const Program* program : programs) {
        const Spread time = spreadOf(program->samples, &Sample::firstFrameMs);
        const Spread memory = spreadOf(program->samples, &Sample::rssMb);
        std::printf("%-14s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f\n", program->name, time.median, time.min,
                    time.max, memory.median, memory.min, memory.max);
    }
    const double timeRatio = spreadOf(zindle.samples, &Sample::firstFrameMs).median
        / spreadOf(blank.samples, &Sample::firstFrameMs).median;
    const double memoryRatio
        = spreadOf(zindle.samples, &Sample::rssMb).median / spreadOf(blank.samples, &Sample::rssMb).median;
    std::printf(
        "ratio of medians, Zindle to blank window: time %.2fx (goal <= 2), memory %.2fx (goal <= 1.5)\n",
        timeRatio, memoryRatio);
    std::printf("ratio of medians, Zindle zh-CN to Zindle: time %.2fx, memory %.2fx\n",
                spreadOf(zindleZh.samples, &Sample::firstFrameMs).median
                    / spreadOf(zindle.samples, &Sample::firstFrameMs).median,
                spreadOf(zindleZh.samples, &Sample::rssMb).median
                    / spreadOf(zindle.samples, &Sample::rssMb).median);
    return 0;
}
