// The Qt tray service: the menu it builds from the app's items, clicks back to their actions, icon clicks to
// the listeners, and the tray-host check the window's close relies on.
#include "fixtures/await.h"
#include "fixtures/recording_tray.h"
#include "platform/tray/tray_service.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

using namespace zindle;
using namespace zindle::platform;

namespace {

class CountingListener final : public TrayListener
{
public:
    int left = 0;
    int right = 0;
    void onTrayIconMouseDown() override { ++left; }
    void onTrayIconRightMouseDown() override { ++right; }
};

QList<QAction*> menuActions()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* menu = qobject_cast<QMenu*>(widget))
            return menu->actions();
    return {};
}

} // namespace

class TrayServiceTest : public QObject
{
    Q_OBJECT

private slots:
    void menuItemsBecomeActionsThatRunTheirClick()
    {
        QtTrayService tray;
        QStringList clicked;
        const auto record = [&clicked](const TrayMenuItem& item) { clicked << item.label + u'/' + item.key; };
        TrayMenu menu{
            {.label = QStringLiteral("Dashboard"), .onClick = record},
            TrayMenuItem::separator(),
            {.kind = TrayMenuItem::Kind::checkBox,
             .label = QStringLiteral("Connecting"),
             .disabled = true,
             .onClick = record},
            {.label = QStringLiteral("Service Mode"), .disabled = true},
            {.kind = TrayMenuItem::Kind::checkBox,
             .label = QStringLiteral("Set System Proxy"),
             .checked = true,
             .key = QStringLiteral("systemProxy"),
             .onClick = record},
        };
        test::await(tray.setContextMenu(menu));
        const QList<QAction*> actions = menuActions();
        QCOMPARE(actions.size(), 5);
        QVERIFY(actions[1]->isSeparator());
        QVERIFY(!actions[2]->isEnabled());
        QVERIFY(actions[2]->isCheckable());
        QVERIFY(!actions[2]->isChecked());
        QVERIFY(actions[4]->isChecked());
        QVERIFY(actions[0]->data().toInt() != actions[4]->data().toInt());

        actions[0]->trigger();
        actions[4]->trigger();
        QCOMPARE(clicked,
                 (QStringList{QStringLiteral("Dashboard/"), QStringLiteral("Set System Proxy/systemProxy")}));

        // A new menu replaces the whole old one, with fresh ids.
        const int oldId = actions[0]->data().toInt();
        test::await(tray.setContextMenu({{.label = QStringLiteral("Quit"), .onClick = record}}));
        const QList<QAction*> replaced = menuActions();
        QCOMPARE(replaced.size(), 1);
        QVERIFY(replaced[0]->data().toInt() > oldId);

        tray.destroy();
        QVERIFY(menuActions().isEmpty());
    }

    void noTrayHostIsReported()
    {
        // The offscreen platform has no tray, like GNOME without an indicator extension.
        QtTrayService tray;
        QCOMPARE(tray.hostAvailable(), QSystemTrayIcon::isSystemTrayAvailable());
        QVERIFY(!tray.hostAvailable());
    }

    void iconClicksReachListenersUntilRemoved()
    {
        test::RecordingTray tray;
        CountingListener listener;
        tray.addListener(&listener);
        tray.addListener(&listener);
        tray.leftClick();
        tray.rightClick();
        QCOMPARE(listener.left, 1);
        QCOMPARE(listener.right, 1);
        tray.removeListener(&listener);
        tray.leftClick();
        QCOMPARE(listener.left, 1);
    }
};

QTEST_MAIN(TrayServiceTest)
#include "tray_service_test.moc"
