/*
 * Checks the shell's building blocks with Qt Test: the icon font and its lookup, controls loaded
 * from QML snippets, small layout rules called directly, and the global loading overlay.
 * Data-driven tests come in pairs, a slot that fills a table and one that fetches a row and
 * asserts on it. The QML tests load a snippet through a helper, look items up by objectName and
 * read their properties, their pixels or their reaction to clicks. The loading manager and the
 * application's layout direction outlive a single test, so both must be put back: init and cleanup
 * do it for the manager, scope guards for the direction.
 */
#include "core/widget/brand_icons.h"
#include "core/widget/spaced_widgets.h"
#include "core/widget/text_transition.h"
#include "features/common/brand_sheet_layout.h"
#include "features/common/nested_app_bar_rules.h"
#include "features/panel/views/components/dialog/global_loading_manager.h"
#include "fixtures/log_capture.h"
#include "fixtures/qml_test_helper.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRawFont>
#include <QtTest>
#include <cstdlib>
#include <map>
#include <set>

using namespace zindle;

namespace {

// Returns 0 unless the text maps to exactly one glyph. Index 0 is also the font's "missing glyph"
// slot, so a caller needs just one test against 0 to catch an absent character and a text that
// splits into several glyphs.
quint32 glyphIndex(const QRawFont& font, const QString& text)
{
    const QList<quint32> indexes = font.glyphIndexesForString(text);
    return indexes.size() == 1 ? indexes.first() : 0;
}

// Searches all descendants by objectName, not the root itself, and returns null when none matches.
// Many callers dereference the result at once, so renaming an objectName in the QML crashes those
// tests instead of failing an assertion.
QQuickItem* findItem(QObject* root, const QString& name)
{
    return root->findChild<QQuickItem*>(name);
}

// Loads items in a host that mirrors, as the app's window does, when the application lays out right to left.
QObject* loadInWindowLikeHost(test::QmlTestHelper& qml, const QByteArray& items)
{
    // The items are pasted in as children of the host, so they need no imports of their own.
    // Mirroring is bound to the application's direction, which a test sets before calling this;
    // childrenInherit carries it down to nested items.
    return qml.loadData("import QtQuick\n"
                        "import Zindle\n"
                        "Item {\n"
                        "    width: 300; height: 100\n"
                        "    LayoutMirroring.enabled: Qt.application.layoutDirection === Qt.RightToLeft\n"
                        "    LayoutMirroring.childrenInherit: true\n"
                        + items + "}");
}

} // namespace

// Private slots are the tests. A slot ending in _data supplies the rows for its namesake, and init
// and cleanup run around each row, not just around each function.
class ShellBlocksTest : public QObject
{
    Q_OBJECT
private slots:
    // Reads the font straight from the resources and compares glyph indexes rather than code
    // points, so two names with different characters still count as sharing when the font draws
    // them with the same glyph.
    void everyIconHasItsOwnGlyphUnlessItSharesARow()
    {
        QFile file(BrandIcons::fontResource);
        QVERIFY2(file.open(QIODevice::ReadOnly), "the icon font is compiled into the resources");
        const QRawFont font(file.readAll(), 24);
        QVERIFY(font.isValid());
        QVERIFY(!BrandIcons::fontFamily().isEmpty());

        // Names in one set must resolve to the same glyph, and names not together in a set must
        // differ. A new alias has to be added here, or the pair check below fails.
        const std::vector<std::set<QString>> sharedRows{{"settings", "settings2"},
                                                        {"refresh", "refreshCw", "sync"},
                                                        {"lock", "keyRound"},
                                                        {"orders", "receiptText"}};
        // Gives the index of the set holding the name, or -1 for an icon that shares with no
        // other: "sync" gives 1, "home" gives -1.
        auto rowOf = [&](const QString& name) -> int {
            for (std::size_t i = 0; i < sharedRows.size(); ++i)
                if (sharedRows[i].contains(name))
                    return int(i);
            return -1;
        };
        std::map<QString, quint32> glyphs;
        // Adding or removing an icon changes the count and fails here until the number is updated
        // along with the table.
        QCOMPARE(brandIconTable.size(), 41u);
        for (const auto& e : brandIconTable) {
            const QString name = QString::fromLatin1(e.name);
            // Round trip: the table's name must lead back to the same enum value through the
            // public lookup.
            QCOMPARE(BrandIcons::fromName(name), std::optional(e.icon));
            const QString text = BrandIcons::glyph(e.icon);
            // Only the first UTF-16 unit is tested, which is enough as long as the glyph text is a
            // single unit; glyphIndex then rejects a text that yields more than one glyph.
            QVERIFY2(font.supportsCharacter(text.at(0)), qPrintable(name));
            glyphs[name] = glyphIndex(font, text);
            QVERIFY2(glyphs[name] != 0, qPrintable(name));
        }
        // The map holds one index per name, so the nested loops can compare names pairwise.
        for (const auto& [a, ga] : glyphs)
            for (const auto& [b, gb] : glyphs) {
                // Skips an icon paired with itself and the mirrored half of the pairs; a / b is
                // checked, b / a is not repeated.
                if (a >= b)
                    continue;
                // The first test matters: two unshared icons both give -1, and without it they
                // would count as one row and be required to look the same.
                const bool shared = rowOf(a) >= 0 && rowOf(a) == rowOf(b);
                // Works in both directions. "refresh" and "refreshCw" are both in row 1 and must
                // have equal indexes; "lock" (2) and "orders" (3) must not.
                QVERIFY2((ga == gb) == shared, qPrintable(a + " / " + b));
            }
        // The filled exceptions.
        QCOMPARE(QString::fromLatin1(BrandIcons::entry(BrandIconName::radioSelected).glyphName),
                 QStringLiteral("radio_button_checked"));
        QCOMPARE(QString::fromLatin1(BrandIcons::entry(BrandIconName::support).glyphName),
                 QStringLiteral("support_agent"));
        // Shell glyphs have their own enum and are not reached by the table loop. Here the font
        // only has to contain them; they may coincide with other icons.
        for (ShellGlyph g : {ShellGlyph::back, ShellGlyph::menu, ShellGlyph::close, ShellGlyph::info,
                             ShellGlyph::error, ShellGlyph::expand, ShellGlyph::speed, ShellGlyph::transfer})
            QVERIFY(font.supportsCharacter(BrandIcons::glyph(g).at(0)));
    }

