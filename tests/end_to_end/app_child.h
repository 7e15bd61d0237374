#pragma once

// The app in a child process of the end-to-end program: the same start-up as the `Zindle` program (hidden
// main window, platform services, the termination signals, runMain), driven from inside by a mode, which
// reports on standard output in lines that start with childMark. The parent reads them with AppChild.

#include "host_application.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zindle::test {

// Starts the child's own lines among the app's console log.
inline const QByteArray childMark = "app-child: ";
// The argument that makes the program a child: `<program> --app-child <mode>`.
inline const QString childArgument = QStringLiteral("--app-child");

// The argument that runs the restart road (restart_road_test.cpp) instead of the main road:
// `<program> --restart-road [QTest arguments]`.
inline const QByteArray restartRoadArgument = "--restart-road";
int runRestartRoad(int argc, char** argv);

// The modes:
// - "connect": taps the power button once home shows, prints "connected", and runs until killed.
// - "report": prints the page the start-up ends on ("page home" or "page login"), then quits.
// - "sign-in" and "sign-in-unremembered": signs in on the sign-in page with Remember Me on or off,
//   connects and disconnects, prints "signed in" (or the step that failed) and runs until told to end.
// - "watch": follows every frame from the start until the sign-in decision has ended and a page has stayed
//   for a moment; prints "page home" or "page login" with every page drawn on the way ("frames splash home"),
//   on home also connects and disconnects ("connected and disconnected"), then runs until told to end.
int runChild(host::HostApplication& app, const QString& mode);

// Runs the window notifier's quit (the teardown every way out shares) inside the application's event loop
// and returns the loop's exit status (99 when it does not end within 30 s).
int quitThroughWindowNotifier();

// The core's ports of a run, free when it starts.
struct Ports
{
    quint16 mixed = 0;
    quint16 clashApi = 0;
};
// Writes a preferences file with the ports (the two others free ones too) into this process's home, where
// the app reads it; without systemProxy, with the service mode "proxy" (the desktop's proxy setting stays).
bool writePreferences(const Ports& ports, bool systemProxy = true);

// One run of this program as the app in a child process, with this process's environment. Its lines are read
// with the event loop running (the demo panel may live in this process).
class AppChild
{
public:
    explicit AppChild(const QString& mode);
    ~AppChild();
    AppChild(const AppChild&) = delete;
    AppChild& operator=(const AppChild&) = delete;

    // The child's next own line; "<nothing printed>" when it printed none within timeout or ended.
    QString nextLine(int timeout);
    // The last lines of everything it printed on standard output so far (its console log among them).
    [[nodiscard]] QString outputTail(int lines = 60) const;
    // The lines of its output so far in which the app's QML engine reported a warning or an error.
    QStringList qmlProblems();
    // Ends it with SIGTERM, as the desktop does, and returns its exit status; -1 when it does not end by
    // itself within timeout (it is killed then) or crashes.
    int terminate(int timeout);
    void killHard();
    // The exit status once it ends by itself within timeout; -1 when it does not.
    int exitStatus(int timeout);

private:
    void readLines();

    QProcess m_process;
    QStringList m_lines;
    QStringList m_output;
};

} // namespace zindle::test
