/*
 * Drives the full root view with synthetic mouse input and checks where the router ends up, what
 * the preference holds and where the page has scrolled. Each data row gets its own container over
 * a new preferences file, published through ProviderScope before the view loads, so a switch
 * flipped in one row cannot carry over to the next.
 */
#include "core/providers/provider_scope.h"
#include "features/app/router/router_provider.h"
#include "features/app/widget/root_view.h"
#include "features/config_option/data/config_options.h"
#include "fixtures/app_fixture.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/qml_test_helper.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

using zindle::test::findShownItem;

} // namespace

// The quick-settings sheet in the running app, reached by its location.
class QuickSettingsSheetTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Goes up before each data row, giving prefs-1.json, prefs-2.json and so on in the one shared
    // folder.
    int m_run = 0;
    std::unique_ptr<test::FakeAnalytics> m_analytics;
    std::unique_ptr<test::AppFixture> m_app;
    std::unique_ptr<test::QmlTestHelper> m_qml;

private slots:
    void initTestCase()
    {
        m_analytics = std::make_unique<test::FakeAnalytics>();
        // The test holds for 400 ms, which must stay above this threshold to count as a long
        // press.
        QGuiApplication::styleHints()->setMousePressAndHoldInterval(150);
    }
    void init()
    {
        m_app = std::make_unique<test::AppFixture>(m_dir.filePath(u"prefs-%1.json"_qs.arg(++m_run)));
        ProviderScope::setContainer(&m_app->container);
        m_qml = std::make_unique<test::QmlTestHelper>();
        QVERIFY(m_qml->load(RootView::source, {}, QSize(420, 640)));
    }
    void cleanup()
    {
        QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join(u'\n')));
        // The view goes first, while its container is still alive; the scope then drops its
        // pointer before the fixture that owns the container is destroyed.
        m_qml.reset();
        ProviderScope::setContainer(nullptr);
        m_app.reset();
    }

    // In the running app: a tap on the fragment switch only flips it; a long press, or a tap on "Setup
    // WARP", lands on the options page with that section's row just under the bar.
    void sheetLeadsToTheSection_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("longPress");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("target");
        // An empty target means the press stays on the sheet, so the scroll checks are skipped.
        QTest::newRow("fragment tap") << "tlsFragmentSwitch" << false << "/quick-settings"
                                      << "";
        QTest::newRow("fragment long press")
            << "tlsFragmentSwitch" << true << "/config-options?section=fragment"
            << "fragment-section-key";
        QTest::newRow("setup warp") << "setupWarp" << false << "/config-options?section=warp"
                                    << "warp-section-key";
    }
    void sheetLeadsToTheSection()
    {
        QFETCH(QString, row);
        QFETCH(bool, longPress);
        QFETCH(QString, location);
        QFETCH(QString, target);
        QQuickWindow* window = m_qml->window();
        const auto router = m_app->container.read(routerProvider);
        router->go(u"/quick-settings"_qs);
        QQuickItem* item = nullptr;
        // The macro repeats the assignment until it yields an item, so item is set once this
        // passes.
        QTRY_VERIFY((item = findShownItem(window->contentItem(), row)));
        QTest::qWait(400); // the sheet's entrance
        // Mapped only after the wait, because a point taken while the sheet moves would miss the
        // row.
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        if (longPress) {
            QTest::mousePress(window, Qt::LeftButton, {}, at);
            QTest::qWait(400);
            QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseClick(window, Qt::LeftButton, {}, at);
        }
        QTRY_COMPARE(router->location(), location);
        // Only the plain tap on the switch's row flips it.
        QTRY_COMPARE(m_app->container.read(ConfigOptions::enableTlsFragment),
                     row == u"tlsFragmentSwitch"_qs && !longPress);
        if (target.isEmpty())
            return;
        QQuickItem* heading = nullptr;
        QTRY_VERIFY((heading = findShownItem(window->contentItem(), target)));
        QQuickItem* bar = nullptr;
        QTRY_VERIFY((bar = findShownItem(window->contentItem(), u"configOptionsBar"_qs)));
        // Compares the heading's top with the bar's bottom edge, retrying while the page may still
        // scroll. With the bar's bottom at 56, a heading at 56.4 passes and one at 57 does not.
        QTRY_VERIFY2(
            qAbs(heading->mapToScene(QPointF(0, 0)).y() - bar->mapToScene(QPointF(0, bar->height())).y())
                < 1.0,
            qPrintable(QString::number(heading->mapToScene(QPointF(0, 0)).y())));
        // The pressed row must no longer be shown once the options page is in place.
        QVERIFY(!findShownItem(window->contentItem(), row));
    }
};

QTEST_MAIN(QuickSettingsSheetTest)
#include "quick_settings_sheet_test.moc"
