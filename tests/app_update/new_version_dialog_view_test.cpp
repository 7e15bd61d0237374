/*
 * Loads the dialog's QML popup over a real NewVersionDialog model and checks what a user would
 * see: which buttons and notices are visible, where they sit and whether their labels are
 * readable. Each view test sets the theme first, then loads the host document with the model, and
 * finds items by object name in the window's content item. Any QML warning collected on the way
 * fails the test at its end. The size rules are also checked alone, as static functions without a
 * window. With ZINDLE_SCREENSHOT_DIR set, the view tests save a picture of each row.
 */
#include "core/preferences/preferences_provider.h"
#include "features/app_update/notifier/app_quit.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>

using namespace zindle;
using namespace zindle::test;

namespace {

// The popup is visible from the start, so loading the document opens it. The model property is
// filled through the map given to loadData(), and "popup" is the name the tests use to reach the
// popup object itself.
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

using zindle::test::findItem;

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
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::addRow("optional-%s", qPrintable(theme))
                << url << false << theme << QStringList{"laterButton", "updateNowButton"}
                << QStringList{"quitButton", "forceNotice"};
            QTest::addRow("forced-%s", qPrintable(theme))
                << url << true << theme << QStringList{"updateNowButton", "forceNotice"}
                << QStringList{"laterButton", "quitButton"};
            // An empty URL on a forced release swaps Update Now for Quit, so the user still has a
            // button to press.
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
        // Set for the optional rows as well, so a hidden forceNotice there is due to the release
        // not being forced.
        entity.forceUpdateMessageEn
            = QStringLiteral("This release fixes a security problem. Please update now.");
        NewVersionDialog model(container, QStringLiteral("1.2.0"), entity, AppLocale::en);

        // Declared after the container and the model, so the QML side is destroyed before the
        // objects it is bound to.
        QmlTestHelper qml;
        // A throwaway object sets the theme as it completes. It is loaded first, so the dialog is
        // created with the right colours already in place.
        QVERIFY(qml.loadData("import QtQml\nimport Zindle\nQtObject { Component.onCompleted: Theme.mode = \""
                             + theme.toUtf8() + "\" }"));
        QObject* root = qml.loadData(host, {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
        QQuickItem* content = qml.window()->contentItem();
        for (const QString& name : shown) {
            QQuickItem* found = nullptr;
            // The lookup is repeated on each retry, so an item that is created late is still
            // found.
            QTRY_VERIFY2((found = findItem(content, name)) && found->isVisible(), qPrintable(name));
        }
        for (const QString& name : hidden) {
            QQuickItem* found = findItem(content, name);
            // An item may be absent or just invisible; both count as hidden. There is no retry,
            // because the loop above has already waited for the visible items.
            QVERIFY2(!found || !found->isVisible(), qPrintable(name));
        }
        QCOMPARE(findItem(content, QStringLiteral("newVersionValue"))->property("text").toString(),
                 QStringLiteral("1.3.0"));

        // A tap on the barrier leaves it open.
        QObject* popup = root->findChild<QObject*>(QStringLiteral("popup"));
        QVERIFY(popup);
        // Two pixels in from the window's corner, well away from a popup placed in the middle.
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, QPoint(2, 2));
        QVERIFY(popup->property("visible").toBool());

        if (shown.contains(QStringLiteral("quitButton"))) {
            // Raises the signal directly, so the result does not depend on where the button sits
            // or on mouse delivery.
            QMetaObject::invokeMethod(findItem(content, QStringLiteral("quitButton")), "clicked");
            QCOMPARE(quits, 1);
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        // The row "optional-light" is saved as new-version-optional-light.png. The folder has to
        // exist, or save() returns false and the row fails.
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(qml.window()->grabWindow().save(
                dir + u"/new-version-"_qs + QString::fromUtf8(QTest::currentDataTag()) + u".png"_qs));
        }
    }