    // Asks for each glyph with the right-to-left flag on and off. Whether the two texts differ
    // must match whether the icon is one that turns, so an icon that starts turning by mistake
    // fails as surely as a chevron that stops.
    void onlyTheChevronAndBackArrowTurnInRightToLeftText()
    {
        for (const auto& e : brandIconTable) {
            const bool turns = e.icon == BrandIconName::chevron;
            QCOMPARE(BrandIcons::glyph(e.icon, true) != BrandIcons::glyph(e.icon, false), turns);
        }
        QVERIFY(BrandIcons::glyph(ShellGlyph::back, true) != BrandIcons::glyph(ShellGlyph::back, false));
        // The shell's chevron and the brand chevron are separate enum values but must turn to the
        // same character.
        QCOMPARE(BrandIcons::glyph(ShellGlyph::chevron, true),
                 BrandIcons::glyph(BrandIconName::chevron, true));
    }

    void rightToLeftPage_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    // The wordmark reads left to right in both directions; the back arrow and the row's chevron turn.
    void rightToLeftPage()
    {
        QFETCH(Qt::LayoutDirection, direction);
        QGuiApplication::setLayoutDirection(direction);
        // The direction is application-wide, and a failed QCOMPARE returns early, so only a guard
        // is sure to reset it. It is declared before the helper and therefore runs after the
        // helper is destroyed, so the page never sees the direction flip back.
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        test::QmlTestHelper qml;
        // The three items cover the three cases: a wordmark that must not mirror, a tile with a
        // trailing chevron, and a header with a back button.
        QObject* root = loadInWindowLikeHost(qml, R"(
    Row {
        BrandWordmark { objectName: "mark"; fontSize: 32 }
        BrandListTile { objectName: "tile"; title: "Row"; iconName: "server"; width: 300 }
        BrandPageHeader { objectName: "header"; title: "Page"; width: 300 }
    }
)");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        QQuickItem* first = findItem(root, "wordmarkFirst");
        QQuickItem* second = findItem(root, "wordmarkSecond");
        QVERIFY(first && second);
        // Under the mirrored host a plain row would place its first item on the right, so this
        // order holds there only if the wordmark opts out of mirroring.
        QVERIFY(first->x() < second->x());
        // An empty second half would satisfy the order check as well, so it must have a width.
        QVERIFY(second->width() > 0);
        QCOMPARE(findItem(root, "mark")->property("word").toString(), QStringLiteral("Zindle"));
        const bool rtl = direction == Qt::RightToLeft;
        QCOMPARE(findItem(root, "tileChevron")->property("text").toString(),
                 BrandIcons::glyph(BrandIconName::chevron, rtl));
        QQuickItem* back = findItem(root, "backButton");
        QVERIFY(back);
        // The glyph text belongs to the button's content item, not to the button.
        QCOMPARE(back->property("contentItem").value<QQuickItem*>()->property("text").toString(),
                 BrandIcons::glyph(ShellGlyph::back, rtl));
    }

