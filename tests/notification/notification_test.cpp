/*
 * Drives toasts, dialogs, snack bars and haptics through their public calls and reads the outcome
 * from the items in a QML window. Loading the root view makes a notification context available
 * through RootScaffold::stateKey(); popups are then found among that context's children and toasts
 * by object name in the item tree. The tests of toast durations run on virtual time, while dialogs
 * are waited for in real time. One application fixture and its container serve the whole run, so
 * state left in the container would carry over to the next test.
 */
#include "core/async/timer_source.h"
#include "core/haptic/haptic_service.h"
#include "core/notification/custom_alert_dialog.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/notification/message_area.h"
#include "core/providers/provider_scope.h"
#include "features/common/qr_code_item.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/test_http_server.h"

#include <QCoroTask>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

#include "fixtures/shared_meta_types.h"

namespace {

const QUrl appUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);

// Walks the visual tree depth first and appends matches in child order, which the stacking test
// relies on to tell older toasts from newer ones. An item that is hidden or has another name is
// not added, but its children are still searched. The starting item itself is not tested.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name && child->isVisible())
            out << child;
        collect(child, name, out);
    }
}

// Takes a fresh snapshot at each call. The pointers are good only until a toast is deleted, so
// callers ask again after moving the clock.
QList<QQuickItem*> toasts(QQuickWindow* window)
{
    QList<QQuickItem*> out;
    collect(window->contentItem(), u"toast"_qs, out);
    return out;
}

// Keys reach a popup only in the active window.
bool activate(QQuickWindow* window)
{
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

// Objects released with deleteLater() are not destroyed by a plain processEvents() call from a
// test function. The deferred deletes are therefore sent explicitly, and the events that follow
// from them are handled afterwards.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Compares the start of the class name because the QML engine adds a suffix of its own to the
// names of types defined in QML. Returns the first visible match, or null if none is open; a popup
// that is closed but not yet deleted is passed over.
QObject* openPopup(NotificationContext* context, const char* typeName)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(typeName))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

// Keeps the strengths in the order they were asked for, so a test can check both the number of
// impacts and their sequence.
class RecordingHaptics final : public HapticFeedback
{
public:
    void impact(Strength s) override { impacts << s; }
    QList<Strength> impacts;
};

} // namespace

class NotificationTest : public QObject
{
    Q_OBJECT

