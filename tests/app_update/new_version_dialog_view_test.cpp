#include "core/preferences/preferences_provider.h"
#include "features/app_update/notifier/app_quit.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

const QByteArray host = R"(
import QtQuick
import Zindle
Item {
    id: root
    property NewVersionDialogModel model
    anchors.fill: parent
    NewVersionDialog { objectName: "popup"; parent: root; dialog: root.model; visible: true }
}
)";

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

} // namespace

class NewVersionDialogViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void shows_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("forced");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");

        const QString url = QStringLiteral("https://example.com/zindle.deb");
        for (const QString theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::addRow("optional-%s", qPrintable(theme))
                << url << false << theme << QStringList{"laterButton", "updateNowButton"}
                << QStringList{"quitButton", "forceNotice"};
            QTest::addRow("forced-%s", qPrintable(theme))
                << url << true << theme << QStringList{"updateNowButton", "forceNotice"}
                << QStringList{"laterButton", "quitButton"};
            QTest::addRow("forced-without-url-%s", qPrintable(theme))
                << QString() << true << theme << QStringList{"quitButton", "forceNotice"}
                << QStringList{"laterButton", "updateNowButton"};
        }
    }
    void shows()
    {
        QFETCH(QString, url);
        QFETCH(bool, forced);
        QFETCH(QString, theme);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);

        int quits = 0;
        ProviderContainer container{{appQuitProvider.overrideWithValue([&] { ++quits; })}};
        RemoteVersionEntity entity{.version = QStringLiteral("1.3.0"), .url = url, .isForceUpdate = forced};
        entity.forceUpdateMessageEn
            = QStringLiteral("This release fixes a security problem. Please update now.");
        NewVersionDialog model(container, QStringLiteral("1.2.0"), entity, AppLocale::en);

        QmlTestHelper qml;
        QVERIFY(qml.loadData("import QtQml\nimport Zindle\nQtObject { Component.onCompleted: Theme.mode = \""
                             + theme.toUtf8() + "\" }"));
        QObject* root = qml.loadData(host, {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
        QQuickItem* content = qml.window()->contentItem();
        for (const QString& name : shown) {
            QQuickItem* found = nullptr;
            QTRY_VERIFY2((found = findItem(content, name)) && found->isVisible(), qPrintable(name));
        }
        for (const QString& name : hidden) {
            QQuickItem* found = findItem(content, name);
            QVERIFY2(!found || !found->isVisible(), qPrintable(name));
        }
        QCOMPARE(findItem(content, QStringLiteral("newVersionValue"))->property("text").toString(),
                 QStringLiteral("1.3.0"));

        // A tap on the barrier leaves it open.
        QObject* popup = root->findChild<QObject*>(QStringLiteral("popup"));
        QVERIFY(popup);
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(popup->property("visible").toBool());

        if (shown.contains(QStringLiteral("quitButton"))) {
            QMetaObject::invokeMethod(findItem(content, QStringLiteral("quitButton")), "clicked");
            QCOMPARE(quits, 1);
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(qml.window()->grabWindow().save(
                dir + u"/new-version-"_qs + QString::fromUtf8(QTest::currentDataTag()) + u".png"_qs));
        }
    }
};

QTEST_MAIN(NewVersionDialogViewTest)
#include "new_version_dialog_view_test.moc"
