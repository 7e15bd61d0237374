#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zindle::test {

// The router as the shell sees it: a location with its tab index, canPop, switchTab and pop, recording the
// calls. currentIndex follows the router's getCurrentIndex rule for the shell's tabs.
class FakeNavigator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString location READ location NOTIFY changed)
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY changed)
    Q_PROPERTY(bool canPop READ canPop NOTIFY changed)
public:
    QStringList calls;
    bool poppable = false;

    [[nodiscard]] QString location() const { return m_location; }
    [[nodiscard]] bool canPop() const { return poppable; }
    [[nodiscard]] int currentIndex() const
    {
        if (m_location == "/purchase")
            return 1;
        if (m_location == "/user-info")
            return 2;
        if (m_location.startsWith("/settings"))
            return 3;
        if (m_location.startsWith("/about"))
            return 4;
        return 0;
    }
    void go(const QString& location)
    {
        m_location = location;
        emit changed();
    }
    void setCanPop(bool can)
    {
        poppable = can;
        emit changed();
    }

    Q_INVOKABLE void switchTab(int index)
    {
        calls << QStringLiteral("switchTab %1").arg(index);
        static const char* tabs[] = {"/", "/purchase", "/user-info", "/settings", "/about"};
        go(QString::fromLatin1(tabs[index]));
    }
    Q_INVOKABLE void pop(const QVariant&) { calls << QStringLiteral("pop"); }

signals:
    void changed();

private:
    QString m_location = QStringLiteral("/");
};

} // namespace zindle::test
