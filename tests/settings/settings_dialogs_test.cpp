/*
 * Drives the settings dialogs for text input, picker, slider and compact selection, partly as
 * plain values and partly through their QML popups in the app's own window. A popup test loads the
 * app with DialogHost, calls show() for a coroutine task, looks up the visible popup under the
 * notification context, operates its controls and then reads the task's result. In those tests
 * isReady() has to turn true before the task is awaited, so a popup that stays open fails at that
 * check. Refused text, a reset or a dismissal is expected to end the task with no value, not to
 * leave it pending.
 */
#include "core/notification/notification_context.h"
#include "core/utils/approximate_duration.h"
#include "core/utils/validators.h"
#include "features/settings/widget/compact_selection_dialog.h"
#include "features/settings/widget/settings_input_dialog.h"
#include "features/settings/widget/settings_picker_dialog.h"
#include "features/settings/widget/settings_slider_dialog.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

// Makes std::optional<int> known to Qt's meta type system, which carries the columns of a data
// table; portDialogThroughOk has one of this type.
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

const QUrl appUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);

// Matches the start of the class name, because a type defined in QML gets a generated suffix after
// its own name at run time. Only direct children of the context are looked at, and hidden ones are
// skipped, so a closed popup that still exists is not picked up. Gives null when nothing matches.
QObject* findPopup(NotificationContext* context, const char* typeName)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(typeName))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

// A named object of the popup, also among the items views create.
QObject* find(QObject* root, const QString& name)
{
    // findChild follows QObject ownership, which is enough for objects declared in the popup
    // itself. Its result wins over the slower walk below.
    if (QObject* found = root->findChild<QObject*>(name))
        return found;
    // Items created by a view may hang in the visual tree without being QObject children, so this
    // walk goes through childItems(). A visual child without an objectName is searched in turn by
    // the same function; one with a different name is not entered from here.
    for (QQuickItem* item : root->findChildren<QQuickItem*>())
        for (QQuickItem* child : item->childItems())
            if (child->objectName() == name)
                return child;
            else if (QObject* found = child->objectName().isEmpty() ? find(child, name) : nullptr)
                return found;
    return nullptr;
}

// Emits the control's clicked signal directly, so neither position nor focus matters. That would
// also work on a hidden button, which is why visibility is checked first. A failed check marks the
// test as failed but returns from this helper only, and the calling test runs on to its next
// statement.
void click(QObject* popup, const char* name)
{
    QObject* button = find(popup, QString::fromLatin1(name));
    QVERIFY2(button, name);
    QVERIFY2(button->property("visible").toBool(), name);
    QMetaObject::invokeMethod(button, "clicked");
}

// Empty text, letters and numbers outside the range of int clear ok and give no value. A leading
// zero does not: "080" parses as 80, so refusing it is left to the dialog's validator.
std::optional<int> parseWhole(const QString& text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// The dialogs open over the root context of the app's own root view.
struct DialogHost
{
    test::QmlTestHelper qml;
    NotificationContext* context = nullptr;

    // The context is read after the load, since it comes from the root view that App.qml creates.
    // A null context counts as a failed load, so tests that verify load() can pass the context on
    // without another check. The pointer is only borrowed.
    bool load()
    {
        if (!qml.load(appUrl))
            return false;
        context = RootScaffold::stateKey().currentContext();
        return context != nullptr;
    }
};

} // namespace

