#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QSystemTrayIcon;

namespace zindle::platform {

// One entry of the tray menu.
struct TrayMenuItem
{
    enum class Kind { normal, checkBox, separator };

    Kind kind = Kind::normal;
    QString label{};
    bool disabled = false;
    bool checked = false;
    // A check box's key (the service mode's name).
    QString key{};
    QString iconPath{};
    std::function<void(const TrayMenuItem&)> onClick{};

    static TrayMenuItem separator() { return {.kind = Kind::separator}; }
};

using TrayMenu = std::vector<TrayMenuItem>;

// Icon clicks on the tray icon.
class TrayListener
{
public:
    virtual ~TrayListener() = default;
    virtual void onTrayIconMouseDown() = 0;
    virtual void onTrayIconRightMouseDown() = 0;
};

// The icon in the desktop's tray: icon, tooltip and a whole menu from the app, icon clicks and menu-item
// clicks back. Every item of a menu gets a fresh id when it is set; clicks are dispatched by id.
class TrayService
{
public:
    virtual ~TrayService() = default;

    // False when the desktop shows no tray (GNOME without an indicator extension): hiding the window would
    // leave the user no way back.
    [[nodiscard]] virtual bool hostAvailable() const = 0;
    virtual QCoro::Task<> setIcon(QString imagePath, bool isTemplate) = 0;
    virtual QCoro::Task<> setToolTip(QString text) = 0;
    virtual QCoro::Task<> setContextMenu(TrayMenu menu) = 0;
    virtual void popUpContextMenu() = 0;
    virtual void destroy() = 0;

    void addListener(TrayListener* listener);
    void removeListener(TrayListener* listener);

protected:
    void notifyMouseDown();
    void notifyRightMouseDown();

private:
    std::vector<TrayListener*> m_listeners;
};

// Over QSystemTrayIcon and QMenu; created on the GUI thread.
class QtTrayService final : public TrayService
{
public:
    QtTrayService();
    ~QtTrayService() override;

    [[nodiscard]] bool hostAvailable() const override;
    QCoro::Task<> setIcon(QString imagePath, bool isTemplate) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setContextMenu(TrayMenu menu) override;
    void popUpContextMenu() override;
    void destroy() override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    TrayMenu m_items;
    int m_nextId = 1;
    bool m_destroyed = false;
};

// A process without widgets (a test without QApplication): no tray host, and every request does nothing.
class NoTrayService final : public TrayService
{
public:
    [[nodiscard]] bool hostAvailable() const override { return false; }
    QCoro::Task<> setIcon(QString, bool) override { co_return; }
    QCoro::Task<> setToolTip(QString) override { co_return; }
    QCoro::Task<> setContextMenu(TrayMenu) override { co_return; }
    void popUpContextMenu() override { }
    void destroy() override { }
};

// The tray of this process: over QSystemTrayIcon when the process runs a QApplication and the desktop has a
// tray host at start, else NoTrayService. Called on the GUI thread.
std::shared_ptr<TrayService> makeProcessTray();

} // namespace zindle::platform
