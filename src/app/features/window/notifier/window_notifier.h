#pragma once

#include "core/async/async_value.h"
#include "core/async/one_shot.h"
#include "core/logger/layer_loggers.h"
#include "core/providers/provider_container.h"
#include "platform/window/window_control.h"

#include <QCoroTask>
#include <QSize>
#include <chrono>
#include <optional>

namespace zindle {

// The window-control service the notifier drives: the host's main window, or a fake in tests.
extern const Provider<platform::WindowControl*> windowControlProvider;

// The main window's sizes and the ways it is shown, hidden and ended. Its state is ready (true) once the
// sizes are set, or the error of that set-up. Lives for the whole process.
//
// Every way out of the app (tray Quit, the closing dialog's Exit, the stored "exit", the quit action, a
// termination signal, the end of the session) shares one teardown, run at most once: the first caller
// starts it, later ones wait for the same run.
class WindowNotifier
    : public Notifier<AsyncValue<bool>>
    , public AppLogger
{
public:
    using ResultType = bool;

    static constexpr QSize minimumSize{368, 568};
    static constexpr QSize initialSize{868, 668};
    static constexpr std::chrono::milliseconds abortLimit{15000};
    static constexpr std::chrono::milliseconds clearLimit{5000};

    AsyncValue<bool> build(Ref& ref) override;

    // Shows the window, with focus when asked, and puts it back in the task bar.
    QCoro::Task<> open(bool focus = true);
    // Hides the window and takes it out of the task bar; the app and its connection go on. Without a tray
    // host it minimises the window instead.
    QCoro::Task<> close();
    // Runs the teardown, then removes the tray icon and destroys the window, which ends the app with status
    // 0.
    QCoro::Task<> quit();
    // Aborts the connection (at most 15 s), then clears the system proxy on the mixed port (at most 5 s).
    // Never fails; runs once per notifier, later calls wait for that run.
    QCoro::Task<> teardown();
    [[nodiscard]] bool teardownStarted() const { return m_teardown.has_value(); }

private:
    static QCoro::Task<> runTeardown(WindowNotifier* self, LifetimeToken alive, OneShot<> done);
    [[nodiscard]] platform::WindowControl& control() const;

    platform::WindowControl* m_control = nullptr;
    std::optional<OneShot<>> m_teardown;
    bool m_destroyed = false;
};

extern const NotifierProvider<WindowNotifier> windowNotifierProvider;

} // namespace zindle
