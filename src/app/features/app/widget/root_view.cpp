#include "features/app/widget/root_view.h"

#include "core/async/task_helpers.h"
#include "core/preferences/general_preferences.h"
#include "core/providers/provider_scope.h"
#include "core/widget/accessible_controls.h"
#include "features/window/notifier/window_notifier.h"
#include "platform/registry/platform_registry.h"
#include "platform/window/window_control.h"

#include <QQmlEngine>
#include <QQuickView>
#include <QTimer>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace zindle {

namespace {

// Runs once, on the first frame the view shows.
void onFirstFrame(QQuickView* view, std::function<void()> run)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection
        = QObject::connect(view, &QQuickWindow::frameSwapped, view, [connection, run = std::move(run)] {
              QObject::disconnect(*connection);
              run();
          });
}

std::function<void(const FrameworkErrorDetails&)> g_engineErrorHandler;
bool g_mounted = false;
// The window was asked to show before the mount: with or without focus.
std::optional<bool> g_showAtMount;

platform::WindowControl* windowControl()
{
    return platform::PlatformRegistry::instance().find<platform::WindowControl>();
}
} // namespace

void RootView::showWindow(bool focus)
{
    if (!g_mounted) {
        g_showAtMount = focus;
        return;
    }
    if (auto* control = windowControl(); control && control->window())
        control->show(focus);
}

bool RootView::isMounted()
{
    return g_mounted;
}

void RootView::resetForTest()
{
    g_mounted = false;
    g_showAtMount.reset();
}

void RootView::setEngineErrorHandler(std::function<void(const FrameworkErrorDetails&)> handler)
{
    g_engineErrorHandler = std::move(handler);
}

void RootView::prepareEngine(QQmlEngine& engine)
{
    installAccessibleControls();
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setOutputWarningsToStandardError(!g_engineErrorHandler);
    QObject::connect(&engine, &QQmlEngine::warnings, &engine, [](const QList<QQmlError>& errors) {
        if (!g_engineErrorHandler)
            return;
        for (const QQmlError& e : errors)
            g_engineErrorHandler(
                FrameworkErrorDetails{.exceptionText = e.toString(), .stackTrace = std::nullopt});
    });
}

void RootView::mount(ProviderContainer& container)
{
    auto* control = windowControl();
    if (!control || !control->window())
        throw std::runtime_error("no main window to mount the root view in");
    QQuickView* view = control->window();
    ProviderScope::setContainer(&container);
    prepareEngine(*view->engine());
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(source);
    if (view->status() != QQuickView::Ready) {
        QStringList texts;
        for (const QQmlError& e : view->errors())
            texts << e.toString();
        throw std::runtime_error(("the root view did not load: " + texts.join(u'\n')).toStdString());
    }
#if defined(__GLIBC__)
    // Loading the page and compiling its shaders leave freed memory scattered over the heaps of the threads
    // that did it, which glibc keeps mapped; handed back once the first frame is up, it no longer counts
    // against the app at rest.
    onFirstFrame(view, [view] { QTimer::singleShot(1000, view, [] { malloc_trim(0); }); });
#endif
    if (qEnvironmentVariableIsSet("ZINDLE_REPORT_FIRST_FRAME")) {
        // For the start-up benchmark: one line on the first frame drawn.
        onFirstFrame(view, [] {
            std::puts("first frame");
            std::fflush(stdout);
        });
    }
    g_mounted = true;
    if (g_showAtMount)
        control->show(*std::exchange(g_showAtMount, std::nullopt));
}

} // namespace zindle
