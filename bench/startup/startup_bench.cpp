// Process start to first frame and idle resident memory of a blank Qt Quick window and of Zindle: new (in
// English and with simplified Chinese as the stored language), signed in with the demo subscription active
// (the state a returning user starts in: the demo panel runs for the whole benchmark, and each run gets a
// copy of a home prepared by signing in on the real screens, with its keyring in a private D-Bus session),
// and new with a panel address that never answers. The programs take turns, after one discarded warm-up run
// of each: measured one after the other, the first would pay alone for a cold disk cache and a machine still
// busy with what ran before. Then, signed in afresh, the share of a core the home page takes at rest (not
// connected and connected) and resident memory after 10 and after all rounds of use (startup_soak).
#include "resident_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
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
    // ZINDLE_PANEL_URL, unset when empty.
    QString panelUrl = {};
    // Copied into the run's home; with it, the run has a private D-Bus session whose keyring holds the
    // remembered token.
    QString homeTemplate = {};
    // A line the program prints once the start it is measured for has taken place (checked after the idle
    // time; a missing one is reported, the sample stays).
    QByteArray expectedOutput = {};
};

const QByteArray keyringPassword = "bench";

void copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(to);
    const QDir source(from);
    for (const QFileInfo& entry :
         source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(entry.fileName());
        if (entry.isDir())
            copyTree(entry.filePath(), target);
        else
            QFile::copy(entry.filePath(), target);
    }
}

// The GL driver's caches of compiled shaders (Mesa's and Qt's) live in the user's cache folder, shared by
// every program the user runs: a machine that has drawn a window before has them. Unless the benchmark runs
// cold, each run's fresh home gets them from this folder, filled by the warm-up runs; the app's own cache
// folder stays fresh.
QString driverCacheDir;

bool isDriverCache(const QString& name)
{
    return name == QLatin1String("mesa_shader_cache") || name.startsWith(QLatin1String("qtshadercache-"));
}

