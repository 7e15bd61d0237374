/*
 * Checks the queue of timed messages twice: directly on the area object, then through the root
 * view that draws it. Time is virtual: each test makes the ScopedVirtualTime first, queues
 * messages and moves the clock by hand, so it can look one millisecond before an expiry and
 * exactly at it. The root view test reads the area from the provider container, so that its calls
 * reach the area the view shows.
 */
#include "core/async/timer_source.h"
#include "core/notification/message_area.h"
#include "core/providers/provider_scope.h"
#include "fixtures/app_fixture.h"
#include "fixtures/message_bar.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

const QUrl areaAppUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);

// Gives an empty string when nothing is showing, so a comparison with an expected text fails
// plainly instead of reading through an empty current().
QString shownText(const MessageArea& area)
{
    return area.current() ? area.current()->text : QString();
}

} // namespace

class MessageAreaTest : public QObject
{
    Q_OBJECT

private slots:
    // Messages show one at a time in the order they came, each for its own duration, the next at once.
    void queuedMessagesShowInTurnForTheirDurations_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("durations"); // -1: none given
        QTest::newRow("alone, none given: 4 s") << QStringList{"a"} << QList<int>{-1};
        QTest::newRow("three of their own") << QStringList{"a", "b", "c"} << QList<int>{3000, 10000, 500};
        QTest::newRow("mixed") << QStringList{"a", "b"} << QList<int>{-1, 3000};
    }
    void queuedMessagesShowInTurnForTheirDurations()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, durations);
        // Declared before the area so that it is destroyed after it: the area's timer still has
        // its source when the area goes.
        ScopedVirtualTime time;
        MessageArea area;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (durations[i] < 0)
                area.show(texts[i]);
            else
                area.show(texts[i], {}, milliseconds(durations[i]));
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // The 4000 ms here must match the duration the area gives a message shown without one.
            const milliseconds duration = durations[i] < 0 ? 4000ms : milliseconds(durations[i]);
            QCOMPARE(shownText(area), texts[i]);
            // The shown message is not counted as waiting. With three texts, 2 wait while the
            // first shows, then 1, then 0.
            QCOMPARE(area.waiting().size(), std::size_t(texts.size() - i - 1));
            // The two advances add up to exactly the duration, so the next turn of the loop starts
            // at the moment its message appears and no error builds up between messages.
            time.timers.advance(duration - 1ms);
            QCOMPARE(shownText(area), texts[i]);
            time.timers.advance(1ms);
        }
        QVERIFY(!area.current());
        QCOMPARE(time.timers.pending(), std::size_t(0));
    }

    // One arriving after the area went quiet shows at once with its full duration; the colour is the call's.
    void laterMessageShowsAtOnceInItsColour()
    {
        ScopedVirtualTime time;
        MessageArea area;
        QSignalSpy changes(&area, &MessageArea::currentChanged);
        area.show(u"first"_qs);
        // Goes past the 4 s default, so the area is idle for a second before the next message.
        time.timers.advance(5000ms);
        QVERIFY(!area.current());
        area.show(u"failed"_qs, MessageArea::red(), 3000ms);
        QCOMPARE(shownText(area), u"failed"_qs);
        QCOMPARE(area.current()->background, MessageArea::red());
        time.timers.advance(2999ms);
        QVERIFY(area.current());
        time.timers.advance(1ms);
        QVERIFY(!area.current());
        // Two messages with a quiet gap: shown, gone, shown, gone. Each change is signalled once.
        QCOMPARE(changes.count(), 4);
    }

    void hidingAndClearing()
    {
        ScopedVirtualTime time;
        MessageArea area;
        area.show(u"a"_qs, {}, 3000ms);
        area.show(u"b"_qs, {}, 3000ms);
        area.show(u"c"_qs, {}, 3000ms);
        // a has 2000 ms left here. If b took over that timer it would be gone at the 2999 ms check
        // below.
        time.timers.advance(1000ms);
        area.hideCurrent();
        QCOMPARE(shownText(area), u"b"_qs);
        // b runs its full time from when it showed, not what was left of a's.
        time.timers.advance(2999ms);
        QCOMPARE(shownText(area), u"b"_qs);
        area.clear();
        QVERIFY(!area.current());
        QVERIFY(area.waiting().empty());
        // Longer than b and c together, so a timer that survived clear() would have fired.
        time.timers.advance(10000ms);
        QVERIFY(!area.current());
        QCOMPARE(time.timers.pending(), std::size_t(0));
    }

    // An area that goes with messages pending leaves no timer behind.
    void goneAreaLeavesNoTimer()
    {
        ScopedVirtualTime time;
        {
            MessageArea area;
            area.show(u"a"_qs);
            area.show(u"b"_qs);
            // Two messages but one timer: the waiting one gets its own when it is shown.
            QCOMPARE(time.timers.pending(), std::size_t(1));
        }
        QCOMPARE(time.timers.pending(), std::size_t(0));
        time.timers.advance(10000ms);
    }

    // The root view shows the current message at the bottom centre, in the call's colour, one at a time; a
    // closed window leaves the queue running and reaches nothing that went with it.
    void rootViewShowsTheCurrentMessage()
    {
        ScopedVirtualTime time;
        QTemporaryDir dir;
        test::AppFixture app(dir.filePath(u"prefs.json"_qs));
        ProviderScope::setContainer(&app.container);
        // Holding the shared pointer lets the test go on using the area after the window's scope
        // ends.
        const std::shared_ptr<MessageArea> area = app.container.read(messageAreaProvider);
        {
            test::QmlTestHelper qml;
            QVERIFY(qml.load(areaAppUrl, {}, QSize(360, 640)));
            QVERIFY(!test::visibleMessageBar(qml.window()));

            area->show(u"Login failed"_qs, MessageArea::red(), 3000ms);
            area->show(u"Subscription Update Success"_qs, {}, 3000ms);
            // The retry runs on real time while the virtual clock stands still, so the 3000 ms do
            // not run down while the view catches up.
            QTRY_VERIFY(test::visibleMessageBar(qml.window()));
            QQuickItem* bar = test::visibleMessageBar(qml.window());
            auto* label = bar->findChild<QQuickItem*>(u"snackBarText"_qs);
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), u"Login failed"_qs);
            QCOMPARE(bar->property("color").value<QColor>(), MessageArea::red());
            const QPointF centre = bar->mapToScene(QPointF(bar->width() / 2, bar->height()));
            // Half of the 360 wide window. The point measured is the middle of the bar's lower
            // edge, which lies 24 above the window's bottom.
            QCOMPARE(centre.x(), 180.0);
            QCOMPARE(centre.y(), 640.0 - 24.0);

            time.timers.advance(3000ms);
            QTRY_COMPARE(label->property("text").toString(), u"Subscription Update Success"_qs);
            QVERIFY(bar->property("color").value<QColor>() != MessageArea::red());
            time.timers.advance(3000ms);
            QTRY_VERIFY(!test::visibleMessageBar(qml.window()));

            area->show(u"shown when the window closes"_qs);
            area->show(u"waiting"_qs);
            QTRY_VERIFY(test::visibleMessageBar(qml.window()));
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Ends the default 4 s of the message that was showing when the window closed. The waiting
        // one takes its place with no view present.
        time.timers.advance(4000ms);
        QCOMPARE(shownText(*area), u"waiting"_qs);
        area->show(u"after"_qs);
        // Covers two default durations in turn: 4 s for the waiting message and 4 s for the one
        // added after it.
        time.timers.advance(8000ms);
        QVERIFY(!area->current());
        // The fixture owns the container and ends with this function, so the scope's pointer is
        // taken back first.
        ProviderScope::setContainer(nullptr);
    }
};

QTEST_MAIN(MessageAreaTest)
#include "message_area_test.moc"
