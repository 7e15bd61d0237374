#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace zindle::platform {

// The app's lifecycle as the system sees it: requests to end the process (SIGTERM, SIGINT, SIGHUP) and the
// end of the desktop session. One object for the process, on the GUI thread.
class AppLifecycle : public QObject
{
    Q_OBJECT
public:
    static AppLifecycle& instance();

    // Turns SIGTERM, SIGINT and SIGHUP into exitRequested. The handler only writes the signal number to a
    // pipe; the GUI thread reads it through a socket notifier. Later calls do nothing.
    void watchTerminationSignals();
    // The session manager's commit-data request (the user logs out) becomes sessionEnding.
    void watchSession();

    // With nobody listening the app exits at once with status 0: nothing was started that needs undoing.
    void requestExit(const QString& reason);
    void requestSessionEnd();

signals:
    void exitRequested(const QString& reason);
    void sessionEnding();

private:
    AppLifecycle() = default;
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
    bool m_session = false;
};

} // namespace zindle::platform