void linkDriverCaches(const QString& home)
{
    if (driverCacheDir.isEmpty())
        return;
    const QDir cache(QDir(home).filePath("cache"));
    QDir().mkpath(cache.path());
    for (const QString& name : QDir(driverCacheDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QDir(cache.filePath(name)).removeRecursively();
        QFile::link(QDir(driverCacheDir).filePath(name), cache.filePath(name));
    }
}

// Keeps the driver caches a run made for the runs after it.
void keepDriverCaches(const QString& home)
{
    if (driverCacheDir.isEmpty())
        return;
    const QDir cache(QDir(home).filePath("cache"));
    for (const QFileInfo& entry : cache.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString kept = QDir(driverCacheDir).filePath(entry.fileName());
        if (isDriverCache(entry.fileName()) && !entry.isSymLink() && !QFileInfo::exists(kept))
            QDir().rename(entry.filePath(), kept);
    }
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Free ports for the core (the app's panel requests go through a listener on its mixed port, so another
// Zindle on this machine must not hold it), and the stored language when given; merged into what the home
// holds already.
bool writePreferences(const QString& home, const QString& locale)
{
    QDir().mkpath(QDir(home).filePath("config/Zindle"));
    QFile file(QDir(home).filePath("config/Zindle/preferences.json"));
    QJsonObject preferences;
    if (file.open(QIODevice::ReadOnly))
        preferences = QJsonDocument::fromJson(file.readAll()).object();
    file.close();
    for (const char* key : {"mixed-port", "clash-api-port", "tproxy-port", "local-dns-port"})
        preferences.insert(QLatin1String(key), int(freePort()));
    if (!locale.isEmpty())
        preferences.insert("locale", locale);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(preferences).toJson());
    return true;
}

QProcessEnvironment environmentFor(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", QDir(home).filePath("data"));
    env.insert("XDG_CONFIG_HOME", QDir(home).filePath("config"));
    env.insert("XDG_CACHE_HOME", QDir(home).filePath("cache"));
    env.remove("ZINDLE_PANEL_URL");
    if (!env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// Runs program with arguments in a private D-Bus session with the home's unlocked keyring. The shell prints
// its process id and waits for a line on its input before it becomes the program, so that the session's own
// start-up is not counted.
void startInSession(QProcess& p, const QString& program, const QStringList& arguments)
{
    const QString runtime = p.processEnvironment().value("XDG_RUNTIME_DIR");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    p.start(
        QStringLiteral("dbus-run-session"),
        QStringList{"--", "sh", "-c",
                    "printf %s \"$0\" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                    "echo \"pid $$\"; read go; exec \"$@\"",
                    QString::fromLatin1(keyringPassword), program}
            + arguments);
}

// The process id the session's shell printed; 0 when it printed none.
qint64 waitForSession(QProcess& p)
{
    QByteArray out;
    while (!out.contains('\n')) {
        if (!p.waitForReadyRead(20000))
            return 0;
        out += p.readAllStandardOutput();
    }
    return out.startsWith("pid ") ? out.mid(4).trimmed().toLongLong() : 0;
}

QProcessEnvironment sessionEnvironment(const QString& home)
{
    QProcessEnvironment env = environmentFor(home);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("XDG_RUNTIME_DIR", QDir(home).filePath("run"));
    return env;
}

double residentMb(qint64 pid)
{
    return zindle::bench::residentMb(QStringLiteral("/proc/%1/status").arg(pid));
}

// Nothing when the program shows no first frame.
std::optional<Sample> runOnce(const Program& program)
{
    QTemporaryDir home;
    if (!program.homeTemplate.isEmpty())
        copyTree(program.homeTemplate, home.path());
    if (!writePreferences(home.path(), program.locale))
        return std::nullopt;
    linkDriverCaches(home.path());
    const bool inSession = !program.homeTemplate.isEmpty();
    QProcessEnvironment env = inSession ? sessionEnvironment(home.path()) : environmentFor(home.path());
    env.insert("ZINDLE_REPORT_FIRST_FRAME", "1");
    if (!program.panelUrl.isEmpty())
        env.insert("ZINDLE_PANEL_URL", program.panelUrl);
    QProcess p;
    p.setProcessEnvironment(env);
    qint64 pid = 0;
    if (inSession) {
        startInSession(p, program.path, {});
        pid = waitForSession(p);
        if (pid == 0) {
            std::fprintf(stderr, "%s: the private session did not start\n", program.name);
            p.kill();
            p.waitForFinished();
            return std::nullopt;
        }
    }
    QElapsedTimer clock;
    clock.start();
    if (inSession)
        p.write("go\n");
    else
        p.start(program.path, {});
    QByteArray out;
    std::optional<Sample> s;
    auto end = [&] {
        // The session ends with its program and takes its bus and keyring along.
        if (!(inSession && pid > 0 && ::kill(pid_t(pid), SIGKILL) == 0 && p.waitForFinished(10000))) {
            p.kill();
            p.waitForFinished();
        }
        keepDriverCaches(home.path());
    };
    while (!out.contains("first frame")) {
        if (!p.waitForReadyRead(20000)) {
            std::fprintf(stderr, "%s showed no first frame\n", program.name);
            end();
            return s;
        }
        out += p.readAllStandardOutput();
    }
    s.emplace();
    s->firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    // Idle for 2 s, taking in what it prints meanwhile (QProcess reads the pipe only when asked).
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 2000) {
        p.waitForReadyRead(int(std::max<qint64>(1, 2000 - idle.elapsed())));
        out += p.readAllStandardOutput();
    }
    s->rssMb = residentMb(inSession ? pid : p.processId());
    out += p.readAllStandardOutput();
    if (!program.expectedOutput.isEmpty() && !out.contains(program.expectedOutput))
        std::fprintf(stderr, "%s: \"%s\" not printed: not the state meant to be measured; it printed:\n%s\n",
                     program.name, program.expectedOutput.constData(), out.right(3000).constData());
    end();
    return s;
}

// Starts the demo panel with a known password (and the number of notices it publishes); its address, or
// nothing.
std::optional<QString> startDemoPanel(QProcess& demo, QByteArray* email, int notices = 2)
{
    demo.start(QStringLiteral(DEMO_PANEL_EXECUTABLE),
               {"--password", "bench-demo", "--notices", QString::number(notices)});
    QByteArray out;
    while (!out.contains("Serving until stopped")) {
        if (!demo.waitForReadyRead(10000))
            return std::nullopt;
        out += demo.readAllStandardOutput();
    }
    QString url;
    for (const QByteArray& line : out.split('\n')) {
        if (line.startsWith("Zindle demo panel: "))
            url = QString::fromUtf8(line.mid(19).trimmed());
        if (line.startsWith("E-mail: "))
            *email = line.mid(8).trimmed();
    }
    return url.isEmpty() ? std::nullopt : std::optional(url);
}

// Signs in on the real screens once; the home folder then holds a returning user's state.
bool prepareSignedInHome(const QString& home, const QString& panelUrl, const QByteArray& email)
{
    if (!writePreferences(home, {}))
        return false;
    QProcess p;
    QProcessEnvironment env = sessionEnvironment(home);
    env.insert("ZINDLE_PANEL_URL", panelUrl);
    // Without a window manager a window on a real display never becomes active, which signing in waits for.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startInSession(p, QStringLiteral(SIGN_IN_EXECUTABLE), {QString::fromUtf8(email), "bench-demo"});
    if (waitForSession(p) == 0)
        return false;
    p.write("go\n");
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Drives the app of a returning user in a private session (startup_soak) for the rows of the share of a core
// at rest and of resident memory over rounds of use (rounds 0: the first row at rest alone); prints them.
// False when that failed.
bool runSoak(const QString& panelUrl, const QString& homeTemplate, int rounds)
{
    QTemporaryDir home;
    copyTree(homeTemplate, home.path());
    if (!writePreferences(home.path(), {}))
        return false;
    QProcess p;
    QProcessEnvironment env = sessionEnvironment(home.path());
    env.insert("ZINDLE_PANEL_URL", panelUrl);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    startInSession(p, QStringLiteral(SOAK_EXECUTABLE),
                   {rounds > 0 ? QString::number(rounds) : QStringLiteral("idle")});
    if (waitForSession(p) == 0)
        return false;
    p.write("go\n");
    QByteArray out;
    // The app's own lines, shown when the run fails.
    QByteArrayList log;
    double first = 0;
    double last = 0;
    while (p.state() != QProcess::NotRunning || p.bytesAvailable() > 0) {
        p.waitForReadyRead(1000);
        out += p.readAllStandardOutput();
        qsizetype end = 0;
        while ((end = out.indexOf('\n')) >= 0) {
            const QByteArray line = out.left(end);
            out.remove(0, end + 1);
            if (line.startsWith("idle ")) {
                std::printf("%s (goal <= 0.5)\n", line.constData());
            } else if (line.startsWith("resident after round ")) {
                std::printf("%s\n", line.constData());
                const double mb = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble();
                (first == 0 ? first : last) = mb;
            } else {
                log.append(line);
                if (log.size() > 60)
                    log.removeFirst();
            }
            std::fflush(stdout);
        }
    }
    if (first > 0 && last > 0)
        std::printf("resident memory after %d rounds to after 10: %.2fx (goal <= 1.10)\n", rounds,
                    last / first);
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 && (rounds == 0 || last > 0);
    if (!ok) {
        std::fputs("the app's last lines:\n", stderr);
        for (const QByteArray& line : log)
            std::fprintf(stderr, "%s\n", line.constData());
    }
    return ok;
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

// Usage: startup_bench [runs of each program, default 7; 0 for the idle and memory rows alone]
//                      [rounds of use for the memory rows, default 100] [--cold-driver-cache]
// --cold-driver-cache: every run starts without the GL driver's shader caches, as on a machine that never
// drew a window.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool cold = arguments.removeAll(QStringLiteral("--cold-driver-cache")) > 0;
    const int runs = arguments.size() > 0 ? std::max(0, arguments[0].toInt()) : 7;
    const int rounds = arguments.size() > 1 ? std::max(20, arguments[1].toInt()) : 100;
    QTemporaryDir driverCache;
    if (!cold)
        driverCacheDir = driverCache.path();
    QProcess demo;
    QByteArray email;
    const std::optional<QString> panelUrl = startDemoPanel(demo, &email);
    if (!panelUrl) {
        std::fprintf(stderr, "the demo panel did not start\n");
        return 1;
    }
    QTemporaryDir signedInHome;
    if (!prepareSignedInHome(signedInHome.path(), *panelUrl, email)) {
        std::fprintf(stderr, "signing in to the demo panel failed\n");
        return 1;
    }
    // Accepts connections (the kernel does, into its queue) and never answers.
    QTcpServer silentPanel;
    silentPanel.listen(QHostAddress::LocalHost, 0);
    const QString silentUrl = QStringLiteral("http://127.0.0.1:%1").arg(silentPanel.serverPort());

    Program blank{"blank window", QStringLiteral(BLANK_EXECUTABLE), {}, {}};
    Program zindle{"Zindle", QStringLiteral(ZINDLE_EXECUTABLE), {}, {}};
    Program zindleZh{"Zindle zh-CN", QStringLiteral(ZINDLE_EXECUTABLE), QStringLiteral("zhCn"), {}};
    // The home page's notice banner loads only for a signed-in user.
    Program signedIn{"signed in",   QStringLiteral(ZINDLE_EXECUTABLE), {}, {}, *panelUrl, signedInHome.path(),
                     "NoticeBanner"};
    Program silent{"silent panel", QStringLiteral(ZINDLE_EXECUTABLE), {}, {}, silentUrl};
    const std::initializer_list<Program*> programs{&blank, &zindle, &zindleZh, &signedIn, &silent};

    if (runs > 0) {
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

        std::printf(
            "%d runs of each, taking turns, after one discarded warm-up run of each; GL driver caches %s\n",
            runs, cold ? "cold" : "kept from the warm-up runs");
        std::printf("%-16s %-26s   %s\n", "", "first frame (ms)", "idle RSS (MiB)");
        std::printf("%-16s %8s %8s %8s   %8s %8s %8s\n", "", "median", "min", "max", "median", "min", "max");
        for (const Program* program : programs) {
            const Spread time = spreadOf(program->samples, &Sample::firstFrameMs);
            const Spread memory = spreadOf(program->samples, &Sample::rssMb);
            std::printf("%-16s %8.1f %8.1f %8.1f   %8.1f %8.1f %8.1f\n", program->name, time.median, time.min,
                        time.max, memory.median, memory.min, memory.max);
        }
        const auto median
            = [](const Program& p, double Sample::*field) { return spreadOf(p.samples, field).median; };
        for (const Program* program : {&zindle, &signedIn, &silent})
            std::printf(
                "ratio of medians, %s to blank window: time %.2fx (goal <= 2), memory %.2fx (goal <= 1.5)\n",
                program == &zindle         ? "Zindle"
                    : program == &signedIn ? "Zindle signed in"
                                           : "Zindle, silent panel",
                median(*program, &Sample::firstFrameMs) / median(blank, &Sample::firstFrameMs),
                median(*program, &Sample::rssMb) / median(blank, &Sample::rssMb));
        std::printf("ratio of medians, Zindle zh-CN to Zindle: time %.2fx, memory %.2fx\n",
                    median(zindleZh, &Sample::firstFrameMs) / median(zindle, &Sample::firstFrameMs),
                    median(zindleZh, &Sample::rssMb) / median(zindle, &Sample::rssMb));
    }
    bool soaked = runSoak(*panelUrl, signedInHome.path(), rounds);
    demo.terminate();
    demo.waitForFinished();
    // The same home page with one notice, a still card: nothing on it moves while not connected.
    QProcess stillDemo;
    QTemporaryDir stillHome;
    const std::optional<QString> stillUrl = startDemoPanel(stillDemo, &email, 1);
    soaked = soaked && stillUrl && prepareSignedInHome(stillHome.path(), *stillUrl, email)
        && runSoak(*stillUrl, stillHome.path(), 0);
    if (!soaked)
        std::fprintf(stderr, "the idle and memory rows failed\n");
    stillDemo.terminate();
    stillDemo.waitForFinished();
    return soaked ? 0 : 1;
}
