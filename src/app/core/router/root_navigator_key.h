#pragma once

#include <QPointer>
#include <QQuickItem>

namespace zindle {

// The root navigator's view while it is on screen: a context above every page for code outside the pages.
// Empty before the app's first screen is built (the sign-in decision still running) and after it goes.
// GUI thread only.
class RootNavigatorKey
{
public:
    [[nodiscard]] QQuickItem* currentView() const { return m_view; }
    [[nodiscard]] bool mounted() const { return !m_view.isNull(); }
    void attach(QQuickItem* view) { m_view = view; }
    // Only the view that is attached can detach itself: a navigator built anew attaches before the old one
    // is destroyed.
    void detach(QQuickItem* view)
    {
        if (m_view == view)
            m_view = nullptr;
    }

private:
    QPointer<QQuickItem> m_view;
};

RootNavigatorKey& rootNavigatorKey();

} // namespace zindle
