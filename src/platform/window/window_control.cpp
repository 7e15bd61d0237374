#include "platform/window/window_control.h"

namespace zindle::platform {

void WindowControl::show(bool focus)
{
    if (!m_window)
        return;
    if (m_window->windowStates() & Qt::WindowMinimized)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    if (focus) {
        m_window->raise();
        m_window->requestActivate();
    }
}

void WindowControl::hide()
{
    if (m_window)
        m_window->hide();
}

bool WindowControl::isVisible() const
{
    return m_window && m_window->isVisible();
}

} // namespace zindle::platform
