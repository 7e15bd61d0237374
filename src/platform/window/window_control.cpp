/*
 * Drives the main window: showing, sizing, focus and closing, with close and focus events passed
 * on to listeners. An event filter created by initialise swallows close events while prevent-close
 * is on, and serves as the context object for the focus and size connections, so deleting it ends
 * those too. A show before the root view has loaded is remembered and replayed on load, unless
 * hide or minimize cancels it first.
 */
#include "platform/window/window_control.h"

#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <stdexcept>

namespace zindle::platform {

class WindowControl::CloseFilter : public QObject
{
public:
    explicit CloseFilter(WindowControl& control)
        : m_control(control)
    { }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Close || !m_active)
            return false;
        // Ignoring the event tells Qt not to close the window; returning true keeps it from the
        // window's own handling.
        event->ignore();
        m_control.notifyClose();
        return true;
    }
    bool m_active = false;

private:
    WindowControl& m_control;
};

WindowControl::WindowControl(QQuickView* window)
    : m_window(window)
{ }

WindowControl::~WindowControl()
{
    delete m_filter;
}

void WindowControl::initialise()
{
    if (!m_window)
        throw std::runtime_error("the main window is gone");
    if (!m_filter) {
        m_filter = new CloseFilter(*this);
        m_window->installEventFilter(m_filter);
        m_focus = QObject::connect(m_window, &QWindow::activeChanged, m_filter, [this] {
            // activeChanged also fires when focus is lost, so only the active state is reported.
            if (m_window && m_window->isActive())
                notifyFocus();
        });
        // Window managers honour the minimum size on their own; a platform without one (offscreen) is held
        // to it here.
        const auto holdMinimum = [this] {
            if (!m_window)
                return;
            // With a minimum of 800x600, a window of 700x900 becomes 800x900. The resize triggers
            // this again, but then the sizes are equal and it stops.
            const QSize size = m_window->size().expandedTo(m_window->minimumSize());
            if (size != m_window->size())
                m_window->resize(size);
        };
        QObject::connect(m_window, &QWindow::widthChanged, m_filter, holdMinimum);
        QObject::connect(m_window, &QWindow::heightChanged, m_filter, holdMinimum);
    }
}

void WindowControl::setMinimumSize(QSize size, qreal)
{
    if (!m_window)
        return;
    m_window->setMinimumSize(size);
    m_window->resize(m_window->size().expandedTo(size));
}

void WindowControl::setSize(QSize size, qreal)
{
    if (m_window)
        m_window->resize(size);
}

void WindowControl::show(bool focus)
{
    if (!m_window)
        return;
    if (!m_window->rootObject()) {
        // Nothing is drawn before the root view is in: the show waits for it.
        m_showWhenLoaded = m_showWhenLoaded.value_or(false) || focus;
        if (!m_loadConnection)
            m_loadConnection = QObject::connect(
                m_window, &QQuickView::statusChanged, m_window, [this](QQuickView::Status status) {
                    if (status != QQuickView::Ready || !m_window->rootObject())
                        return;
                    QObject::disconnect(m_loadConnection);
                    m_loadConnection = {};
                    // Empty when hide or minimize came before the load; the window then stays as
                    // they left it.
                    if (const auto pending = std::exchange(m_showWhenLoaded, std::nullopt))
                        show(*pending);
                });
        return;
    }
    // Clears only the minimized bit, so a maximized window comes back maximized.
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    if (focus)
        this->focus();
}

void WindowControl::focus()
{
    if (!m_window)
        return;
    m_window->raise();
    m_window->requestActivate();
}

void WindowControl::hide()
{
    m_showWhenLoaded.reset();
    if (m_window)
        m_window->hide();
}

void WindowControl::minimize()
{
    m_showWhenLoaded.reset();
    if (m_window)
        m_window->showMinimized();
}

void WindowControl::setSkipTaskbar(bool) { }

void WindowControl::setPreventClose(bool prevent)
{
    // The filter must exist before its flag is set; this throws when the window is gone.
    initialise();
    m_filter->m_active = prevent;
}

void WindowControl::destroy()
{
    // With the flag still on, the close below would become a request to the listeners.
    if (m_filter)
        m_filter->m_active = false;
    if (m_window) {
        m_window->hide();
        m_window->close();
    }
    QCoreApplication::exit(0);
}

bool WindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

qreal WindowControl::devicePixelRatio() const
{
    return m_window ? m_window->devicePixelRatio() : 1.0;
}

// Listeners are not owned, so each must be removed before it is destroyed. A second add of the
// same pointer is ignored, so one removal is enough.
void WindowControl::addListener(WindowListener* listener)
{
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void WindowControl::removeListener(WindowListener* listener)
{
    std::erase(m_listeners, listener);
}

void WindowControl::notifyClose()
{
    // A listener may remove itself while it is called.
    const auto listeners = m_listeners;
    // Walks the copy but checks the live list: if the first listener removes the second, the
    // second is skipped. One added during the round waits for the next.
    for (WindowListener* l : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->onWindowClose();
}

void WindowControl::notifyFocus()
{
    const auto listeners = m_listeners;
    for (WindowListener* l : listeners)
        if (std::find(m_listeners.begin(), m_listeners.end(), l) != m_listeners.end())
            l->onWindowFocus();
}

} // namespace zindle::platform