    void layoutRules_data()
    {
        QTest::addColumn<QSizeF>("window");
        QTest::addColumn<bool>("sideBySide");
        // The width limit is inclusive and the height limit exclusive: 700 is wide enough and
        // 519.9 low enough, while 699.9 wide or 520 high turns the layout off.
        QTest::newRow("wide and low") << QSizeF(700, 519.9) << true;
        QTest::newRow("699 wide") << QSizeF(699.9, 400) << false;
        QTest::newRow("520 high") << QSizeF(1000, 520) << false;
        // Wide enough at 868, but 668 is too high, so the actions stay under the body.
        QTest::newRow("the app's first size") << QSizeF(868, 668) << false;
    }
    void layoutRules()
    {
        QFETCH(QSizeF, window);
        QTEST(NewVersionDialog::sideBySideFor(window.width(), window.height()), "sideBySide");
        QCOMPARE(NewVersionDialog::actionsInRowFor(279.9), false);
        QCOMPARE(NewVersionDialog::actionsInRowFor(280), true);
        // The three results fit 76% of the height left after the second argument, capped at 620:
        // 1000 gives 760 and is cut to 620, 500 gives 380, and 500 less 100 gives 400 and so 304.
        QCOMPARE(NewVersionDialog::maxHeightFor(1000), 620.0);
        QCOMPARE(NewVersionDialog::maxHeightFor(500), 380.0);
        QCOMPARE(NewVersionDialog::maxHeightFor(500, 100), 304.0);
    }

