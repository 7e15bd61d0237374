/*
 * Drives ViewModel, AsyncState and RowListModel through their public behaviour. One writable count
 * feeds a label that is built at once and a name that takes 100 ms, and TestViewModel binds
 * members to all three. The view model tests mostly follow one path: set the count in a container,
 * let the bindings update, advance virtual time where the name or an action is involved, then
 * compare members and signal counts. Spies are attached after the view model is built, so they
 * count only what comes later. Containers are declared before the view models that use them and so
 * outlive them.
 */
#include "core/async/timer_source.h"
#include "core/async/uncaught_error.h"
#include "core/providers/provider_container.h"
#include "core/providers/provider_scope.h"
#include "core/viewmodel/row_list_model.h"
#include "core/viewmodel/view_model.h"
#include "fixtures/log_capture.h"
#include "fixtures/timed_tasks.h"
#ifndef ZINDLE_VIEWMODEL_TEST_WITHOUT_QML
#include "fixtures/qml_test_helper.h"

#include <QQmlEngine>
#endif
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// The single source the other providers watch. It starts at 1, so a fresh view model shows count
// 1, parity "odd" and "label-1".
const StateProvider<int> countProvider{"countProvider", [](Ref&) { return 1; }};

// Fails while the count is negative.
const Provider<QString> labelProvider{"labelProvider", [](Ref& ref) {
                                          // The watch comes before the throw, so a failed build
                                          // still depends on the count: after -1 fails, setting 5
                                          // builds again and gives "label-5".
                                          const int count = ref.watch(countProvider);
                                          if (count < 0)
                                              throw std::runtime_error("negative count");
                                          // Runs within the build itself, with no suspension, so a
                                          // bound label is up to date as soon as setState returns.
                                          return QStringLiteral("label-%1").arg(count);
                                      }};

// The count is taken by value into the coroutine, so the name is made from the number the build
// started with, even if the provider's count changes during the sleep.
QCoro::Task<QString> nameAfterADelay(int count)
{
    // The sleep comes before the check, so a negative count is first seen as loading and becomes
    // an error only 100 ms later.
    co_await sleep(100ms);
    if (count < 0)
        throw std::runtime_error("no name for a negative count");
    co_return QStringLiteral("name-%1").arg(count);
}

// Loads for 100 ms on every change of the count.
const FutureProvider<QString> nameProvider{"nameProvider",
                                           [](Ref ref) { return nameAfterADelay(ref.watch(countProvider)); }};

} // namespace

// A view model as screens write them: bound members, an action with its busy flag.
class TestViewModel : public zindle::ViewModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(QString parity READ parity NOTIFY parityChanged)
    Q_PROPERTY(QString label READ label NOTIFY labelChanged)
    Q_PROPERTY(zindle::AsyncState labelState READ labelState NOTIFY labelStateChanged)
    Q_PROPERTY(zindle::AsyncState name READ name NOTIFY nameChanged)
    Q_PROPERTY(bool saving READ saving NOTIFY savingChanged)