    // The root view is mounted inside a provider container.
    QTemporaryDir m_dir;
    // Declared after the directory that holds its preferences file, so it is destroyed before that
    // directory is removed.
    std::unique_ptr<test::AppFixture> m_app;

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::AppFixture>(m_dir.filePath(QStringLiteral("prefs.json")));
        // Set once before the first test, since the root view looks up its providers through this
        // scope when it is loaded.
        ProviderScope::setContainer(&m_app->container);
    }
    void cleanupTestCase()
    {
        // The scope drops its pointer before the fixture that owns the container is destroyed.
        ProviderScope::setContainer(nullptr);
        m_app.reset();
    }

    // No window is loaded in this test, so there is no current context. A toast call then gives a
    // null handle, and the dialog call still completes, so awaiting it cannot hang.
    void toastsWithoutARootContextAreDropped()
    {
        QVERIFY(!RootScaffold::stateKey().currentContext());
        test::LogCapture log;
        InAppNotificationController controller;
        QVERIFY(controller.showInfoToast(u"hello"_qs).isNull());
        QVERIFY(controller.showSuccessToast(u"saved"_qs).isNull());
        QVERIFY(controller.showErrorToast(u"failed"_qs).isNull());
        QVERIFY(controller.showToast(nullptr, u"given no context"_qs).isNull());
        test::await(controller.showErrorDialog({u"Oops"_qs, std::nullopt}));
        // One warning for each of the five calls: three toast kinds, the toast given a null
        // context and the error dialog.
        QCOMPARE(log.count(u"InAppNotificationController Warning: context is null"_qs), 5);
    }

    void toastsShowBottomLeftAndCloseAfterTheirDuration_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("info") << "info" << 3000;
        QTest::newRow("success") << "success" << 3000;
        // Errors stay two seconds longer than the other kinds; the stacking test below depends on
        // the same difference.
        QTest::newRow("error") << "error" << 5000;
    }
    void toastsShowBottomLeftAndCloseAfterTheirDuration()
    {
        QFETCH(QString, kind);
        QFETCH(int, durationMs);
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl, {}, QSize(900, 600)));
        QVERIFY(RootScaffold::stateKey().currentContext());

        InAppNotificationController controller;
        const QString message = u"Profile Updated Successfully"_qs;
        // A QPointer turns null when the handle is destroyed, which lets the end of the test check
        // that the handle went with its toast.
        QPointer<ToastHandle> handle = kind == u"info" ? controller.showInfoToast(message)
            : kind == u"success"                       ? controller.showSuccessToast(message)
                                                       : controller.showErrorToast(message);
        QVERIFY(handle);
        // Lets the view create the toast's item before the tree is searched.
        QCoreApplication::processEvents();
        QCOMPARE(toasts(qml.window()).size(), 1);
        QQuickItem* toast = toasts(qml.window()).first();
        QCOMPARE(toast->property("kind").toString(), kind);
        auto* label = toast->findChild<QQuickItem*>(u"toastMessage"_qs);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), message);
        // The item's lower left corner in window coordinates. In a window 600 high with a margin
        // of 16 it lies at x 16, y 584.
        const QPointF bottomLeft = toast->mapToScene(QPointF(0, toast->height()));
        QCOMPARE(bottomLeft.x(), 16.0);
        QCOMPARE(bottomLeft.y(), 600.0 - 16.0);
        QVERIFY(toast->property("color").value<QColor>().isValid());

        // Stops one millisecond short, at 2999 for info or 4999 for error. Deletes are flushed
        // here too, so a toast closed too early would be missed by the count.
        time.timers.advance(milliseconds(durationMs - 1));
        flushDeletes();
        QCOMPARE(toasts(qml.window()).size(), 1);
        time.timers.advance(1ms);
        flushDeletes();
        QCOMPARE(toasts(qml.window()).size(), 0);
        QVERIFY(handle.isNull());
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    void toastsStackAndKindsHaveTheirOwnColours()
    {
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl, {}, QSize(900, 600)));
        InAppNotificationController controller;
        controller.showInfoToast(u"one"_qs);
        controller.showErrorToast(u"two"_qs);
        controller.showSuccessToast(u"three"_qs);
        QCoreApplication::processEvents();
        const auto shown = toasts(qml.window());
        QCOMPARE(shown.size(), 3);
        // A set merges equal values, so a size of 3 means no two kinds share a colour.
        QSet<QRgb> colours;
        for (auto* t : shown)
            colours << t->property("color").value<QColor>().rgb();
        QCOMPARE(colours.size(), 3);
        // The newest sits at the bottom.
        QVERIFY(shown[2]->mapToScene(QPointF()).y() > shown[0]->mapToScene(QPointF()).y());
        // After 3 s the info and success toasts have ended, while the error toast still has 2 s to
        // run.
        time.timers.advance(3s);
        flushDeletes();
        QCOMPARE(toasts(qml.window()).size(), 1);
        QCOMPARE(toasts(qml.window()).first()->property("kind").toString(), u"error"_qs);
    }

    void aPausedToastStaysUntilRestarted()
    {
        ScopedVirtualTime time;
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        InAppNotificationController controller;
        QPointer<ToastHandle> handle = controller.showInfoToast(u"generating"_qs, 100ms);
        // Stops the 100 ms countdown before any of it has passed; the 10 s that follow would
        // otherwise end the toast a hundred times over.
        handle->pause();
        time.timers.advance(10s);
        flushDeletes();
        QCOMPARE(toasts(qml.window()).size(), 1);
        // The toast gets its duration again from this point, so 100 ms more are enough to close
        // it.
        handle->restart();
        time.timers.advance(100ms);
        flushDeletes();
        QCOMPARE(toasts(qml.window()).size(), 0);
    }

    void errorDialogShowsThePresentedPair_data()
    {
        QTest::addColumn<PresentedError>("error");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        const QString type = u"Bad Response"_qs;
        // With a message, the error's type becomes the title and the message the body. Without
        // one, the type moves into the body and the title stays empty.
        QTest::newRow("with a message") << PresentedError{type, u"HTTP 502"_qs} << type << "HTTP 502";
        QTest::newRow("without a message") << PresentedError{type, std::nullopt} << "" << type;
    }
    void errorDialogShowsThePresentedPair()
    {
        QFETCH(PresentedError, error);
        QFETCH(QString, title);
        QFETCH(QString, message);
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl, {}, QSize(900, 600)));
        InAppNotificationController controller;
        auto task = controller.showErrorDialog(error);
        QVERIFY(task.isReady()); // does not wait for the dialog to close
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        QTRY_VERIFY(openPopup(context, "CustomAlertDialog"));
        QObject* dialog = openPopup(context, "CustomAlertDialog");
        QCOMPARE(dialog->property("title").toString(), title);
        QCOMPARE(dialog->property("message").toString(), message);
        auto* header = qvariant_cast<QQuickItem*>(dialog->property("header"));
        QVERIFY(header);
        // An empty title must hide the header, not merely leave it blank.
        QCOMPARE(header->isVisible(), !title.isEmpty());
        auto* body = qvariant_cast<QQuickItem*>(dialog->property("contentItem"));
        QCOMPARE(body->implicitWidth(), 468.0);

        // A toast shown meanwhile sits above the dialog's dimming.
        QTRY_VERIFY(dialog->property("opened").toBool());
        InAppNotificationController().showErrorToast(u"Connection Timeout"_qs);
        QCoreApplication::processEvents();
        QCOMPARE(toasts(qml.window()).size(), 1);
        QQuickItem* toast = toasts(qml.window()).first();
        (void)qml.window()->grabWindow(); // lays the new toast out
        // A point 4 pixels in from the left edge at half height, where the toast's plain
        // background is expected rather than its text. If the dialog's dimming lay over the toast,
        // the grabbed pixel would be darker than the colour property.
        const QPoint inToast = toast->mapToScene(QPointF(4, toast->height() / 2)).toPoint();
        QCOMPARE(qml.window()->grabWindow().pixelColor(inToast), toast->property("color").value<QColor>());

        // Pictures are written only when the environment names a directory. The data tag in the
        // file name keeps the rows from overwriting one another.
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            qml.window()->grabWindow().save(dir + u"/error-dialog-"_qs + QTest::currentDataTag()
                                            + u".png"_qs);
        }
        // Closing must also delete the dialog, which the guard shows by turning null. The raw
        // pointer is not used after the key press.
        QPointer<QObject> guard = dialog;
        QVERIFY(activate(qml.window()));
        QTest::keyClick(qml.window(), Qt::Key_Escape);
        QTRY_VERIFY(guard.isNull());
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // The panel's and the core's messages reach toasts, dialogs and snack bars as they came: each shows as
    // written, and an image named in one is never fetched.
    void messagesFromOutsideShowAsWritten_data()
    {
        QTest::addColumn<QString>("label");
        QTest::newRow("toast") << "toastMessage";
        QTest::newRow("alert title") << "alertTitle";
        QTest::newRow("alert message") << "alertMessage";
        QTest::newRow("confirmation title") << "confirmationTitle";
        QTest::newRow("confirmation message") << "confirmationMessage";
        QTest::newRow("snack bar") << "snackBarText";
    }
    void messagesFromOutsideShowAsWritten()
    {
        QFETCH(QString, label);
        // Stands in for the host named in the image tag, so a fetch would be seen as a connection.
        // Its port is put into the text below.
        test::TestHttpServer pixels;
        pixels.setReply(test::HttpReplySpec::ok("GIF89a"));
        const QString text
            = u"<font size=40><b>x</b></font><img src=\"http://127.0.0.1:%1/pixel\">"_qs.arg(pixels.port());
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl, {}, QSize(900, 600)));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        // Holds the confirmation's task past the branch that starts it, so the dialog can be
        // answered at the end. It stays empty in the rows that open something else.
        std::optional<QCoro::Task<bool>> confirmation;
        // The row's label name both picks which kind of message is opened and names the item that
        // is searched for afterwards.
        if (label == u"toastMessage")
            InAppNotificationController().showErrorToast(text);
        else if (label.startsWith(u"alert"))
            QVERIFY((CustomAlertDialog{text, text}.open(context)));
        else if (label.startsWith(u"confirmation"))
            confirmation.emplace(showConfirmationDialog(context, text, text));
        else
            m_app->container.read(messageAreaProvider)->show(text);
        // Waits for the item to exist before the next statement hands it to shownAsWritten(),
        // which gives an empty string when the text is drawn literally and a description of the
        // difference otherwise.
        QTRY_VERIFY(test::findShownItem(qml.window()->contentItem(), label));
        const QString differs
            = test::shownAsWritten(test::findShownItem(qml.window()->contentItem(), label), text);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));

        // Drawn, with time for an image request to go out.
        (void)qml.window()->grabWindow();
        // Real time, because a request would go over a real local socket that the virtual clock
        // does not drive.
        QTest::qWait(200);
        QCOMPARE(pixels.connectionCount(), 0);
        // The area lives in the container shared by the whole run, so a message left in it would
        // show up in the next test's window.
        m_app->container.read(messageAreaProvider)->clear();
        if (confirmation) {
            // Rejecting closes the dialog and lets the pending task finish while the window still
            // exists.
            QVERIFY(QMetaObject::invokeMethod(openPopup(context, "ConfirmationDialog"), "reject"));
            QTRY_VERIFY(confirmation->isReady());
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    void alertDialogShowCompletesWhenClosed()
    {
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        // fromErr() makes the same choice as the error dialog: a type with a message gives title
        // and body, a type alone becomes the body with no title.
        auto dialog = CustomAlertDialog::fromErr({u"Title"_qs, u"Body"_qs});
        QCOMPARE(dialog, (CustomAlertDialog{u"Title"_qs, u"Body"_qs}));
        QCOMPARE(CustomAlertDialog::fromErr({u"Only"_qs, std::nullopt}),
                 (CustomAlertDialog{std::nullopt, u"Only"_qs}));
        // Unlike showErrorDialog(), this task stays pending until the popup is closed. The popup
        // itself is already there when the call returns, so it is looked up without a retry.
        auto shown = dialog.show(context);
        QVERIFY(!shown.isReady());
        QObject* popup = openPopup(context, "CustomAlertDialog");
        QVERIFY(popup);
        QMetaObject::invokeMethod(popup, "accept");
        QTRY_VERIFY(shown.isReady());
        // With no context there is nothing to show the dialog in, and the task reports that by
        // throwing when awaited.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(dialog.show(nullptr)));
    }

    void confirmationDialogResolves_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        // For the two buttons the row's text is also the name of the method invoked on the popup.
        // Escape is sent as a key press and must count as a refusal.
        QTest::newRow("ok") << "accept" << true;
        QTest::newRow("cancel") << "reject" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void confirmationDialogResolves()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        auto answer = showConfirmationDialog(context, u"Delete profile?"_qs, u"It cannot be undone."_qs);
        QObject* popup = openPopup(context, "ConfirmationDialog");
        QVERIFY(popup);
        QCOMPARE(popup->property("title").toString(), u"Delete profile?"_qs);
        if (how == u"escape" && activate(qml.window()))
            QTest::keyClick(qml.window(), Qt::Key_Escape);
        else
            QMetaObject::invokeMethod(popup, how.toLatin1().constData());
        QTRY_VERIFY(answer.isReady());
        // A QCoro task can be moved but not copied, so it is handed over to await() here and not
        // used afterwards.
        QCOMPARE(test::await(std::move(answer)), expected);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // Centred with side margins of its own at every window width, and no binding loop while the window is
    // resized under it.
    void confirmationDialogKeepsClearOfTheWindowSides_data()
    {
        QTest::addColumn<QSize>("opened");
        QTest::addColumn<QSize>("resized");
        QTest::addColumn<QString>("message");
        const QString longMessage = u"Delete the profile, its configuration file and every setting of it? "
                                    u"It cannot be undone and the subscription must be added again."_qs;
        QTest::newRow("smallest window, long text") << QSize(368, 568) << QSize(368, 568) << longMessage;
        QTest::newRow("wide window, short text") << QSize(1024, 700) << QSize(1024, 700) << u"Sure?"_qs;
        QTest::newRow("narrowed while open") << QSize(1024, 700) << QSize(368, 568) << longMessage;
        QTest::newRow("widened while open") << QSize(368, 568) << QSize(1024, 700) << longMessage;
    }
    void confirmationDialogKeepsClearOfTheWindowSides()
    {
        QFETCH(QSize, opened);
        QFETCH(QSize, resized);
        QFETCH(QString, message);
        test::QmlTestHelper qml;
        auto* root = qobject_cast<QQuickItem*>(qml.load(appUrl, {}, opened));
        QVERIFY(root);
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        auto answer = showConfirmationDialog(context, u"Delete"_qs, message);
        QObject* popup = openPopup(context, "ConfirmationDialog");
        QVERIFY(popup);
        QTRY_VERIFY(popup->property("opened").toBool());
        for (int step = 1; step <= 4; ++step) {
            // Multiplies before dividing, so the last step lands exactly on the target. From
            // 1024x700 to 368x568 the first step gives 860x667 and the fourth 368x568. In the rows
            // with equal sizes nothing changes.
            const QSize size = opened + (resized - opened) * step / 4;
            qml.window()->resize(size);
            // The root item is given the same size as the window, and the events are handled at
            // each step so bindings are evaluated at the sizes in between too.
            root->setSize(size);
            QCoreApplication::processEvents();
        }
        const qreal x = popup->property("x").toReal();
        const qreal width = popup->property("width").toReal();
        const qreal room = context->width();
        // Checked first because the limits below are worked out from the context's width, which
        // must have followed the resize.
        QCOMPARE(room, qreal(resized.width()));
        // At least 24 must stay free on both sides, so in a 368 wide window the dialog can be at
        // most 320 wide.
        QVERIFY2(x >= 24 && x + width <= room - 24,
                 qPrintable(u"%1 + %2 in %3"_qs.arg(x).arg(width).arg(room)));
        // Compares the left gap with the right one; a difference of one pixel is allowed for
        // rounding.
        QVERIFY2(qAbs(x - (room - x - width)) <= 1,
                 qPrintable(u"%1 + %2 in %3"_qs.arg(x).arg(width).arg(room)));
        // The lower limit gives way in a window too narrow for 280 plus both margins. At 368 the
        // room is 320, so 280 still holds.
        QVERIFY(width >= qMin(280.0, room - 48) && width <= 560);
        const qreal y = popup->property("y").toReal();
        QVERIFY(y >= 0 && y + popup->property("height").toReal() <= context->height());
        if (const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(300);
            QVERIFY(qml.window()->grabWindow().save(
                dir + u"/confirmation-"_qs + QString::fromUtf8(QTest::currentDataTag()).replace(u' ', u'-')
                + u".png"_qs));
        }
        QMetaObject::invokeMethod(popup, "reject");
        QTRY_VERIFY(answer.isReady());
        QCOMPARE(test::await(std::move(answer)), false);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    void qrDialogEncodesItsDataAndKeepsTheCaptionOnOneLine()
    {
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        // Gives 360 characters, far more than fit on one line of the dialog, so the caption has to
        // be cut short rather than wrapped.
        const QString longCaption = QString(u"very long caption "_qs).repeated(20);
        QObject* popup
            = context->openPopup(QUrl(u"qrc:/Zindle/features/common/QrCodeDialog.qml"_qs),
                                 {{u"data"_qs, u"sing-box://import?url=https://example.com/sub"_qs},
                                  {u"message"_qs, longCaption}});
        QVERIFY(popup);
        auto* code = popup->findChild<QrCodeItem*>(u"qrCode"_qs);
        QVERIFY(code);
        // A QR symbol is never smaller than 21 modules a side, so this shows that data was encoded
        // without fixing the version.
        QVERIFY(code->moduleCount() >= 21);
        QCOMPARE(code->width(), 268.0);
        auto* caption = popup->findChild<QQuickItem*>(u"qrCaption"_qs);
        QVERIFY(caption->property("truncated").toBool());
        QCOMPARE(caption->property("lineCount").toInt(), 1);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));

        // Level L, version 1: 21 modules with finder patterns in three corners.
        const QImage modules = QrCodeItem::encode(u"hi"_qs);
        QCOMPARE(modules.width(), 21);
        // Index 1 is dark and 0 light. A finder pattern is 7 modules square, so the outer corners
        // of the three patterns are dark, and so is (6, 6), the inner corner of the top left one.
        QCOMPARE(modules.pixelIndex(0, 0), 1);
        QCOMPARE(modules.pixelIndex(20, 0), 1);
        QCOMPARE(modules.pixelIndex(0, 20), 1);
        QCOMPARE(modules.pixelIndex(6, 6), 1);
        QCOMPARE(modules.pixelIndex(1, 1), 0); // the light ring of a finder pattern
        QCOMPARE(modules.pixelIndex(7, 0), 0); // its separator
    }

    void hapticsFollowTheirPreference_data()
    {
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<int>("impacts");
        // An absent preference must behave as on, which is why the column is an optional and not a
        // plain bool.
        QTest::newRow("absent is on") << std::optional<bool>() << 3;
        QTest::newRow("on") << std::optional<bool>(true) << 3;
        QTest::newRow("off") << std::optional<bool>(false) << 0;
    }
    void hapticsFollowTheirPreference()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(int, impacts);
        // Shared with the container, so the test can still read what was recorded after the
        // service has used it.
        auto haptics = std::make_shared<RecordingHaptics>();
        ProviderContainer container{
            {overrideWith(hapticFeedbackProvider, std::shared_ptr<HapticFeedback>(haptics)),
             overrideWith(hapticFeedbackPreferenceProvider, stored)}};
        auto& service = container.notifier(hapticServiceProvider);
        test::await(service.lightImpact());
        test::await(service.mediumImpact());
        test::await(service.heavyImpact());
        QCOMPARE(haptics->impacts.size(), impacts);
        // With the preference off, the zero count above already says it all; otherwise the order
        // must match the order of the calls.
        if (impacts)
            QCOMPARE(haptics->impacts,
                     (QList<HapticFeedback::Strength>{HapticFeedback::Strength::light,
                                                      HapticFeedback::Strength::medium,
                                                      HapticFeedback::Strength::heavy}));
    }
};

QTEST_MAIN(NotificationTest)
#include "notification_test.moc"
