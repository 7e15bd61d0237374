/*
 * Loads QML pages from the application's resources at a given window size and fails on a QML
 * warning, an item that is absent or invisible, or a wrong text or layout. Each test builds a
 * preferences file in a temporary folder, hands a provider container to the static ProviderScope,
 * loads its page through QmlTestHelper and then looks items up by name in the window's item tree.
 * The helper lives in an inner block, so the page and its window are destroyed before the scope
 * lets go of the container. Items may appear late, so lookups are mostly polled with the QTRY
 * macros.
 */
#include "core/app_info/app_info.h"
#include "core/localization/locale_preferences.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"

#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

#include "fixtures/shared_meta_types.h"

namespace {

// Gives fixed values in place of real application data, so that the version text checked in
// loads() does not change with the build or the machine.
class PagesFixedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        return {
            .name = QStringLiteral("Zindle"), .version = QStringLiteral("1.2.0"), .operatingSystem = "linux"};
    }
};

using zindle::test::findItem;

} // namespace

// The settings and About pages load without a QML warning, in light and dark, at a small window.
class PagesViewTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Both pages run in both themes, which makes four rows, and a fifth puts the settings page in
    // a small window. The "shown" column holds the item names that must become visible.
    void loads_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QStringList>("shown");

        const QStringList settings{"localeTile",    "themeModeTile",   "closingTile",
                                   "autoStartTile", "silentStartTile", "memoryLimitTile"};
        const QStringList about{"versionLine", "checkForUpdateTile", "workingDirTile", "telegramTile",
                                "websiteTile"};
        // QTest turns a const char* streamed into a row into a QString, which is why theme fits a
        // QString column.
        for (const char* theme : {"light", "dark"}) {
            QTest::addRow("settings-%s", theme)
                << "settings/overview/SettingsOverviewPage" << theme << QSize(420, 900) << settings;
            QTest::addRow("about-%s", theme) << "about/AboutPage" << theme << QSize(420, 700) << about;
        }
        // Only one tile is asked for here; the point of the row is that the page loads without a
        // warning at 360 by 480.
        QTest::addRow("settings-small") << "settings/overview/SettingsOverviewPage"
                                        << "light" << QSize(360, 480) << QStringList{"localeTile"};
    }
    void loads()
    {
        QFETCH(QString, page);
        QFETCH(QString, theme);
        QFETCH(QSize, size);
        QFETCH(QStringList, shown);
        QTemporaryDir dir;
        AppFixture f(dir.filePath(QStringLiteral("prefs.json")));
        // The container is built here rather than taken from the fixture because the app info has
        // to be overridden as well. The fixture supplies both stores and is declared first, so it
        // is destroyed after the container.
        ProviderContainer container(
            {overrideWith(sharedPreferencesProvider, f.store), overrideWith(secureStoreProvider, f.secure),
             appInfoProvider.overrideWith([] { return std::make_unique<PagesFixedAppInfo>(); })});
        // The scope receives the address of a local object, so the pointer has to be cleared
        // before that object goes away.
        ProviderScope::setContainer(&container);
        {
            QmlTestHelper qml;
            // The theme is set by a small document loaded before the page, so the page is created
            // in that theme instead of switching to it later.
            QVERIFY(
                qml.loadData("import QtQml\nimport Zindle\nQtObject { Component.onCompleted: Theme.mode = \""
                             + theme.toUtf8() + "\" }"));
            // The row holds the path below features without its extension: "about/AboutPage"
            // becomes qrc:/Zindle/features/about/AboutPage.qml.
            QObject* root = qml.load(QUrl(u"qrc:/Zindle/features/"_qs + page + u".qml"_qs), {}, size);
            QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
            for (const QString& name : shown) {
                QQuickItem* found = nullptr;
                // The assignment sits inside the polled condition, so every try searches the tree
                // again and finds items created after the load. On a timeout the message is the
                // name of the missing item.
                QTRY_VERIFY2((found = findItem(qml.window()->contentItem(), name)) && found->isVisible(),
                             qPrintable(name));
            }
            // The loop above has already found versionLine, so the lookup can be dereferenced. The
            // text is polled because it may be filled in after the item appears.
            if (page.startsWith(u"about"))
                QTRY_COMPARE(
                    findItem(qml.window()->contentItem(), u"versionLine"_qs)->property("text").toString(),
                    QStringLiteral("Version 1.2.0"));
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
            // Screenshots are taken only when the variable is set, one per row and named after it,
            // such as settings-dark.png. The folder must already exist: QImage::save does not
            // create it, and its false would fail the test.
            if (const QString out = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !out.isEmpty()) {
                QTest::qWait(300);
                QVERIFY(qml.window()->grabWindow().save(
                    out + u'/' + QString::fromUtf8(QTest::currentDataTag()) + u".png"_qs));
            }
        }
        ProviderScope::setContainer(nullptr);
    }

    // The settings page at the smallest window shows every subtitle whole, and a hovered row's highlight
    // stays inside its card's rounded corner; in a wide window the cards keep a readable width, centred.
    void settingsPageLayout_data()
    {
        // The wide row is what puts the 720 limit to the test; at 368 a card inside the window
        // meets it anyway.
        QTest::addColumn<QSize>("size");
        QTest::newRow("smallest") << QSize(368, 568);
        QTest::newRow("wide") << QSize(1280, 800);
    }
    void settingsPageLayout()
    {
        QFETCH(QSize, size);
        QTemporaryDir dir;
        AppFixture f(dir.filePath(QStringLiteral("prefs.json")));
        ProviderScope::setContainer(&f.container);
        {
            QmlTestHelper qml;
            QObject* root = qml.load(
                QUrl(u"qrc:/Zindle/features/settings/overview/SettingsOverviewPage.qml"_qs), {}, size);
            QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
            QQuickWindow* window = qml.window();
            // The pointer move and the window grab further down need a window that is really on
            // screen.
            QVERIFY(QTest::qWaitForWindowExposed(window));
            QQuickItem* memory = nullptr;
            QTRY_VERIFY((memory = findItem(window->contentItem(), u"memoryLimitTile"_qs))
                        && memory->isVisible());
            QQuickItem* subtitle = findItem(memory, u"tileSubtitle"_qs);
            QVERIFY(subtitle);
            // A Text reports truncated when it was cut or elided. That misses a text which is
            // whole but taller than its row, so its lower edge is also compared with the tile's
            // height.
            QVERIFY(!subtitle->property("truncated").toBool());
            const QRectF shown = subtitle->mapRectToItem(memory, subtitle->boundingRect());
            QVERIFY(shown.bottom() <= memory->height());

            QQuickItem* card = findItem(window->contentItem(), u"generalTiles"_qs);
            QVERIFY(card);
            // In scene coordinates the margins left and right of the card must agree within one
            // pixel, which allows for rounding. In a 1280 wide page a card from 280 to 1000 leaves
            // 280 on both sides.
            const QRectF cardRect = card->mapRectToScene(card->boundingRect());
            const qreal pageWidth = window->contentItem()->width();
            QVERIFY2(cardRect.width() <= 720, qPrintable(QString::number(cardRect.width())));
            QVERIFY(qAbs(cardRect.left() - (pageWidth - cardRect.right())) <= 1);

            // Just outside the card's rounded top-left corner, beside the first row.
            QQuickItem* first = findItem(card, u"localeTile"_qs);
            QVERIFY(first);
            // Hover effects are off on the offscreen platform; a desktop's pointer has them.
            first->setProperty("hoverEnabled", true);
            QTest::mouseMove(window,
                             first->mapToScene(QPointF(first->width() / 2, first->height() / 2)).toPoint());
            QTRY_VERIFY(first->property("hovered").toBool());
            // The hovered property can change before the highlight is fully painted, so the grab
            // waits a little.
            QTest::qWait(300);
            // The point is 1 to the right of the card's left edge and 11 below its top. A
            // highlight that spilled over the curve would colour this pixel.
            const QPointF corner = card->mapToScene(QPointF(1, 6 + 5));
            const QColor background
                = root->property("background").value<QQuickItem*>()->property("color").value<QColor>();
            // QColor::name() gives #rrggbb, so alpha plays no part in the comparison. The scene
            // point serves directly as an image pixel, which assumes a device pixel ratio of 1.
            QCOMPARE(window->grabWindow().pixelColor(corner.toPoint()).name(), background.name());
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        ProviderScope::setContainer(nullptr);
    }

    // The update check's spinner shows in its row: the row's loader makes it from the page's component.
    void aboutPageShowsTheUpdateSpinner()
    {
        QTemporaryDir dir;
        AppFixture f(dir.filePath(QStringLiteral("prefs.json")));
        ProviderScope::setContainer(&f.container);
        {
            QmlTestHelper qml;
            QObject* root
                = qml.load(QUrl(u"qrc:/Zindle/features/about/AboutPage.qml"_qs), {}, QSize(420, 700));
            QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
            QQuickItem* tile = findItem(qml.window()->contentItem(), u"checkForUpdateTile"_qs);
            QVERIFY(tile);
            // What the tile is given while a check runs.
            QQmlExpression spinner(qmlContext(root), root, u"spinner"_qs);
            // No update check is started. The page's own spinner component is evaluated in the
            // page's context, as a binding there would see it, and put into the tile by hand.
            tile->setProperty("trailing", spinner.evaluate());
            QQuickItem* shown = nullptr;
            QTRY_VERIFY((shown = findItem(tile, u"updateSpinner"_qs)) && shown->isVisible());
            QQmlExpression(qmlContext(tile), tile, u"trailing = null"_qs).evaluate();
            // Taking the component away must remove the spinner from the tile again; the removal
            // can be deferred, so it is polled.
            QTRY_VERIFY(!findItem(tile, u"updateSpinner"_qs));
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        ProviderScope::setContainer(nullptr);
    }

    // The stand-in for a route without a page speaks the app's language.
    void placeholderTextFollowsTheLocale_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<QString>("text");
        QTest::newRow("en") << AppLocale::en << u"This page is on its way."_qs;
        QTest::newRow("zh-CN") << AppLocale::zhCn << u"此页面即将推出。"_qs;
        QTest::newRow("zh-TW") << AppLocale::zhTw << u"此頁面即將推出。"_qs;
    }
    void placeholderTextFollowsTheLocale()
    {
        QFETCH(AppLocale, locale);
        QFETCH(QString, text);
        QTemporaryDir dir;
        AppFixture f(dir.filePath(QStringLiteral("prefs.json")));
        ProviderScope::setContainer(&f.container);
        {
            QmlTestHelper qml;
            QObject* root = qml.load(QUrl(u"qrc:/Zindle/features/app/widget/PlaceholderPage.qml"_qs),
                                     {{u"routeName"_qs, u"Purchase"_qs}, {u"location"_qs, u"/purchase"_qs}},
                                     QSize(368, 568));
            QVERIFY2(root, qPrintable(qml.warnings().join(u'\n')));
            // The language changes while the page is already up, so the message has to follow a
            // live change and not merely be right at creation.
            await(f.container.notifier(localePreferencesProvider).changeLocale(locale));
            QQuickItem* message = findItem(qml.window()->contentItem(), u"placeholderMessage"_qs);
            QVERIFY(message);
            QTRY_COMPARE(message->property("text").toString(), text);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        ProviderScope::setContainer(nullptr);
    }
};

// The tests open windows and therefore need the GUI application that QTEST_MAIN creates. The moc
// file is included because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(PagesViewTest)
#include "pages_view_test.moc"