public:
    // The constructor the QML engine uses, and the one for running with no container passed in.
    // The container then comes from ProviderScope, so it has to be mounted before the object is
    // made.
    explicit TestViewModel(QObject* parent = nullptr)
        : ViewModel(parent)
    {
        // Called from the body, when the members already exist. The first bind stores the
        // provider's present value straight away, and a default initialiser running later would
        // overwrite it.
        bindAll();
    }
    explicit TestViewModel(ProviderContainer& container)
        : ViewModel(container)
    {
        bindAll();
    }

    [[nodiscard]] int count() const { return m_count; }
    [[nodiscard]] QString parity() const { return m_parity; }
    [[nodiscard]] QString label() const { return m_label; }
    [[nodiscard]] AsyncState labelState() const { return m_labelState; }
    [[nodiscard]] AsyncState name() const { return m_name; }
    // Derived from the busy flag rather than stored, so it stays true while at least one of
    // several overlapping saves is running.
    [[nodiscard]] bool saving() const { return m_saving.running(); }

    // Stores the task's value in result; `received` outlives the view model, so a test can tell a delivery
    // to a destroyed one.
    void save(QCoro::Task<int> task, std::shared_ptr<int> received = std::make_shared<int>(0))
    {
        // The callback holds a raw this and a shared received. It may therefore touch the view
        // model only because run drops the delivery once the view model is gone; received stays
        // readable by the test either way.
        run(m_saving, std::move(task), [this, received](int value) {
            m_result = value; // touches the view model: ASan reports a delivery after its end
            *received = value;
        });
    }
    // With a callback that throws.
    void saveAndFailOnResult(QCoro::Task<int> task)
    {
        // Nothing here writes m_result, so result() stays empty and a test can tell a failed
        // delivery from a completed one.
        run(m_saving, std::move(task), [](int) { throw std::runtime_error("onResult failed"); });
    }
    // Empty until a save has delivered, which keeps "no result" apart from a delivered 0.
    [[nodiscard]] std::optional<int> result() const { return m_result; }

    // Listens to the label: what it hears, and whether it hears the current label at once.
    void listenToLabel(bool fireImmediately)
    {
        // The callback receives labels only. A failed build adds nothing to heard: counts 2, -1, 3
        // leave "label-2" and "label-3".
        listen(
            labelProvider, [this](const QString& label) { heard << label; }, fireImmediately);
    }
    QStringList heard;

signals:
    void countChanged();
    void parityChanged();
    void labelChanged();
    void labelStateChanged();
    void nameChanged();
    void savingChanged();

private:
    // Several members may be bound to one provider. Each compares its own new value with its old
    // one and emits its own signal, so countChanged can fire while parityChanged stays silent.
    void bindAll()
    {
        bind(m_count, countProvider, &TestViewModel::countChanged);
        // The mapping runs before the comparison: going from 1 to 3 maps "odd" to "odd" and emits
        // nothing. Comparing the remainder with 0 also keeps negative counts right, since -1 % 2
        // is -1 in C++.
        bind(m_parity, countProvider, &TestViewModel::parityChanged,
             [](int c) { return c % 2 == 0 ? QStringLiteral("even") : QStringLiteral("odd"); });
        bind(m_label, labelProvider, &TestViewModel::labelChanged);
        // Bound to the same provider as m_label, so one failing build shows both treatments: the
        // plain string keeps its text and the AsyncState turns into the error.
        bind(m_labelState, labelProvider, &TestViewModel::labelStateChanged);
        bind(m_name, nameProvider, &TestViewModel::nameChanged);
    }

    // This 0 is replaced during construction. Where the first build fails, as the label's does for
    // a count of -2, the member keeps its default instead.
    int m_count = 0;
    QString m_parity;
    QString m_label;
    AsyncState m_labelState;
    AsyncState m_name;
    // Emits savingChanged when the flag turns over, not once per run: two overlapping saves give
    // one signal at the first start and one at the last end.
    Busy m_saving{this, &TestViewModel::savingChanged};
    std::optional<int> m_result;
};

namespace {

// Collects what reaches the uncaught-error handler while alive.
struct UncaughtErrors
{
    UncaughtErrors()
    {
        // The handler keeps a pointer to this object, so the object must stay where it is and must
        // remove the handler before it goes.
        setUncaughtErrorHandler([this](const ErrorInfo& e) { texts << e.text(); });
    }
    // Sets an empty handler rather than restoring an earlier one, so two of these must not
    // overlap: the first to end would silence the other.
    ~UncaughtErrors() { setUncaughtErrorHandler({}); }
    QStringList texts;
};

// Lets the data rows name a state by text. A text that matches none of the branches falls through
// to the last return, which is how "reloading twice" gets its value.
AsyncValue<int> asyncValueOf(const QString& kind)
{
    // The rows expect this 4 as value or previous value, and "#4" once it has been mapped.
    const auto data = AsyncValue<int>::data(4);
    const auto error = AsyncValue<int>::error({std::make_exception_ptr(std::runtime_error("boom")), {}});
    if (kind == "loading")
        return AsyncValue<int>::loading();
    if (kind == "data")
        return data;
    if (kind == "error")
        return error;
    if (kind == "reloading after data")
        return AsyncValue<int>::reloading(data);
    if (kind == "reloading after error")
        return AsyncValue<int>::reloading(error);
    // Two reloads in a row, with no result between them. The previous value has to come through
    // both layers, so the row still expects 4.
    return AsyncValue<int>::reloading(AsyncValue<int>::reloading(data));
}

} // namespace