    // Both halves stand on one baseline: the lowest inked row under "Zin" and under "dle" (no descenders in
    // either) is the same, at every size the app draws the mark.
    void wordmarkHalvesShareTheBaseline_data()
    {
        // Each row is a font size in pixels passed into the QML; rounding of the glyph position
        // differs by size, so one size would not speak for the others.
        QTest::addColumn<int>("fontSize");
        QTest::newRow("app bar") << 22;
        QTest::newRow("home") << 24;
        QTest::newRow("sign-in") << 36;
        QTest::newRow("large") << 56;
    }
    // Judges the drawn result instead of font metrics: it renders black text on white, grabs the
    // window and finds the lowest dark row under each half.
    void wordmarkHalvesShareTheBaseline()
    {
        QFETCH(int, fontSize);
        test::QmlTestHelper qml;
        QObject* root
            = qml.loadData("import QtQuick\n"
                           "import Zindle\n"
                           "Rectangle {\n"
                           "    width: 400; height: 120; color: \"#FFFFFF\"\n"
                           "    BrandWordmark { objectName: \"mark\"; x: 10; y: 10; color: \"#000000\"; "
                           "fontSize: "
                           + QByteArray::number(fontSize)
                           + " }\n"
                             "}");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // The grab below needs a window that has been shown and rendered.
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        QQuickItem* first = findItem(root, "wordmarkFirst");
        QQuickItem* second = findItem(root, "wordmarkSecond");
        const QImage shot = qml.window()->grabWindow();
        QVERIFY(!shot.isNull());
        // The lowest row with ink between the two x positions, in scene pixels; -1 for none.
        auto lowestInk = [&](qreal from, qreal to) {
            // Matches the mark's y of 10 in the QML above, so the scan starts at the top of the
            // mark.
            const int top = 10;
            // Leaves 8 pixels below the first half for ink that falls lower than its box, and
            // never reads past the image. For a height of 30 the scan ends before row 48, if the
            // image is that tall.
            const int bottom = std::min(shot.height(), 10 + int(std::ceil(first->height())) + 8);
            // Goes from the bottom up, so the first dark pixel met is already the lowest one.
            for (int y = bottom - 1; y >= top; --y)
                for (int x = int(from); x < int(to); ++x)
                    if (qGray(shot.pixel(x, y)) < 160)
                        return y;
            return -1;
        };
        // The implicit width is that of the text itself, so this is where the first half ends and
        // the second half's scan starts.
        const qreal split = first->mapToScene({first->implicitWidth(), 0}).x();
        const int firstBottom = lowestInk(first->mapToScene({0, 0}).x(), split);
        const int secondBottom = lowestInk(split, second->mapToScene({second->width(), 0}).x());
        // Rules out -1 for both halves; two halves without ink would otherwise agree and pass.
        QVERIFY(firstBottom > 0 && secondBottom > 0);
        // Allows one row for antialiasing: 40 against 41 passes, 40 against 42 fails.
        QVERIFY2(std::abs(firstBottom - secondBottom) <= 1,
                 qPrintable(QStringLiteral("Zin ends at %1, dle at %2").arg(firstBottom).arg(secondBottom)));
    }

    // Three icons show the order of precedence: values set on the icon itself, then those of an
    // enclosing IconTheme, then the defaults.
    void iconTakesItsSizeAndColourFromTheIconContext()
    {
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(
            "import QtQuick\n"
            "import Zindle\n"
            "Item {\n"
            "    IconTheme { size: 18; color: \"#FF0000\"; BrandIcon { objectName: \"inside\"; name: "
            "\"home\" } }\n"
            "    BrandIcon { objectName: \"outside\"; name: \"home\" }\n"
            "    BrandIcon { objectName: \"own\"; name: \"home\"; size: 30; iconColor: \"#00FF00\" }\n"
            "}");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        auto px
            = [&](const char* n) { return findItem(root, n)->property("font").value<QFont>().pixelSize(); };
        auto colour = [&](const char* n) { return findItem(root, n)->property("color").value<QColor>(); };
        QCOMPARE(px("inside"), 18);
        QCOMPARE(colour("inside"), QColor("#FF0000"));
        // With neither an IconTheme nor a size of its own, the icon falls back to 24 pixels.
        QCOMPARE(px("outside"), 24);
        QCOMPARE(colour("outside"), QColor("#16191E")); // on-surface, light theme
        QCOMPARE(px("own"), 30);
        QCOMPARE(colour("own"), QColor("#00FF00"));
    }