    // Where the actions go by window size: a row (Later first, equal widths, 12 apart) under the body when
    // there is room, a column (Update Now on top, Later 8 below) when narrow or beside the body; the labels
    // of the filled buttons are readable on their fill in both themes.
    void actionsLayout_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("forcedWithoutUrl");
        QTest::addColumn<bool>("inRow");
        QTest::addColumn<bool>("beside");
        for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            QTest::addRow("868x668-%s", qPrintable(theme))
                << QSize(868, 668) << theme << false << true << false;
            // Together with the 340 row below, this brackets the switch from row to column: it
            // lies between window widths of 340 and 368.
            QTest::addRow("368x568-%s", qPrintable(theme))
                << QSize(368, 568) << theme << false << true << false;
            QTest::addRow("340x568-%s", qPrintable(theme))
                << QSize(340, 568) << theme << false << false << false;
            // 800 is at least 700 and 480 is under 520, so the actions go beside the body, and
            // there they form a column.
            QTest::addRow("800x480-%s", qPrintable(theme))
                << QSize(800, 480) << theme << false << false << true;
            QTest::addRow("quit-368x568-%s", qPrintable(theme))
                << QSize(368, 568) << theme << true << true << false;
        }
    }
    void actionsLayout()
    {
        QFETCH(QSize, window);
        QFETCH(QString, theme);
        QFETCH(bool, forcedWithoutUrl);
        QFETCH(bool, inRow);
        QFETCH(bool, beside);

        // No quit override is needed, since this test never presses Quit.
        ProviderContainer container;
        RemoteVersionEntity entity{.version = QStringLiteral("1.3.0"),
                                   .url = forcedWithoutUrl ? QString()
                                                           : QStringLiteral("https://example.com/z.deb"),
                                   .isForceUpdate = forcedWithoutUrl};
        NewVersionDialog model(container, QStringLiteral("1.2.0"), entity, AppLocale::en);
        QmlTestHelper qml;
        QVERIFY(qml.loadData("import QtQml\nimport Zindle\nQtObject { Component.onCompleted: Theme.mode = \""
                             + theme.toUtf8() + "\" }"));
        QObject* root = qml.loadData(host, {{QStringLiteral("model"), QVariant::fromValue(&model)}});
        QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
        qml.window()->resize(window);
        QQuickItem* content = qml.window()->contentItem();
        QObject* popup = root->findChild<QObject*>(QStringLiteral("popup"));
        // A popup reports opened once its enter transition has ended. Measuring earlier could
        // catch the items still moving or scaled.
        QTRY_VERIFY(popup->property("opened").toBool());
        QCOMPARE(popup->property("sideBySide").toBool(), beside);
        QCOMPARE(popup->property("actionsInRow").toBool(), inRow);

        const QString mainName = forcedWithoutUrl ? u"quitButton"_qs : u"updateNowButton"_qs;
        QQuickItem* main = findItem(content, mainName);
        // Forced without a URL the secondary action is the website, absent here: Quit stands alone.
        QQuickItem* secondary = forcedWithoutUrl ? nullptr : findItem(content, QStringLiteral("laterButton"));
        QVERIFY(main && main->isVisible());
        // The items have different parents, so their rectangles are compared in scene coordinates.
        const QRectF m = main->mapRectToScene(main->boundingRect());
        QQuickItem* area = findItem(content, QStringLiteral("actionsArea"));
        const QRectF a = area->mapRectToScene(area->boundingRect());
        QVERIFY2(a.contains(m), "the main action is cut off");
        if (secondary) {
            QVERIFY(secondary->isVisible());
            const QRectF l = secondary->mapRectToScene(secondary->boundingRect());
            QVERIFY2(a.contains(l), "Later is cut off");
            if (inRow) {
                QCOMPARE(l.top(), m.top());
                QCOMPARE(l.width(), m.width());
                // Later's right edge lies left of the main button, which also proves the order in
                // the row.
                QCOMPARE(m.left() - l.right(), 12.0);
            } else {
                QCOMPARE(l.left(), m.left());
                QCOMPARE(l.top() - m.bottom(), 8.0);
            }
        } else {
            // A lone button fills the area except for 48 in total: an area 320 wide gives a button
            // of 272.
            QCOMPARE(m.width(), a.width() - 48);
        }
        if (beside) {
            QQuickItem* title = findItem(content, QStringLiteral("newVersionValue"));
            QVERIFY(title->mapRectToScene(title->boundingRect()).right() < a.left());
        } else {
            QQuickItem* value = findItem(content, QStringLiteral("newVersionValue"));
            QVERIFY(value->mapRectToScene(value->boundingRect()).bottom() < a.top());
        }

        // The filled button's label against its fill: at least the 4.5:1 contrast of readable text.
        QQuickItem* label = findItem(content, mainName + u"Label"_qs);
        QVERIFY(label);
        const QColor ink = label->property("color").value<QColor>();
        // The fill is read from the button's background item, so that item must have a color
        // property; without one the colour read here would be invalid.
        const QColor fill
            = main->property("background").value<QQuickItem*>()->property("color").value<QColor>();
        // Relative luminance: each channel is turned from its stored value into linear light, then
        // weighted. Black gives 0 and white gives 1. Alpha is not considered, so the result holds
        // for opaque colours.
        auto luminance = [](const QColor& c) {
            auto channel
                = [](qreal v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        // Sorted first, because the ink may be lighter or darker than the fill depending on the
        // theme. White with #767676 gives about 1.05 / 0.231 = 4.54 and passes; with #777777 it
        // gives about 4.48 and fails.
        const qreal lighter = std::max(luminance(ink), luminance(fill));
        const qreal darker = std::min(luminance(ink), luminance(fill));
        QVERIFY2((lighter + 0.05) / (darker + 0.05) >= 4.5,
                 qPrintable(ink.name() + u" on "_qs + fill.name()));
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(qml.window()->grabWindow().save(
                dir + u"/new-version-layout-"_qs + QString::fromUtf8(QTest::currentDataTag()) + u".png"_qs));
        }
    }
};

// The tests open a window, so they need a GUI application object and a platform plugin that can
// show one.
QTEST_MAIN(NewVersionDialogViewTest)
#include "new_version_dialog_view_test.moc"