class ViewModelTest : public QObject
{
    Q_OBJECT

    // Virtual time for every test; at its end, builds still asleep (the name loads for 100 ms) run out after
    // their view model and container have gone, so that nothing is left suspended for the leak checker.
    std::optional<ScopedVirtualTime> m_time;

private slots:
    // Qt Test calls init and cleanup around each data row, not just each function, so every row
    // starts with a new virtual clock.
    void init() { m_time.emplace(); }
    void cleanup()
    {
        // The advance needs the virtual clock still installed, so it comes before the reset. An
        // hour is far beyond the 100 ms a name takes.
        m_time->timers.advance(std::chrono::hours(1));
        m_time.reset();
    }

    // A list keeps its rows when their keys stay in order: only changed rows report, with the roles that
    // changed; anything else resets it.
    void rowListChangesInPlace_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<int>>("delays");
        QTest::addColumn<QStringList>("changes"); // "row:roles" per dataChanged, or "reset"
        QTest::addColumn<int>("countSignals");
        const QStringList abc{"a", "b", "c"};
        // Each row is compared with a model already holding a, b, c with delays 10, 20, 30. The
        // lists here are what the second setRows passes.
        QTest::newRow("nothing changed") << abc << QList<int>{10, 20, 30} << QStringList{} << 0;
        QTest::newRow("one delay") << abc << QList<int>{10, 25, 30} << QStringList{"1:delay"} << 0;
        QTest::newRow("two rows") << abc << QList<int>{11, 20, 31} << QStringList{"0:delay", "2:delay"} << 0;
        // The same three keys in another order cannot be updated in place, so the model resets;
        // the count is still 3 and countChanged stays silent.
        QTest::newRow("reordered") << QStringList{"b", "a", "c"} << QList<int>{20, 10, 30}
                                   << QStringList{"reset"} << 0;
        // Three rows become four, so the reset comes with exactly one countChanged.
        QTest::newRow("a row added") << QStringList{"a", "b", "c", "d"} << QList<int>{10, 20, 30, 40}
                                     << QStringList{"reset"} << 1;
        QTest::newRow("emptied") << QStringList{} << QList<int>{} << QStringList{"reset"} << 1;
    }
    void rowListChangesInPlace()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<int>, delays);
        // Marks the row at position 0 as selected. While the keys keep their order that flag is
        // equal before and after, so only the delay can differ.
        const auto rowsOf = [](const QStringList& tags, const QList<int>& values) {
            QList<QVariantMap> rows;
            for (qsizetype i = 0; i < tags.size(); ++i)
                rows << QVariantMap{{"tag", tags[i]}, {"delay", values[i]}, {"selected", i == 0}};
            return rows;
        };
        // The first argument names the roles, the second the role whose value identifies a row.
        // Whether setRows may keep its rows is decided by comparing these keys.
        RowListModel model({"tag", "delay", "selected"}, "tag");
        // Follows the model's signals and re-checks its indexes and row counts on each change,
        // reporting a broken model contract as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Filled before the recorders are connected, so the reset of this first fill does not
        // appear in changes.
        model.setRows(rowsOf({"a", "b", "c"}, {10, 20, 30}));
        QCOMPARE(model.count(), 3);
        QStringList changes;
        connect(&model, &QAbstractItemModel::dataChanged, &model,
                [&](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    // Holds the model to one signal per changed row. With rows 0 and 2 changed, a
                    // single 0 to 2 range would wrongly report row 1. On failure the macro returns
                    // from this lambda only, but the failure is recorded.
                    QCOMPARE(from.row(), to.row());
                    QStringList names;
                    for (int role : roles)
                        names << QString::fromLatin1(model.roleNames().value(role));
                    changes << QStringLiteral("%1:%2").arg(from.row()).arg(names.join(u','));
                });
        connect(&model, &QAbstractItemModel::modelReset, &model, [&] { changes << QStringLiteral("reset"); });
        QSignalSpy count(&model, &RowListModel::countChanged);

        model.setRows(rowsOf(keys, delays));
        QTEST(changes, "changes");
        QTEST(int(count.count()), "countSignals");
        QCOMPARE(model.count(), keys.size());
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QCOMPARE(model.get(int(i)).value("tag").toString(), keys[i]);
            // Reads the same row by index and role number, where get reads it by row and role
            // name. The number is looked up backwards from roleNames, so the test does not depend
            // on how roles are numbered.
            QCOMPARE(model.data(model.index(int(i)), model.roleNames().key("delay")).toInt(), delays[i]);
        }
        // One past the last row yields an empty map rather than an out-of-range access; for the
        // emptied model this is row 0.
        QVERIFY(model.get(int(keys.size())).isEmpty());
        // Qt::DisplayRole is not among the model's roles and must give an invalid variant. In the
        // emptied case the index itself is invalid as well.
        QVERIFY(!model.data(model.index(0), Qt::DisplayRole).isValid());
    }

    void boundMemberFollowsItsProvider_data()
    {
        QTest::addColumn<QList<int>>("counts");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("countSignals");
        QTest::addColumn<QString>("parity");
        QTest::addColumn<int>("paritySignals");
        QTest::newRow("initial value") << QList<int>{} << 1 << 0 << "odd" << 0;
        QTest::newRow("a change emits once") << QList<int>{2} << 2 << 1 << "even" << 1;
        QTest::newRow("an equal value emits nothing") << QList<int>{1} << 1 << 0 << "odd" << 0;
        QTest::newRow("equal after mapping emits nothing") << QList<int>{3} << 3 << 1 << "odd" << 0;
        // From 1 through 2, 4 and back to 1 the count changes three times, but the parity only
        // twice: odd to even, no change at 4, then even to odd.
        QTest::newRow("each change emits") << QList<int>{2, 4, 1} << 1 << 3 << "odd" << 2;
    }
    void boundMemberFollowsItsProvider()
    {
        QFETCH(QList<int>, counts);
        ProviderContainer c;
        TestViewModel vm(c);
        QSignalSpy countSpy(&vm, &TestViewModel::countChanged);
        QSignalSpy paritySpy(&vm, &TestViewModel::parityChanged);
        // No event loop runs between these calls and the checks, so every update has to reach the
        // view model within setState.
        for (int v : counts)
            c.setState(countProvider, v);
        QTEST(vm.count(), "count");
        QTEST(int(countSpy.count()), "countSignals");
        QTEST(vm.parity(), "parity");
        QTEST(int(paritySpy.count()), "paritySignals");
        QCOMPARE(vm.label(), QStringLiteral("label-%1").arg(vm.count()));
    }

    void errorOfAPlainProviderReachesTheViewModel()
    {
        ProviderContainer c;
        TestViewModel vm(c);
        QSignalSpy errorSpy(&vm, &ViewModel::errorTextChanged);
        QSignalSpy labelSpy(&vm, &TestViewModel::labelChanged);
        {
            // The capture spans just the failing change, so the warning must be logged during
            // setState itself.
            test::LogCapture log;
            c.setState(countProvider, -1);
            QVERIFY2(log.contains(QStringLiteral("TestViewModel Warning: [labelProvider] failed")),
                     qPrintable(log.lines().join('\n')));
        }
        QCOMPARE(vm.errorText(), QStringLiteral("negative count"));
        // labelProvider is bound to two members, yet the failure they share counts as one change
        // of the text.
        QCOMPARE(errorSpy.count(), 1);
        // The member keeps its last value; a member that is an AsyncState carries the error itself.
        QCOMPARE(vm.label(), QStringLiteral("label-1"));
        QCOMPARE(labelSpy.count(), 0);
        QVERIFY(vm.labelState().hasError());
        QCOMPARE(vm.labelState().errorText(), QStringLiteral("negative count"));

        // A successful build clears the error text, which is the second signal, and fills both
        // label members again.
        c.setState(countProvider, 5);
        QCOMPARE(vm.errorText(), QString());
        QCOMPARE(errorSpy.count(), 2);
        QCOMPARE(vm.label(), QStringLiteral("label-5"));
        QCOMPARE(vm.labelState().value().toString(), QStringLiteral("label-5"));
    }

    void errorOfTheFirstBuildReachesTheViewModel()
    {
        // The override is in place before the view model exists, so the failure happens while the
        // constructor binds. The label has no earlier value to keep and stays empty.
        ProviderContainer c{{overrideWith(countProvider, -2)}};
        test::LogCapture log;
        TestViewModel vm(c);
        QCOMPARE(vm.errorText(), QStringLiteral("negative count"));
        QCOMPARE(vm.label(), QString());
        QCOMPARE(vm.labelState().errorText(), QStringLiteral("negative count"));
        QCOMPARE(vm.count(), -2);
    }

    void listenerHearsChangesAndErrors_data()
    {
        QTest::addColumn<bool>("fireImmediately");
        QTest::addColumn<QStringList>("heard");
        QTest::newRow("changes only") << false << QStringList{"label-2", "label-3"};
        QTest::newRow("the current value first") << true << QStringList{"label-1", "label-2", "label-3"};
    }
    void listenerHearsChangesAndErrors()
    {
        QFETCH(bool, fireImmediately);
        ProviderContainer c;
        TestViewModel vm(c);
        vm.listenToLabel(fireImmediately);
        c.setState(countProvider, 2);
        {
            test::LogCapture log;
            // The error reaches errorText and not the listener; the next good value both clears
            // the text and is heard.
            c.setState(countProvider, -1);
        }
        QCOMPARE(vm.errorText(), QStringLiteral("negative count"));
        c.setState(countProvider, 3);
        QTEST(vm.heard, "heard");
        QCOMPARE(vm.errorText(), QString());
    }

    void withoutAContainerEveryBindingReportsIt()
    {
        // The scope is shared by the whole process, so a container left mounted by another test
        // would make this one meaningless.
        QVERIFY(!ProviderScope::hasContainer());
        test::LogCapture log;
        // Construction must succeed without a container: the bindings turn the lack of one into
        // error text, also inside the AsyncState members.
        TestViewModel vm;
        QCOMPARE(vm.errorText(), QStringLiteral("no provider container is mounted"));
        QCOMPARE(vm.name().errorText(), QStringLiteral("no provider container is mounted"));
    }

    void gadgetShowsAnAsyncValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("errorText");
        QTest::addColumn<QVariant>("previous");
        QTest::newRow("loading") << "loading" << true << QVariant() << "" << QVariant();
        QTest::newRow("data") << "data" << false << QVariant(4) << "" << QVariant();
        QTest::newRow("error") << "error" << false << QVariant() << "boom" << QVariant();
        QTest::newRow("reloading after data")
            << "reloading after data" << true << QVariant() << "" << QVariant(4);
        // An error leaves no value to carry over, so previous is empty, and while loading the old
        // error is not shown either.
        QTest::newRow("reloading after error")
            << "reloading after error" << true << QVariant() << "" << QVariant();
        QTest::newRow("reloading twice keeps the value")
            << "reloading twice" << true << QVariant() << "" << QVariant(4);
    }
    void gadgetShowsAnAsyncValue()
    {
        QFETCH(QString, kind);
        QFETCH(QVariant, value);
        QFETCH(QString, errorText);
        QFETCH(QVariant, previous);
        const AsyncState s = AsyncState::from(asyncValueOf(kind));
        QTEST(s.loading(), "loading");
        // The expected flags come from the columns: a valid value means hasValue, a non-empty text
        // means hasError.
        QCOMPARE(s.hasValue(), value.isValid());
        QCOMPARE(s.value(), value);
        QCOMPARE(s.hasError(), !errorText.isEmpty());
        QCOMPARE(s.errorText(), errorText);
        QCOMPARE(s.previous(), previous);

        // A mapping applies to the value and to the previous value alike.
        const AsyncState mapped
            = AsyncState::from(asyncValueOf(kind), [](int v) { return QStringLiteral("#%1").arg(v); });
        QCOMPARE(mapped.value(), value.isValid() ? QVariant(QStringLiteral("#4")) : QVariant());
        QCOMPARE(mapped.previous(), previous.isValid() ? QVariant(QStringLiteral("#4")) : QVariant());
    }

    void boundAsyncProviderLoadsReloadsAndFails()
    {
        // Declared first, so it is destroyed last, after the view model and container whose builds
        // sleep on its timers.
        ScopedVirtualTime time;
        ProviderContainer c;
        TestViewModel vm(c);
        QSignalSpy spy(&vm, &TestViewModel::nameChanged);
        QVERIFY(vm.name().loading());
        QVERIFY(!vm.name().previous().isValid());

        time.timers.advance(100ms);
        QCOMPARE(vm.name(), AsyncState::ofValue(QStringLiteral("name-1")));
        QCOMPARE(spy.count(), 1);

        c.setState(countProvider, 2);
        // A reload becomes visible at once, without advancing time, and carries the old name as
        // the previous value.
        QCOMPARE(vm.name(), AsyncState::ofLoading(QStringLiteral("name-1")));
        time.timers.advance(100ms);
        QCOMPARE(vm.name(), AsyncState::ofValue(QStringLiteral("name-2")));
        // One signal for the first name, then one for loading and one for "name-2". The failing
        // change below adds two more, which makes five.
        QCOMPARE(spy.count(), 3);

        {
            test::LogCapture log;
            c.setState(countProvider, -1);
            time.timers.advance(100ms);
        }
        QCOMPARE(vm.name(), AsyncState::ofError(QStringLiteral("no name for a negative count")));
        QCOMPARE(spy.count(), 5);
        // An async provider's error is its state's, not the view model's.
        QCOMPARE(vm.errorText(), QStringLiteral("negative count")); // from labelProvider alone
    }

    void actionDeliversItsResult()
    {
        ScopedVirtualTime time;
        ProviderContainer c;
        TestViewModel vm(c);
        QSignalSpy busySpy(&vm, &TestViewModel::savingChanged);
        vm.save(test::valueAfter(7, 50ms));
        QVERIFY(vm.saving());
        vm.save(test::valueAfter(8, 100ms));
        // At 50 ms the first save delivers 7 while the second has 50 ms left, so the result is
        // there but the flag must not drop yet.
        time.timers.advance(50ms);
        QCOMPARE(vm.result(), 7);
        QVERIFY(vm.saving()); // the second one still runs
        time.timers.advance(50ms);
        QCOMPARE(vm.result(), 8);
        QVERIFY(!vm.saving());
        QCOMPARE(busySpy.count(), 2);
    }

    void actionOfADestroyedViewModelDeliversNothing()
    {
        ScopedVirtualTime time;
        ProviderContainer c;
        UncaughtErrors errors;
        // Starts at 0, which neither task delivers, so a 7 here would prove that the callback ran
        // after the view model's end.
        auto received = std::make_shared<int>(0);
        auto vm = std::make_unique<TestViewModel>(c);
        vm->save(test::valueAfter(7, 100ms), received);
        vm->save(test::failAfter<int>(100ms, "action failed"));
        // Both tasks are still asleep when their view model goes. They run on to the end of their
        // 100 ms, where the value is dropped and the exception goes to the handler.
        vm.reset();
        time.timers.advance(100ms);
        QCOMPARE(*received, 0);
        // What escapes is still reported.
        QCOMPARE(errors.texts, QStringList{QStringLiteral("action failed")});
    }

    void escapingErrorIsReported_data()
    {
        QTest::addColumn<bool>("failInTask");
        QTest::addColumn<QString>("reported");
        QTest::newRow("the task throws") << true << "action failed";
        QTest::newRow("onResult throws") << false << "onResult failed";
    }
    void escapingErrorIsReported()
    {
        QFETCH(bool, failInTask);
        ScopedVirtualTime time;
        ProviderContainer c;
        UncaughtErrors errors;
        TestViewModel vm(c);
        if (failInTask)
            vm.save(test::failAfter<int>(100ms, "action failed"));
        else
            vm.saveAndFailOnResult(test::valueAfter(1, 100ms));
        time.timers.advance(100ms);
        // Joining the texts also checks the number: a second report would add another line and
        // break the comparison.
        QTEST(errors.texts.join('\n'), "reported");
        // The flag has to drop on both failure paths, or the screen would look busy for good.
        QVERIFY(!vm.saving());
        QCOMPARE(vm.result(), std::nullopt);
    }

