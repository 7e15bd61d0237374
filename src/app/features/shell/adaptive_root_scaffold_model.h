#pragma once

#include "core/viewmodel/view_model.h"

#include <QDateTime>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace zindle {

// The shell's frame: layout by window width, the selected destination (from the router's getCurrentIndex),
// the selection handler, and the account lines of the drawer.
class AdaptiveRootScaffoldModel : public zindle::ViewModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal windowWidth READ windowWidth WRITE setWindowWidth NOTIFY layoutChanged)
    // "drawer", "compactRail" or "extendedRail".
    Q_PROPERTY(QString layout READ layout NOTIFY layoutChanged)
    Q_PROPERTY(qreal drawerWidth READ drawerWidth NOTIFY layoutChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY navigationChanged)
    // False on "/proxies" and "/order": the page shows alone.
    Q_PROPERTY(bool showNavigation READ showNavigation NOTIFY navigationChanged)
    Q_PROPERTY(bool hasAccount READ hasAccount NOTIFY accountChanged)
    Q_PROPERTY(QString email READ email NOTIFY accountChanged)
    // Empty when no expiry line shows.
    Q_PROPERTY(QString expiryDate READ expiryDate NOTIFY accountChanged)
public:
    enum class Layout { drawer, compactRail, extendedRail };
    static constexpr int logoutIndex = 5;

    explicit AdaptiveRootScaffoldModel(QObject* parent = nullptr);
    explicit AdaptiveRootScaffoldModel(ProviderContainer& container, QObject* parent = nullptr);

    [[nodiscard]] static Layout layoutFor(qreal windowWidth);
    // 0.82 of the window, between 1 and 280.
    [[nodiscard]] static qreal drawerWidthFor(qreal windowWidth);
    // The expiry date ("yyyy-MM-dd", local time), or none for a permanent plan (more than 999 whole days
    // ahead) or no expiry.
    [[nodiscard]] static std::optional<QString> expiryLine(std::optional<qint64> expiredAt,
                                                           const QDateTime& now);

    [[nodiscard]] qreal windowWidth() const { return m_windowWidth; }
    void setWindowWidth(qreal width);
    [[nodiscard]] QString layout() const;
    [[nodiscard]] qreal drawerWidth() const { return drawerWidthFor(m_windowWidth); }
    [[nodiscard]] int selectedIndex() const;
    [[nodiscard]] bool showNavigation() const;
    [[nodiscard]] bool hasAccount() const { return m_account.has_value(); }
    [[nodiscard]] QString email() const { return m_account ? m_account->first : QString(); }
    [[nodiscard]] QString expiryDate() const;

    // The clock of the expiry line (tests fix "now").
    void setClock(std::function<QDateTime()> now);

    // Logout: asks for the logout dialog and changes nothing else. Any other index: closes the drawer when
    // open, then switches to that tab.
    Q_INVOKABLE void select(int index);

signals:
    void layoutChanged();
    void navigationChanged();
    void accountChanged();
    void logoutRequested();

private:
    void setUp();

    qreal m_windowWidth = 0;
    // e-mail and expiry
    std::optional<std::pair<QString, std::optional<qint64>>> m_account;
    std::function<QDateTime()> m_now = [] { return QDateTime::currentDateTime(); };
};

} // namespace zindle
