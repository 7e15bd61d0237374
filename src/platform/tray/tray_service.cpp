/*
 * Shows the app's tray icon and menu through Qt and passes clicks back. Icon clicks go from
 * QSystemTrayIcon through the notify methods to the listeners, while menu clicks go straight to
 * the item's own callback. Each setContextMenu builds a whole new menu. After destroy, requests
 * for an icon or a menu do nothing.
 */
#include "platform/tray/tray_service.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <algorithm>

namespace zindle::platform {

void TrayService::addListener(TrayListener* listener)
{
    // Adding a listener twice has no effect, so it gets each click once. The pointer is not owned:
    // remove a listener before it is destroyed.
    if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void TrayService::removeListener(TrayListener* listener)
{
    std::erase(m_listeners, listener);
}

void TrayService::notifyMouseDown()
{
    // Walks a copy, because a callback that adds or removes a listener would invalidate iterators
    // into m_listeners.
    for (TrayListener* l : std::vector(m_listeners))
        l->onTrayIconMouseDown();
}

void TrayService::notifyRightMouseDown()
{
    for (TrayListener* l : std::vector(m_listeners))
        l->onTrayIconRightMouseDown();
}

QtTrayService::QtTrayService()
    : m_icon(std::make_unique<QSystemTrayIcon>())
{
    // With the icon as context object, the connection ends when the icon is destroyed. Other
    // reasons, such as a double click, are ignored.
    QObject::connect(m_icon.get(), &QSystemTrayIcon::activated, m_icon.get(),
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger)
                             notifyMouseDown();
                         else if (reason == QSystemTrayIcon::Context)
                             notifyRightMouseDown();
                     });
}

// Defined here because unique_ptr needs the complete QMenu and QSystemTrayIcon types, which the
// header only forward-declares.
QtTrayService::~QtTrayService() = default;

bool QtTrayService::hostAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QCoro::Task<> QtTrayService::setIcon(QString imagePath, bool)
{
    // A run still under way at quit must not bring the icon back.
    if (m_destroyed)
        co_return;
    // Plain images: no template rendering here.
    m_icon->setIcon(QIcon(imagePath));
    m_icon->show();
    co_return;
}

QCoro::Task<> QtTrayService::setToolTip(QString text)
{
    m_icon->setToolTip(text);
    co_return;
}

QCoro::Task<> QtTrayService::setContextMenu(TrayMenu menu)
{
    if (m_destroyed)
        co_return;
    auto next = std::make_unique<QMenu>();
    m_items = std::move(menu);
    for (const TrayMenuItem& item : m_items) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            next->addSeparator();
            continue;
        }
        QAction* action = next->addAction(item.label);
        action->setData(m_nextId++);
        action->setEnabled(!item.disabled);
        if (!item.iconPath.isEmpty())
            action->setIcon(QIcon(item.iconPath));
        if (item.kind == TrayMenuItem::Kind::checkBox) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // The handler holds its own copy, so it does not depend on m_items, which the next call
        // replaces.
        const TrayMenuItem copy = item;
        QObject::connect(action, &QAction::triggered, action, [copy] {
            if (copy.onClick)
                copy.onClick(copy);
        });
    }
    // QSystemTrayIcon does not own its menu. The new one is attached before the assignment below
    // deletes the old one, so the icon never refers to a deleted menu.
    m_icon->setContextMenu(next.get());
    m_menu = std::move(next);
    co_return;
}

void QtTrayService::popUpContextMenu()
{
    // Once: a menu already open is left as it is.
    if (m_menu && !m_menu->isVisible())
        m_menu->popup(QCursor::pos());
}

std::shared_ptr<TrayService> makeProcessTray()
{
    // Without a host the icon would show nowhere (and Qt's X11 fallback warns on other platforms).
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable())
        return std::make_shared<QtTrayService>();
    return std::make_shared<NoTrayService>();
}

void QtTrayService::destroy()
{
    m_destroyed = true;
    m_icon->hide();
    // Detached before the reset for the same reason; popUpContextMenu then finds no menu and does
    // nothing.
    m_icon->setContextMenu(nullptr);
    m_menu.reset();
}

} // namespace zindle::platform