#ifndef ZINDLE_VIEWMODEL_TEST_WITHOUT_QML
    void qmlReadsBoundPropertiesAndTheGadget()
    {
        ScopedVirtualTime time;
        ProviderContainer c;
        // QML creates the view model through its parent-only constructor, so the container must be
        // mounted before the document loads.
        ProviderScope::setContainer(&c);
        qmlRegisterType<TestViewModel>("ZindleTest", 1, 0, "TestViewModel");
        {
            // Lives in an inner block so that the QML objects, with their bindings into the
            // container, are gone before the container is unmounted and destroyed.
            test::QmlTestHelper qml;
            QObject* view = qml.loadData(R"(
                import QtQuick
                import ZindleTest
                Item {
                    TestViewModel { id: model }
                    property int count: model.count
                    property string parity: model.parity
                    property bool loading: model.name.loading
                    property bool hasValue: model.name.hasValue
                    property var value: model.name.value
                    property var previous: model.name.previous
                    property bool hasError: model.name.hasError
                    property string nameError: model.name.errorText
                    property string errorText: model.errorText
                }
            )");
            QVERIFY2(view, qPrintable(qml.warnings().join('\n')));
            QCOMPARE(view->property("count").toInt(), 1);
            QCOMPARE(view->property("parity").toString(), QStringLiteral("odd"));
            QVERIFY(view->property("loading").toBool());
            QVERIFY(!view->property("hasValue").toBool());

            time.timers.advance(100ms);
            // Reads the QML properties right after the advance: the change signals re-evaluate the
            // bindings directly, so no event loop is needed.
            QVERIFY(!view->property("loading").toBool());
            QVERIFY(view->property("hasValue").toBool());
            QCOMPARE(view->property("value").toString(), QStringLiteral("name-1"));

            c.setState(countProvider, 2);
            QCOMPARE(view->property("count").toInt(), 2);
            QCOMPARE(view->property("parity").toString(), QStringLiteral("even"));
            QVERIFY(view->property("loading").toBool());
            QCOMPARE(view->property("previous").toString(), QStringLiteral("name-1"));

            {
                test::LogCapture log;
                c.setState(countProvider, -1);
                time.timers.advance(100ms);
            }
            QVERIFY(view->property("hasError").toBool());
            // Two separate errors: the name's own, which arrives after 100 ms, and the view
            // model's text, which comes from the label.
            QCOMPARE(view->property("nameError").toString(), QStringLiteral("no name for a negative count"));
            QCOMPARE(view->property("errorText").toString(), QStringLiteral("negative count"));
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join('\n')));
        }
        // Unmounted before c goes out of scope, as the scope would otherwise keep a pointer to a
        // destroyed container.
        ProviderScope::setContainer(nullptr);
    }
#endif
};

// The Q_OBJECT classes are defined in a .cpp, so their generated moc code has to be included below
// them.
QTEST_MAIN(ViewModelTest)
#include "viewmodel_test.moc"