    void sheetHeight_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("keyboard");
        QTest::addColumn<qreal>("factor");
        // A negative value, -1 in these rows, stands for no upper limit.
        QTest::addColumn<qreal>("maxHeight");
        QTest::addColumn<qreal>("expected");
        QTest::newRow("unlimited, no keyboard") << 1000.0 << 0.0 << 0.9 << -1.0 << 900.0;
        // The keyboard is taken off before the factor applies: (1000 - 300) * 0.9 = 630. Applying
        // the factor first would give 600.
        QTest::newRow("unlimited, keyboard 300") << 1000.0 << 300.0 << 0.9 << -1.0 << 630.0;
        // The factor alone allows 1000 * 0.9 = 900, and the limit of 500 then cuts it.
        QTest::newRow("max height wins") << 1000.0 << 0.0 << 0.9 << 500.0 << 500.0;
        // 200 - 300 is negative, so the result must stop at 0 rather than turn into a negative
        // height.
        QTest::newRow("keyboard taller than window") << 200.0 << 300.0 << 0.9 << -1.0 << 0.0;
    }
    void sheetHeight()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, keyboard);
        QFETCH(qreal, factor);
        QFETCH(qreal, maxHeight);
        QFETCH(qreal, expected);
        // QCOMPARE compares floating-point values with a relative tolerance, so products with 0.9
        // need not be exact. That tolerance vanishes at an expected 0, where the result must be
        // exactly 0.
        QCOMPARE(BrandSheetLayout::maxSheetHeight(window, keyboard, factor, maxHeight), expected);
    }

    // Covers the four combinations of the two flags. A handle is drawn only when it is asked for
    // and the layout is stacked.
    void sheetHandleAndHeaderInset_data()
    {
        QTest::addColumn<bool>("dragHandle");
        QTest::addColumn<bool>("sideBySide");
        QTest::addColumn<bool>("handleDrawn");
        QTest::addColumn<qreal>("headerTop");
        QTest::newRow("stacked with handle") << true << false << true << 12.0;
        QTest::newRow("stacked") << false << false << false << 24.0;
        // The handle is not drawn here, yet asking for it still selects the small inset: 12
        // instead of the 16 used when no handle is asked for.
        QTest::newRow("side by side asking for a handle") << true << true << false << 12.0;
        QTest::newRow("side by side") << false << true << false << 16.0;
    }
    void sheetHandleAndHeaderInset()
    {
        QFETCH(bool, dragHandle);
        QFETCH(bool, sideBySide);
        QFETCH(bool, handleDrawn);
        QFETCH(qreal, headerTop);
        test::QmlTestHelper qml;
        QObject* root = qml.loadData("import QtQuick\n"
                                     "import QtQuick.Controls\n"
                                     "import Zindle\n"
                                     "Item {\n"
                                     "    property alias sheet: sheet\n"
                                     "    BrandSheet {\n"
                                     "        id: sheet\n"
                                     "        title: \"Title\"\n"
                                     "        subtitle: \"Subtitle\"\n"
                                     "        body: Component { Label { text: \"Body\" } }\n"
                                     "        actions: Component { Button { text: \"OK\" } }\n"
                                     "    }\n"
                                     "}");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        auto* sheet = root->property("sheet").value<QQuickItem*>();
        // Both flags are set after loading, so the test also shows that the handle and the inset
        // follow later changes.
        sheet->setProperty("showDragHandle", dragHandle);
        sheet->setProperty("sideBySide", sideBySide);
        // isVisible gives the effective visibility, so a handle inside a hidden parent counts as
        // not drawn.
        QCOMPARE(findItem(root, "dragHandle")->isVisible(), handleDrawn);
        QCOMPARE(sheet->property("headerTop").toReal(), headerTop);
        // The bound is 0.9 * 600 + 0.5 = 540.5, the extra half pixel being room for rounding.
        QVERIFY(sheet->height() <= 0.9 * 600 + 0.5);
    }

    void appBarLeadingControl_data()
    {
        QTest::addColumn<bool>("hasDrawer");
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<QString>("leading");
        // Here the drawer takes precedence; the page header's rule, tested next, decides the same
        // two flags the other way round.
        QTest::newRow("drawer wins over back") << true << true << "drawer";
        QTest::newRow("drawer") << true << false << "drawer";
        QTest::newRow("back") << false << true << "back";
        QTest::newRow("nothing") << false << false << "none";
    }
    void appBarLeadingControl()
    {
        QFETCH(bool, hasDrawer);
        QFETCH(bool, canPop);
        QFETCH(QString, leading);
        QCOMPARE(NestedAppBarRules::leading(hasDrawer, canPop), leading);
    }

    // A tab's own page cannot be popped: its header must never show a back button that does nothing.
    void pageHeaderLeadingControl_data()
    {
        QTest::addColumn<bool>("ownBack");
        QTest::addColumn<bool>("hasDrawer");
        QTest::addColumn<bool>("canPop");
        QTest::addColumn<QString>("leading");
        QTest::newRow("tab page, narrow: drawer") << false << true << false << "drawer";
        QTest::newRow("tab page, wide: nothing") << false << false << false << "none";
        // The same input, a drawer and a page that can be popped, gives "drawer" in the app bar
        // rule but "back" here. The two functions cannot be merged without losing one of these.
        QTest::newRow("pushed page, narrow: back wins") << false << true << true << "back";
        QTest::newRow("pushed page, wide: back") << false << false << true << "back";
        // A page's own back action is enough for a back button even when canPop is false, and it
        // also wins over the drawer.
        QTest::newRow("own back action, narrow") << true << true << false << "back";
        QTest::newRow("own back action, wide") << true << false << false << "back";
    }
    void pageHeaderLeadingControl()
    {
        QFETCH(bool, ownBack);
        QFETCH(bool, hasDrawer);
        QFETCH(bool, canPop);
        QFETCH(QString, leading);
        QCOMPARE(NestedAppBarRules::pageHeaderLeading(ownBack, hasDrawer, canPop), leading);
    }

    // Only the exact path "/" counts as home; a longer path that starts with a slash and the empty
    // string do not.
    void appBarTitleCentredOnlyAtHome()
    {
        QVERIFY(NestedAppBarRules::titleCentered("/"));
        QVERIFY(!NestedAppBarRules::titleCentered("/config-options"));
        QVERIFY(!NestedAppBarRules::titleCentered(""));
    }

    // For n items there are n - 1 gaps, so three items give five entries, one item gives no gap
    // and an empty list stays empty.
    void spaceByPutsGapsBetweenNeighboursOnly()
    {
        // 0 does not occur among the inputs, so a gap cannot be mistaken for an item.
        auto gap = [] { return 0; };
        QCOMPARE(SpacedWidgets::spaceBy<int>({1, 2, 3}, gap), (QList<int>{1, 0, 2, 0, 3}));
        QCOMPARE(SpacedWidgets::spaceBy<int>({1}, gap), QList<int>{1});
        QCOMPARE(SpacedWidgets::spaceBy<int>({}, gap), QList<int>{});

        QQuickItem a, b, c;
        // This overload takes no gap function and makes its own spacer items, 2 pixels high.
        const QList<QQuickItem*> spaced = SpacedWidgets::spaceBy({&a, &b, &c});
        QCOMPARE(spaced.size(), 5);
        QCOMPARE(spaced[0], &a);
        QCOMPARE(spaced[2], &b);
        QCOMPARE(spaced[4], &c);
        QCOMPARE(spaced[1]->height(), 2.0);
        // The spacers at the odd indexes have no other owner here and are freed by the caller. The
        // items at the even indexes live on the stack and must not be deleted.
        delete spaced[1];
        delete spaced[3];
    }

    // The transition object is tested first on its own, then through the QML item, which must
    // count in the same way.
    void animatedTextCrossesOverOnlyForANewText()
    {
        TextTransition t;
        QSignalSpy crossOvers(&t, &TextTransition::crossOver);
        t.setText("Show More");
        // The first text has nothing to replace, so it appears without a crossover.
        QCOMPARE(crossOvers.size(), 0);
        t.setText("Show Less");
        QCOMPARE(crossOvers.size(), 1);
        // The replaced text is kept, so that it can still be drawn while it leaves.
        QCOMPARE(t.leavingText(), QStringLiteral("Show More"));
        t.setText("Show Less");
        // Setting the text already shown is ignored, so the count stays at 1.
        QCOMPARE(crossOvers.size(), 1);
        t.setText("Show More");
        // Four calls, two transitions: the first text and the repeated one are not counted.
        QCOMPARE(t.transitions(), 2);

        test::QmlTestHelper qml;
        QObject* root = qml.loadData("import Zindle\nAnimatedText { text: \"Show More\" }");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        root->setProperty("text", "Show Less");
        root->setProperty("text", "Show Less");
        // The text from the initial binding is not a transition and the second assignment repeats
        // the first, which leaves one.
        QCOMPARE(root->property("transitions").toInt(), 1);
    }

    void textFieldFollowsItsTextDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("page");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rtl"); // the text (and hint) aligned right
        QTest::newRow("empty") << Qt::LeftToRight << QString() << false;
        QTest::newRow("Arabic text") << Qt::LeftToRight << QStringLiteral("مرحبا بالعالم") << true;
        QTest::newRow("mirrored page, empty") << Qt::RightToLeft << QString() << true;
        QTest::newRow("mirrored page, Arabic text")
            << Qt::RightToLeft << QStringLiteral("مرحبا بالعالم") << true;
        // The text outweighs the page: Latin text on a mirrored page stays on the left, while the
        // empty field above follows the page to the right.
        QTest::newRow("mirrored page, Latin text")
            << Qt::RightToLeft << QStringLiteral("https://example.com/sub") << false;
    }
    // The field aligns by its own text, the page's direction while empty; the window's mirroring does not
    // turn that again. Its label stands at the side the page starts from.
    void textFieldFollowsItsTextDirection()
    {
        QFETCH(Qt::LayoutDirection, page);
        QFETCH(QString, text);
        QFETCH(bool, rtl);
        QGuiApplication::setLayoutDirection(page);
        const auto restore = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        test::QmlTestHelper qml;
        QObject* root = loadInWindowLikeHost(qml, R"(
    CustomTextFormField { objectName: "field"; y: 40; width: 300; label: "Name"; hint: "h" }
)");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        QQuickItem* field = findItem(root, "field");
        QVERIFY(field);
        // Text arrives after loading, so the alignment has to be recomputed from it and not fixed
        // at creation.
        field->setProperty("text", text);
        QCOMPARE(field->property("rtl").toBool(), rtl);
        // The effective alignment already includes any mirroring by the window, so this fails if
        // the side is turned a second time, which the plain horizontalAlignment could hide.
        QCOMPARE(field->property("effectiveHorizontalAlignment").toInt(),
                 int(rtl ? Qt::AlignRight : Qt::AlignLeft));
        QQuickItem* label = findItem(root, "fieldLabel");
        QVERIFY(label);
        // The field is 300 wide, so the label must begin beyond 150 on a right-to-left page and at
        // or before it otherwise, whatever the text is.
        QCOMPARE(label->x() > field->width() / 2, page == Qt::RightToLeft);
        // The hint is checked for the empty field, where the alignment comes from the page.
        if (text.isEmpty()) {
            const QList<QQuickItem*> items = field->childItems();
            // The hint is picked out among the field's direct children by its text "h", which
            // differs from the label's "Name". Changing the hint in the QML above means changing
            // it here.
            const auto hint = std::find_if(items.begin(), items.end(), [](QQuickItem* item) {
                return item->property("text").toString() == u"h";
            });
            QVERIFY(hint != items.end());
            QCOMPARE((*hint)->property("effectiveHorizontalAlignment").toInt(),
                     int(rtl ? Qt::AlignRight : Qt::AlignLeft));
        }
    }

    // Rows set just the properties needed to build each block, so they also act as a list of what
    // can be left out.
    void everyBlockLoadsWithoutWarnings_data()
    {
        QTest::addColumn<QByteArray>("qml");
        QTest::newRow("BrandIconBadge") << QByteArray("BrandIconBadge { icon: \"server\"; large: true }");
        QTest::newRow("BrandSectionCard")
            << QByteArray("BrandSectionCard { width: 300; SettingsDivider {} }");
        QTest::newRow("BrandSwitchTile")
            << QByteArray("BrandSwitchTile { title: \"T\"; iconName: \"power\" }");
        QTest::newRow("TipCard") << QByteArray("TipCard { width: 300; message: \"Tip\" }");
        QTest::newRow("SettingsSection")
            << QByteArray("SettingsSection { title: \"General\"; viewKey: \"g\" }");
        QTest::newRow("NestedAppBar") << QByteArray("NestedAppBar { title: \"Options\"; width: 400 }");
        QTest::newRow("loading placeholder") << QByteArray("SliverLoadingBodyPlaceholder {}");
        QTest::newRow("error placeholder")
            << QByteArray("SliverErrorBodyPlaceholder { message: \"Failed\" }");
        QTest::newRow("logo") << QByteArray("AssetGenImage { path: \"assets/images/logo.png\" }");
        QTest::newRow("StatsCard") << QByteArray(
            "StatsCard { title: \"T\"; rows: [{value: \"1 B\", label: \"x\"}] }");
        QTest::newRow("menu") << QByteArray("AdaptiveMenu { items: [AdaptiveMenuItem { title: \"A\" }] }");
    }
    void everyBlockLoadsWithoutWarnings()
    {
        QFETCH(QByteArray, qml);
        test::QmlTestHelper helper;
        // The row's text becomes the root object, so it must be exactly one complete QML object.
        QObject* root = helper.loadData("import QtQuick\nimport Zindle\n" + qml);
        QVERIFY2(root && helper.warnings().isEmpty(), qPrintable(helper.warnings().join('\n')));
        // currentDataTag returns a C string; comparing it with a byte array compares the
        // characters, not the pointers. The picture has its own status, which a successfully
        // created element does not vouch for.
        if (QTest::currentDataTag() == QByteArrayLiteral("logo"))
            QCOMPARE(root->property("status").toInt(), 1); // Image.Ready
    }

    // A row or badge without an icon draws nothing and asks for no glyph (the lookup warns on every name it
    // does not know, and label-only stats rows are redrawn each second); a wrong name still warns.
    void iconsWithoutANameLookUpNothing_data()
    {
        QTest::addColumn<QByteArray>("qml");
        // The one "unknown" line expected in the log, or empty when there must be none.
        QTest::addColumn<QString>("warning");
        QTest::newRow("stats rows with labels only")
            << QByteArray("StatsCard { title: \"T\"; rows: [{value: \"1 B\", label: \"↑\"}, "
                          "{value: \"2 B\", label: \"↓\"}] }")
            << QString();
        QTest::newRow("badge without an icon") << QByteArray("BrandIconBadge {}") << QString();
        QTest::newRow("error placeholder without an icon")
            << QByteArray("SliverErrorBodyPlaceholder { message: \"Failed\" }") << QString();
        QTest::newRow("unknown shell glyph")
            << QByteArray("ShellIcon { name: \"nope\" }") << "BrandIcons Warning: unknown shell glyph [nope]";
        QTest::newRow("unknown icon")
            << QByteArray("BrandIcon { name: \"nope\" }") << "BrandIcons Warning: unknown icon [nope]";
    }
    void iconsWithoutANameLookUpNothing()
    {
        QFETCH(QByteArray, qml);
        QFETCH(QString, warning);
        // Must exist before the snippet is loaded, since the lookups write their warnings while
        // the items are created.
        test::LogCapture log;
        test::QmlTestHelper helper;
        QObject* root = helper.loadData("import QtQuick\nimport Zindle\n" + qml);
        // Holds for the rows with a wrong name too: the lookup's warning goes to the log and is
        // not among the helper's QML warnings.
        QVERIFY2(root && helper.warnings().isEmpty(), qPrintable(helper.warnings().join('\n')));
        const QStringList unknown = log.lines().filter(QStringLiteral("unknown"));
        // Compares the whole list, so a warning written twice for one icon fails as well.
        QCOMPARE(unknown, warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // The tile only reports what the user asked for; its value belongs to whoever uses it. The
    // handler here records the request without applying it, so the tile and its switch must both
    // still be off after the click.
    void switchTileReportsWithoutChangingItsValue()
    {
        test::QmlTestHelper qml;
        QObject* tile
            = qml.loadData("import Zindle\nBrandSwitchTile { property var seen: []; title: \"T\"; iconName: "
                           "\"power\"; value: false; width: 300; onChanged: v => seen.push(v) }");
        QVERIFY2(tile && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // Synthetic clicks are delivered to the window, so it has to be on screen first.
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        auto* sw = findItem(tile, "tileSwitch");
        // Clicks the middle of the switch, converted from its own coordinates to those of the
        // scene.
        QTest::mouseClick(qml.window(), Qt::LeftButton, {},
                          sw->mapToScene({sw->width() / 2, sw->height() / 2}).toPoint());
        // Exactly one report carrying the requested value, true, not the current one.
        QCOMPARE(tile->property("seen").toList(), QVariantList{true});
        QCOMPARE(tile->property("value").toBool(), false);
        // The visible switch must fall back too; a toggle left on would show a state that its
        // owner never accepted.
        QCOMPARE(sw->property("checked").toBool(), false);
    }

    // Triggers all three entries and looks at which handlers ran. An entry with subItems serves as
    // the opener of its submenu, and its onTapped is ignored.
    void menuItemWithSubItemsNeverRunsItsOwnAction()
    {
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(
            "import QtQuick\n"
            "import QtQuick.Controls\n"
            "import Zindle\n"
            "Item {\n"
            "    property var ran: []\n"
            "    property alias menu: menu\n"
            "    readonly property color surface: Theme.surfaceContainer\n"
            "    AdaptiveMenu {\n"
            "        id: menu\n"
            "        items: [\n"
            "            AdaptiveMenuItem { title: \"Plain\"; onTapped: ran.push(\"plain\") },\n"
            "            AdaptiveMenuItem {\n"
            "                title: \"More\"\n"
            "                onTapped: ran.push(\"more\")\n"
            "                subItems: [AdaptiveMenuItem { title: \"Inner\"; onTapped: ran.push(\"inner\") "
            "}]\n"
            "            }\n"
            "        ]\n"
            "    }\n"
            "}");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        auto* menuView = root->property("menu").value<QObject*>();
        auto* menu = menuView->property("menu").value<QObject*>();
        // Counts top-level entries only: "Plain" and "More". "Inner" belongs to the submenu.
        QCOMPARE(menu->property("count").toInt(), 2);
        QObject* plain = nullptr;
        QObject* more = nullptr;
        QMetaObject::invokeMethod(menu, "itemAt",
                                  Q_RETURN_ARG(QQuickItem*, *reinterpret_cast<QQuickItem**>(&plain)),
                                  Q_ARG(int, 0));
        QMetaObject::invokeMethod(
            menu, "itemAt", Q_RETURN_ARG(QQuickItem*, *reinterpret_cast<QQuickItem**>(&more)), Q_ARG(int, 1));
        QVERIFY(plain && more);
        QVERIFY(more->property("subMenu").value<QObject*>() != nullptr);
        // Invoking a signal by name emits it, which stands in for a tap without opening the menu.
        QMetaObject::invokeMethod(plain, "triggered");
        QMetaObject::invokeMethod(more, "triggered");
        auto* sub = more->property("subMenu").value<QObject*>();
        QQuickItem* inner = nullptr;
        QMetaObject::invokeMethod(sub, "itemAt", Q_RETURN_ARG(QQuickItem*, inner), Q_ARG(int, 0));
        QVERIFY(inner);
        QMetaObject::invokeMethod(inner, "triggered");
        // The triggers went plain, more, inner, so a missing "more" between the other two shows
        // that its own action was skipped.
        QCOMPARE(root->property("ran").toStringList(), (QStringList{"plain", "inner"}));
    }

    // The open menu is drawn on the theme's menu surface, opaque, whatever the opener's own background is
    // (a transparent bar or sheet); its entries read on it.
    void menuDrawsItsSurface_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void menuDrawsItsSurface()
    {
        QFETCH(QString, mode);
        test::QmlTestHelper qml;
        // The page is magenta and the opener's Material background transparent, so a menu that
        // took its background from either would be caught by the pixel check.
        QObject* root = qml.loadData(
            "import QtQuick\n"
            "import QtQuick.Controls\n"
            "import QtQuick.Controls.Material\n"
            "import Zindle\n"
            "Rectangle {\n"
            "    width: 400; height: 300\n"
            "    color: \"#FF00FF\"\n"
            "    property alias menu: menu\n"
            "    readonly property color surface: Theme.surfaceContainer\n"
            "    Binding { target: Theme; property: \"mode\"; value: \""
            + mode.toUtf8()
            + "\" }\n"
              "    Item {\n"
              "        Material.background: \"transparent\"\n"
              "        AdaptiveMenu {\n"
              "            id: menu\n"
              "            x: 20; y: 20; width: 10; height: 10\n"
              "            items: [AdaptiveMenuItem { title: \"Update\"; icon: \"refresh\" },\n"
              "                    AdaptiveMenuItem { title: \"Delete\" }]\n"
              "        }\n"
              "    }\n"
              "}");
        QVERIFY2(root && qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        auto* view = root->property("menu").value<QObject*>();
        QMetaObject::invokeMethod(view, "toggle");
        auto* menu = view->property("menu").value<QObject*>();
        // Opening is animated, so the state is polled instead of read once.
        QTRY_VERIFY(menu->property("opened").toBool());
        auto* surface = menu->property("background").value<QQuickItem*>();
        QVERIFY(surface);
        const QRectF area = surface->mapRectToScene(surface->boundingRect());
        // Makes sure the menu has a real size, so that the sample point 12 pixels from the right
        // and 4 from the top lies within it.
        QVERIFY(area.width() > 40 && area.height() > 40);
        // Just inside the rounded corner, between the entries' texts: the surface, not the page under it. The
        // opening fade takes its time on a busy machine, so the colour is awaited.
        const QPoint inside(int(area.right()) - 12, int(area.top()) + 4);
        const QColor surfaceColour = root->property("surface").value<QColor>();
        // Within a step of rounding: the renderer's blending may land one off in a channel.
        const auto onSurface = [&](const QColor& c) {
            // Accepts a difference of 2 in each channel: for an expected 240, anything from 238 to
            // 242 passes.
            return std::abs(c.red() - surfaceColour.red()) <= 2
                && std::abs(c.green() - surfaceColour.green()) <= 2
                && std::abs(c.blue() - surfaceColour.blue()) <= 2;
        };
        // Declared outside the macro because QTRY_VERIFY2 evaluates its condition repeatedly. Each
        // try grabs a new frame, and the last one remains for the failure message and the
        // screenshot.
        QImage shot;
        QTRY_VERIFY2(
            onSurface((shot = qml.window()->grabWindow()).pixelColor(inside)),
            qPrintable(shot.pixelColor(inside).name() + QStringLiteral(" is not ") + surfaceColour.name()));
        // A second look at the warnings, now covering those raised by opening and drawing the
        // menu.
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        // Writes menu-light.png or menu-dark.png when the variable names a directory; unset or
        // empty skips it. The directory must already exist, as save does not create it.
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty())
            QVERIFY(shot.save(dir + QStringLiteral("/menu-") + mode + QStringLiteral(".png")));
    }

    // --- the global loading overlay ---

    void init()
    {
        // Runs before each test and each data row, so the overlay tests can compare the whole
        // trace with the lines they expect.
        m_trace.clear();
        GlobalLoadingManager::setTraceSink([this](const QString& line) { m_trace << line; });
    }
    void cleanup()
    {
        // The manager is shared, so an overlay left by a test that failed halfway would leak into
        // the next. Cleaning up comes first, while the sink still collects its lines; the sink is
        // then removed because it holds a pointer to this object.
        GlobalLoadingManager::forceCleanup();
        GlobalLoadingManager::setTraceSink({});
    }

    // Shows are not counted: the second one updates the overlay already there, and a single hide
    // removes it.
    void overlayTwoShowsAndOneHideLeaveNothing()
    {
        test::QmlTestHelper qml;
        auto* page = qobject_cast<QQuickItem*>(qml.loadData("import QtQuick\nItem {}"));
        GlobalLoadingManager::show(page, QStringLiteral("Paying"));
        QVERIFY(GlobalLoadingManager::instance().isShowing());
        // A QPointer turns null when its item is destroyed, which lets the end of the test tell a
        // deleted overlay from one that was merely let go.
        QPointer<QQuickItem> entry = GlobalLoadingManager::instance().entry();
        QVERIFY(entry && entry->window() == qml.window());
        GlobalLoadingManager::show(page, std::nullopt);
        // Same item as before, so the second show reused the overlay instead of stacking another.
        QCOMPARE(GlobalLoadingManager::instance().entry(), entry.data());
        QVERIFY(!GlobalLoadingManager::instance().hasMessage()); // a show without message removes the text
        QVERIFY(m_trace.contains("🔄 更新全局Loading文案为: (无)"));
        auto* label = entry->findChild<QQuickItem*>("globalLoadingMessage");
        QVERIFY(label && !label->isVisible());
        GlobalLoadingManager::hide();
        QVERIFY(!GlobalLoadingManager::instance().isShowing());
        // The manager lets go of the entry at once, but the item itself may be destroyed later
        // from the event loop, hence the wait on the next line.
        QVERIFY(!GlobalLoadingManager::instance().entry());
        QTRY_VERIFY(!entry);
        QVERIFY(qml.warnings().isEmpty());
    }

    void overlayHideWhileHiddenWritesOnlyItsLine()
    {
        GlobalLoadingManager::hide();
        // Compares the complete trace, so a hide without an overlay may write this line and no
        // other.
        QCOMPARE(m_trace, QStringList{"⚠️ Loading未在显示中或OverlayEntry为空"});
    }

    void overlayForceCleanupAfterHideOnlyResets()
    {
        test::QmlTestHelper qml;
        auto* page = qobject_cast<QQuickItem*>(qml.loadData("import QtQuick\nItem {}"));
        GlobalLoadingManager::show(page, QStringLiteral("x"));
        GlobalLoadingManager::hide();
        // Drops the lines of show and hide, leaving only those that forceCleanup writes.
        m_trace.clear();
        GlobalLoadingManager::forceCleanup();
        QCOMPARE(m_trace, QStringList{"✅ 强制清理全局Loading完成"});
        QVERIFY(!GlobalLoadingManager::instance().isShowing());
        // The message stays for the next redraw.
        QCOMPARE(GlobalLoadingManager::instance().message(), std::optional<QString>("x"));
    }

    // An item outside any window has nowhere to put an overlay. show must then report the failure
    // in the trace and leave the manager hidden, without an entry.
    void overlayWithoutAnOverlayStaysHidden()
    {
        QQuickItem detached; // in no window
        GlobalLoadingManager::show(&detached, QStringLiteral("x"));
        QVERIFY(!GlobalLoadingManager::instance().isShowing());
        QVERIFY(!GlobalLoadingManager::instance().entry());
        QVERIFY(m_trace.contains("🔧 context.mounted: false"));
        // Only the start of the line is compared, so the reason that follows may change freely.
        QVERIFY(std::any_of(m_trace.begin(), m_trace.end(),
                            [](const QString& l) { return l.startsWith("❌ 显示全局Loading失败: "); }));
        QVERIFY(std::any_of(m_trace.begin(), m_trace.end(),
                            [](const QString& l) { return l.startsWith("❌ 错误堆栈: "); }));
    }

    // The overlay must swallow mouse input over the whole page, not just under its visible box.
    void overlayTakesTheClicksOfThePageUnderIt()
    {
        test::QmlTestHelper qml;
        QObject* root = qml.loadData(
            "import QtQuick\n"
            "import QtQuick.Controls\n"
            "Item {\n"
            "    property int clicks: 0\n"
            "    Button { objectName: \"under\"; anchors.fill: parent; onClicked: parent.clicks++ }\n"
            "}");
        QVERIFY(QTest::qWaitForWindowExposed(qml.window()));
        const QPoint centre(400, 300);
        // A click before the overlay appears proves that the button is reachable at this point;
        // without it, a count that never moves would prove nothing.
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre);
        QCOMPARE(root->property("clicks").toInt(), 1);
        GlobalLoadingManager::show(qobject_cast<QQuickItem*>(root), QStringLiteral("Wait"));
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, centre);
        // A point near the corner, away from the middle, shows that the overlay covers the page's
        // edge too.
        QTest::mouseClick(qml.window(), Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(root->property("clicks").toInt(), 1);
        QVERIFY(qml.warnings().isEmpty());
    }

private:
    // Lines collected by the sink that init installs. It has to outlive that sink, which cleanup
    // removes after every test.
    QStringList m_trace;
};

// Creates the application object and runs the slots. The class is declared in a .cpp file, so the
// moc output has to be included at its end for Q_OBJECT to link.
QTEST_MAIN(ShellBlocksTest)
#include "shell_blocks_test.moc"
