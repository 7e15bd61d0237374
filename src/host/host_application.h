#pragma once

#include <QApplication>
#include <QQuickView>
#include <memory>

namespace zindle::platform {
class SingleInstance;
}

namespace zindle::host {

// The process's application: an error escaping Qt's event dispatch goes to the uncaught-error handler instead
// of ending the process, and closing the last window does not quit.
class HostApplication : public QApplication
{
public:
    HostApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;

    // Creates the hidden main window and registers the platform services in their fixed order.
    QQuickView* createMainWindow();
    // Every later launch brings the window up with focus; its link, in a scheme the app claims, goes on to
    // the app.
    void takeLaterLaunches(platform::SingleInstance& instance);

private:
    std::unique_ptr<QQuickView> m_window;
};

} // namespace zindle::host