class SettingsDialogsTest : public QObject
{
    Q_OBJECT

private slots:
    void suggestionsFollowTheTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        // Both a1 and b1 contain "1". With more than one match the list narrows to the matches,
        // and the typed text is not added.
        QTest::newRow("two matches") << "1" << QStringList{"a1", "b1"};
        QTest::newRow("one match: the text first, then the others")
            << "c" << QStringList{"c", "a1", "b1", "c2"};
        // The typed text moves to the front and its equal entry is left out of the rest, so c2
        // comes once although it is both typed and a known value.
        QTest::newRow("exact match is not repeated") << "c2" << QStringList{"c2", "a1", "b1"};
        QTest::newRow("case differs: kept apart") << "C2" << QStringList{"C2", "a1", "b1", "c2"};
        // An empty text is not put in front as a suggestion of its own.
        QTest::newRow("empty: every value") << "" << QStringList{"a1", "b1", "c2"};
        // Without a match the list is built as for a single match, so the known values stay
        // reachable while something new is typed.
        QTest::newRow("no match") << "z" << QStringList{"z", "a1", "b1", "c2"};
    }
    void suggestionsFollowTheTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QCOMPARE(settingsSuggestions({"a1", "b1", "c2"}, typed), expected);
    }

    void approximateDurations_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0LL << "zero";
        QTest::newRow("one second") << 1LL << "1 second";
        QTest::newRow("59 seconds") << 59LL << "59 seconds";
        QTest::newRow("60 seconds") << 60LL << "1 minute";
        // 90 / 60 is 1.5, and a half rounds up.
        QTest::newRow("90 seconds round up") << 90LL << "2 minutes";
        QTest::newRow("10 minutes") << 600LL << "10 minutes";
        QTest::newRow("59 minutes") << 3540LL << "59 minutes";
        QTest::newRow("60 minutes") << 3600LL << "1 hour";
        QTest::newRow("12 hours") << 12 * 3600LL << "12 hours";
        // The unit is chosen from the exact length and not from the rounded one: 86399 seconds is
        // below a day, so it stays in hours, and 23.9997 hours rounds to 24 instead of turning
        // into "1 day".
        QTest::newRow("a second short of a day") << 86399LL << "24 hours";
        QTest::newRow("1 day") << 86400LL << "1 day";
        QTest::newRow("36 hours round up") << 36 * 3600LL << "2 days";
        QTest::newRow("6 days") << 6 * 86400LL << "6 days";
        QTest::newRow("1 week") << 7 * 86400LL << "1 week";
        QTest::newRow("30 days") << 30 * 86400LL << "1 month";
        // 29 / 7 is about 4.1, hence 4 weeks; the row for 30 days marks where months take over.
        QTest::newRow("29 days") << 29 * 86400LL << "4 weeks";
        // One day below the start of years, so the result is still given in months, even though 12
        // of them would read as a year.
        QTest::newRow("364 days") << 364 * 86400LL << "12 months";
        QTest::newRow("365 days") << 365 * 86400LL << "1 year";
        QTest::newRow("400 days") << 400 * 86400LL << "1 year";
    }
    void approximateDurations()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, expected);
        QCOMPARE(approximateDuration(std::chrono::seconds(seconds)), expected);
    }

    // Calls initialText() without opening a popup. The text comes from presentValue if that gives
    // one, otherwise from the plain value, and is empty when there is no initial value.
    void inputInitialText()
    {
        SettingsInputDialog<int> none{.title = "t"};
        QCOMPARE(none.initialText(), QString());
        SettingsInputDialog<int> plain{.title = "t", .initialValue = 12};
        QCOMPARE(plain.initialText(), u"12"_qs);
        SettingsInputDialog<int> presented{
            .title = "t", .initialValue = 12, .presentValue = [](const int& v) {
                return std::optional<QString>(QString::number(v * 2));
            }};
        QCOMPARE(presented.initialText(), u"24"_qs);
        // A presenter may decline by returning no text; the field then falls back to the plain "5"
        // and does not start empty.
        SettingsInputDialog<int> presenterWithout{
            .title = "t", .initialValue = 5, .presentValue = [](const int&) {
                return std::optional<QString>();
            }};
        QCOMPARE(presenterWithout.initialText(), u"5"_qs);
    }

    // The port dialog as the profile page and the options page use it, through its QML.
    void portDialogThroughOk_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<int>>("expected");
        // "0" and "65536" both parse as int, so it is isPort that has to turn them down.
        QTest::newRow("zero") << "0" << std::optional<int>();
        // Parsed, this would be the valid port 80. It yields no value only because the validator
        // refuses it on account of the leading zero.
        QTest::newRow("leading zero") << "080" << std::optional<int>();
        QTest::newRow("above the range") << "65536" << std::optional<int>();
        QTest::newRow("empty") << "" << std::optional<int>();
        QTest::newRow("a port") << "8080" << std::optional<int>(8080);
    }
    void portDialogThroughOk()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<int>, expected);
        DialogHost host;
        QVERIFY(host.load());
        // The designated initializers have to follow the order in which the dialog type declares
        // its fields; swapping two of them does not compile.
        SettingsInputDialog<int> dialog{.title = "Port",
                                        .initialValue = 2334,
                                        .mapTo = parseWhole,
                                        .validator = isPort,
                                        .digitsOnly = true};
        // The popup must already be visible when show() hands back its task, because findPopup
        // looks once and does not wait.
        auto result = dialog.show(host.context);
        QObject* popup = findPopup(host.context, "SettingsInputDialog");
        QVERIFY(popup);
        auto* field = popup->findChild<QObject*>(u"inputField"_qs);
        QCOMPARE(field->property("text").toString(), u"2334"_qs);
        // The reset and custom buttons exist in the popup even when the dialog has no such action;
        // they are merely hidden, so the test checks visibility and not absence.
        QVERIFY(!popup->findChild<QObject*>(u"resetButton"_qs)->property("visible").toBool());
        QVERIFY(!popup->findChild<QObject*>(u"customButton"_qs)->property("visible").toBool());
        // Replaces the text in one step instead of typing it, so key handling plays no part in
        // what OK receives.
        field->setProperty("text", typed);
        click(popup, "okButton");
        // Spins the event loop until the task has finished. Refused text ends the dialog as well,
        // with no value, so this wait applies to each row alike.
        QTRY_VERIFY(result.isReady());
        // A QCoro task can be moved but not copied, so await takes it over and result must not be
        // used afterwards.
        QCOMPARE(test::await(std::move(result)), expected);
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    void digitsOnlyFieldRefusesLetters()
    {
        DialogHost host;
        QVERIFY(host.load());
        // Key events sent to a window go to its active focus item, and an item can have active
        // focus only while its window is active.
        host.qml.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(host.qml.window()));
        SettingsInputDialog<int> dialog{.title = "Port", .mapTo = parseWhole, .digitsOnly = true};
        auto result = dialog.show(host.context);
        QObject* popup = findPopup(host.context, "SettingsInputDialog");
        auto* field = qobject_cast<QQuickItem*>(popup->findChild<QObject*>(u"inputField"_qs));
        // Keys sent before the field has taken focus would go elsewhere and make the text below
        // come out short.
        QTRY_VERIFY(field->hasActiveFocus());
        QCOMPARE(field->property("text").toString(), QString());
        // Sends a, 1, b, 2; the letters are dropped one by one while the digits around them are
        // kept, which leaves "12".
        for (const char key : {'a', '1', 'b', '2'})
            QTest::keyClick(host.qml.window(), key);
        QCOMPARE(field->property("text").toString(), u"12"_qs);
        // Return in the field confirms like the OK button, with the same parsing.
        QTest::keyClick(host.qml.window(), Qt::Key_Return);
        QTRY_VERIFY(result.isReady());
        QCOMPARE(test::await(std::move(result)), std::optional<int>(12));
    }

    // Without mapTo the typed text can serve as the result only if the value type is itself text.
    // An int dialog then has nothing to convert with and gives no value, even for "12". The
    // validator still applies to text values.
    void okWithoutMappingGivesTextOnlyForTextValues()
    {
        SettingsInputDialog<int> numbers{.title = "n"};
        QCOMPARE(numbers.okResult(u"12"_qs), std::optional<int>());
        SettingsInputDialog<QString> texts{.title = "t"};
        QCOMPARE(texts.okResult(u"abc"_qs), std::optional<QString>(u"abc"_qs));
        SettingsInputDialog<QString> refused{.title = "t",
                                             .validator = [](const QString& s) { return !s.isEmpty(); }};
        QCOMPARE(refused.okResult(QString()), std::optional<QString>());
    }

    void customActionRunsDespiteTheValidatorAndSkipsTheMapping_data()
    {
        QTest::addColumn<bool>("textValue");
        QTest::newRow("whole numbers") << false;
        QTest::newRow("text") << true;
    }
    // The value type is a template argument while the data row is known only at run time, so each
    // branch builds its own dialog type. Text is returned as it stands in the field; for int there
    // is no value, because the mapping is not run.
    void customActionRunsDespiteTheValidatorAndSkipsTheMapping()
    {
        QFETCH(bool, textValue);
        DialogHost host;
        QVERIFY(host.load());
        // The counters are declared ahead of the dialogs because the callbacks hold references to
        // them and may run as long as the popup is open.
        int runs = 0;
        int mapped = 0;
        // Turns down all text, so a custom action that went through the validator as OK does could
        // not return "abc" below.
        const auto refuse = [](const QString&) { return false; };
        QString outcome;
        if (textValue) {
            SettingsInputDialog<QString> dialog{.title = "t",
                                                .initialValue = u"abc"_qs,
                                                .mapTo =
                                                    [&mapped](const QString& s) {
                                                        ++mapped;
                                                        // The added mark would make a mapping visible in the
                                                        // result: "abc!" instead of "abc".
                                                        return std::optional<QString>(s + u"!"_qs);
                                                    },
                                                .validator = refuse,
                                                .customAction = SettingsInputDialog<QString>::CustomAction{
                                                    u"Disable"_qs, [&runs] { ++runs; }}};
            auto result = dialog.show(host.context);
            QObject* popup = findPopup(host.context, "SettingsInputDialog");
            QVERIFY(popup);
            QCOMPARE(popup->findChild<QObject*>(u"customButton"_qs)->property("text").toString(),
                     u"Disable"_qs);
            click(popup, "customButton");
            QTRY_VERIFY(result.isReady());
            QCOMPARE(test::await(std::move(result)), std::optional<QString>(u"abc"_qs));
        } else {
            SettingsInputDialog<int> dialog{
                .title = "t",
                .initialValue = 3,
                .mapTo =
                    [&mapped](const QString& s) {
                        ++mapped;
                        return parseWhole(s);
                    },
                .validator = refuse,
                .customAction = SettingsInputDialog<int>::CustomAction{u"Disable"_qs, [&runs] { ++runs; }},
                .digitsOnly = true};
            auto result = dialog.show(host.context);
            QObject* popup = findPopup(host.context, "SettingsInputDialog");
            QVERIFY(popup);
            click(popup, "customButton");
            QTRY_VERIFY(result.isReady());
            // The field holds 3, which parseWhole could read, yet the outcome is empty: the action
            // has done its work and there is no number to hand on.
            QCOMPARE(test::await(std::move(result)), std::optional<int>());
        }
        QCOMPARE(runs, 1);
        QCOMPARE(mapped, 0);
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    void suggestionFieldListsAndTakesASuggestion()
    {
        DialogHost host;
        QVERIFY(host.load());
        host.qml.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(host.qml.window()));
        int resets = 0;
        SettingsInputDialog<QString> dialog{.title = "Choose",
                                            .possibleValues = QList<QString>{"a1", "b1", "c2"},
                                            .onReset = [&resets] { ++resets; }};
        auto result = dialog.show(host.context);
        QObject* popup = findPopup(host.context, "SettingsInputDialog");
        auto* list = popup->findChild<QQuickItem*>(u"suggestionList"_qs);
        QTRY_VERIFY(list->isVisible());
        // Nothing is typed yet, so the three possible values are listed as they are.
        QCOMPARE(list->property("count").toInt(), 3);
        auto* field = popup->findChild<QObject*>(u"inputField"_qs);
        field->setProperty("text", u"c"_qs);
        // "c" matches only c2, so the list is the typed text followed by the three values: c, a1,
        // b1, c2.
        QCOMPARE(list->property("count").toInt(), 4);
        click(popup, "resetButton");
        QTRY_VERIFY(result.isReady());
        // The "c" left in the field is not returned; a reset reports itself through onReset alone.
        QCOMPARE(test::await(std::move(result)), std::optional<QString>());
        QCOMPARE(resets, 1);
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    void pickerAndCompactReturnTheTappedOption_data()
    {
        QTest::addColumn<bool>("compact");
        QTest::addColumn<int>("tapped");
        QTest::newRow("picker, another") << false << 2;
        QTest::newRow("picker, the selected one") << false << 1;
        QTest::newRow("compact, another") << true << 0;
        QTest::newRow("compact, the selected one") << true << 1;
    }
    // Taps an option by its index and expects the value at that index: 2 gives 30, 1 gives 20.
    // Tapping the option that is already selected returns its value too, so a caller can tell it
    // from a dismissal.
    void pickerAndCompactReturnTheTappedOption()
    {
        QFETCH(bool, compact);
        QFETCH(int, tapped);
        DialogHost host;
        QVERIFY(host.load());
        const QList<int> options{10, 20, 30};
        const auto present = [](const int& v) { return u"Option %1"_qs.arg(v); };
        // Both dialogs yield the same task type, so one variable serves either branch. The dialog
        // itself is a temporary that is gone at the end of its statement while the popup stays
        // open, so the test holds only if show() does not need that object later.
        QCoro::Task<std::optional<int>> result;
        if (compact)
            result = CompactSelectionDialog<int>{.title = "Pick",
                                                 .options = options,
                                                 .selected = 20,
                                                 .present = present}
                         .show(host.context);
        else
            result = SettingsPickerDialog<int>{
                .title = "Pick", .selected = 20, .options = options, .present = present, .onReset = [] {
                }}.show(host.context);
        QObject* popup = findPopup(host.context, compact ? "CompactSelectionDialog" : "SettingsPickerDialog");
        QVERIFY(popup);
        // The options may be created some time after the popup opens. Waiting for the last of the
        // three keeps the lookups below from running too early.
        QTRY_VERIFY(find(popup, u"option2"_qs));
        // The selected value 20 sits at index 1 of the options.
        QVERIFY(find(popup, u"option1"_qs)->property("selected").toBool());
        click(popup, qPrintable(u"option%1"_qs.arg(tapped)));
        QTRY_VERIFY(result.isReady());
        QCOMPARE(test::await(std::move(result)), std::optional<int>(options.at(tapped)));
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    void pickerResetRunsItsActionAndGivesNoValue()
    {
        DialogHost host;
        QVERIFY(host.load());
        int resets = 0;
        auto result = SettingsPickerDialog<int>{.title = "Pick",
                                                .selected = 1,
                                                .options = {1, 2},
                                                .present = [](const int& v) { return QString::number(v); },
                                                .onReset = [&resets] { ++resets; }}
                          .show(host.context);
        click(findPopup(host.context, "SettingsPickerDialog"), "resetButton");
        QTRY_VERIFY(result.isReady());
        // The selected value 1 is not handed back, so the caller cannot mistake a reset for a
        // choice.
        QCOMPARE(test::await(std::move(result)), std::optional<int>());
        QCOMPARE(resets, 1);
    }

    void sliderReturnsItsExactValue()
    {
        DialogHost host;
        QVERIFY(host.load());
        // Sixty divisions between 1 and 60 make a step of 59 / 60, about 0.983, so the stops do
        // not fall on whole minutes. The presenter cuts the minutes down to a whole number before
        // it builds the text.
        SettingsSliderDialog dialog{
            .title = "URL Test Interval",
            .initialValue = 1,
            .onReset = [] {},
            .min = 1,
            .max = 60,
            .divisions = 60,
            .present
            = [](double minutes) { return approximateDuration(std::chrono::seconds(qint64(minutes) * 60)); }};
        auto result = dialog.show(host.context);
        QObject* popup = findPopup(host.context, "SettingsSliderDialog");
        QVERIFY(popup);
        auto* chip = popup->findChild<QObject*>(u"valueChip"_qs);
        QCOMPARE(chip->property("text").toString(), u"1 minute"_qs);
        auto* slider = popup->findChild<QObject*>(u"slider"_qs);
        QMetaObject::invokeMethod(slider, "increase");
        QMetaObject::invokeMethod(slider, "increase");
        // Two steps from 1 lead to about 2.967. The cast cuts this to 2, so the chip shows 120
        // seconds as "2 minutes" although the slider stands close to 3.
        QCOMPARE(chip->property("text").toString(), u"2 minutes"_qs);
        click(popup, "okButton");
        QTRY_VERIFY(result.isReady());
        const std::optional<double> value = test::await(std::move(result));
        QVERIFY(value);
        // The result is the slider's own position and not the rounded number on the chip. The
        // small tolerance allows for floating-point error in the steps, and 17 digits print a
        // double precisely enough to tell it from its neighbours.
        QVERIFY2(qAbs(*value - (1.0 + 2 * 59.0 / 60.0)) < 1e-9, qPrintable(QString::number(*value, 'g', 17)));
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    // Barrier, close button and Cancel never give a value, whatever the dialog.
    void dismissalsGiveNoValue_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("how");
        for (const char* dialog : {"input", "picker", "slider", "compact"}) {
            for (const char* how : {"barrier", "closeButton", "cancelButton"}) {
                // Skips one of the twelve combinations, so eleven rows run. The names are wrapped
                // in QByteArray because comparing two const char pointers with == would compare
                // addresses.
                if (QByteArray(dialog) == "compact" && QByteArray(how) == "cancelButton")
                    continue;
                QTest::addRow("%s, %s", dialog, how)
                    << QString::fromLatin1(dialog) << QString::fromLatin1(how);
            }
        }
    }
    // Each dialog starts with a value or selection, so a dismissal that wrongly returned the
    // current state would be noticed. The counter also shows that dismissing is not treated as a
    // reset; the compact dialog is given no reset action, so there it stays at zero anyway.
    void dismissalsGiveNoValue()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, how);
        DialogHost host;
        QVERIFY(host.load());
        int resets = 0;
        const auto reset = [&resets] { ++resets; };
        const auto present = [](const QString& v) { return v; };
        // The dialogs differ in value type, so hasValue reduces their tasks to one common type
        // that a single variable can hold.
        QCoro::Task<bool> result;
        const char* type = nullptr;
        if (dialog == u"input") {
            type = "SettingsInputDialog";
            result = hasValue(
                SettingsInputDialog<QString>{.title = "t", .initialValue = u"x"_qs, .onReset = reset}.show(
                    host.context));
        } else if (dialog == u"picker") {
            type = "SettingsPickerDialog";
            result = hasValue(SettingsPickerDialog<QString>{
                .title = "t", .selected = "a", .options = {"a", "b"}, .present = present, .onReset = reset}
                                  .show(host.context));
        } else if (dialog == u"slider") {
            type = "SettingsSliderDialog";
            result = hasValue(SettingsSliderDialog{
                .title = "t", .initialValue = 3, .onReset = reset, .min = 1, .max = 10, .divisions = 9}
                                  .show(host.context));
        } else {
            type = "CompactSelectionDialog";
            result = hasValue(CompactSelectionDialog<QString>{
                .title = "t", .options = {"a", "b"}, .selected = u"a"_qs, .present = present}
                                  .show(host.context));
        }
        QObject* popup = findPopup(host.context, type);
        QVERIFY(popup);
        // The barrier is hit with a real mouse click near the window's top left corner, outside
        // the popup. The other two ways are buttons, and the row's text is their objectName.
        if (how == u"barrier")
            QTest::mouseClick(host.qml.window(), Qt::LeftButton, {}, QPoint(3, 3));
        else
            click(popup, qPrintable(how));
        QTRY_VERIFY(result.isReady());
        QCOMPARE(test::await(std::move(result)), false);
        QCOMPARE(resets, 0);
        QVERIFY2(host.qml.warnings().isEmpty(), qPrintable(host.qml.warnings().join(u'\n')));
    }

    // With no context there is nowhere to open a popup, so the task has to finish by itself. The
    // initial "x" must not leak out as a result. No app is loaded here.
    void noContextGivesNoValue()
    {
        SettingsInputDialog<QString> dialog{.title = "t", .initialValue = u"x"_qs};
        QCOMPARE(test::await(dialog.show(nullptr)), std::optional<QString>());
    }

private:
    // Takes the task by value, so the coroutine frame owns it while suspended; a reference could
    // outlive the temporary that callers pass in.
    template <typename T> static QCoro::Task<bool> hasValue(QCoro::Task<std::optional<T>> task)
    {
        const std::optional<T> value = co_await std::move(task);
        co_return value.has_value();
    }
};

// The popups need a window and input events, so this main function creates an application with GUI
// support. The moc output is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_MAIN(SettingsDialogsTest)
#include "settings_dialogs_test.moc"
