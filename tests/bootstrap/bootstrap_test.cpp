/*
 * Runs the start-up entry and its neighbours in a real QApplication and checks the outcome through
 * log lines, counters and the process container. The runEntry tests hand over a BootstrapFrame
 * whose callbacks record into locals of the test, so the test awaits the entry before it looks at
 * them. Small coroutines stand in for the start-up work: they succeed, throw or return false.
 * Other tests cover the provider override, QML warnings, loading the root view and the fatal error
 * window. The process container and the disposal counter outlive a single test, so a test that
 * counts disposals starts by resetting the counter.
 */
#include "bootstrap/bootstrap.h"
#include "bootstrap/fatal_error_window.h"
#include "bootstrap/step_runner.h"
#include "core/app_info/environment.h"
#include "core/async/uncaught_error.h"
#include "core/providers/provider_scope.h"
#include "features/app/widget/root_view.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "main_prod.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zindle;

namespace {

QCoro::Task<int> succeed(int v)
{
    co_return v;
}

QCoro::Task<int> fail(QString text)
{
    throw std::runtime_error(text.toStdString());
    // Never reached, but it makes the function a coroutine: the exception is then kept in the task
    // and rethrown where it is awaited, not thrown by the call itself.
    co_return 0;
}

// Start-up work of three plain steps; the second one fails when asked to.
QCoro::Task<bool> threeSteps(bool secondFails, QStringList* ran)
{
    // The steps are named locals, so they live in the coroutine frame until the work has ended.
    // Each notes its name before it makes its task, so a failing step is recorded too.
    const bootstrap::Initializer<int> first = [ran] {
        *ran << "first";
        return succeed(1);
    };
    const bootstrap::Initializer<int> second = [ran, secondFails] {
        *ran << "second";
        return secondFails ? fail("folder is read-only") : succeed(2);
    };
    const bootstrap::Initializer<int> third = [ran] {
        *ran << "third";
        return succeed(3);
    };
    // Each step is awaited before the next one is begun. With secondFails the exception leaves at
    // the second await, so ran ends as first, second and the final true is not returned.
    co_await bootstrap::_init<int>("first", first);
    co_await bootstrap::_init<int>("second", second);
    co_await bootstrap::_init<int>("third", third);
    co_return true;
}

// Ends with false instead of an exception: start-up stops without an error to show.
QCoro::Task<bool> endsEarly()
{
    co_return false;
}

QCoro::Task<bool> completes()
{
    co_return true;
}

// Global because the provider's functions capture nothing. It is never reset by the provider
// itself.
int g_resourceDisposals = 0;
const Provider<int> startupResource{"startupResource", [](Ref& ref) {
                                        // Registered when the value is built, so a container that
                                        // never reads this provider adds nothing to the counter.
                                        ref.onDispose([] { ++g_resourceDisposals; });
                                        return 1;
                                    }};

} // namespace

class BootstrapTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function, failed ones included, so no handler is carried
    // over into the next test.
    void cleanup() { setUncaughtErrorHandler({}); }

    void successfulStartMountsOnceAfterTheTotalLine()
    {
        test::LogCapture capture;
        QStringList ran;
        int mounts = 0;
        // Starts as a value other than the expected one, so that prod can only come from the read
        // in mountRoot.
        Environment mountedWith = Environment::dev;
        BootstrapFrame frame{
            .initLogging = {},
            .startupWork = [&](ProviderContainer&) { return threeSteps(false, &ran); },
            .mountRoot =
                [&](ProviderContainer& c) {
                    ++mounts;
                    mountedWith = c.read(environmentProvider);
                },
            .showFatalError = [](const QString&) { QFAIL("no fatal window expected"); },
        };
        test::await(runEntry(frame));
        QCOMPARE(ran, (QStringList{"first", "second", "third"}));
        QCOMPARE(mounts, 1);
        QCOMPARE(mountedWith, Environment::prod);
        QCOMPARE(processContainer()->read(environmentProvider), Environment::prod);
        const QStringList lines = capture.lines();
        QCOMPARE(lines.filter("bootstrap took [").size(), 1);
        QVERIFY(lines.last().startsWith("bootstrap Info: bootstrap took ["));
        QVERIFY(lines.last().endsWith("ms]"));
    }

    void failedPlainStepStopsStartUp()
    {
        test::LogCapture capture;
        QStringList ran;
        int mounts = 0;
        QStringList fatal;
        BootstrapFrame frame{
            .initLogging = {},
            .startupWork = [&](ProviderContainer&) { return threeSteps(true, &ran); },
            .mountRoot = [&](ProviderContainer&) { ++mounts; },
            .showFatalError = [&](const QString& text) { fatal << text; },
        };
        test::await(runEntry(frame));
        QCOMPARE(ran, (QStringList{"first", "second"}));
        QCOMPARE(mounts, 0);
        QCOMPARE(fatal, QStringList{"folder is read-only"});
        const QStringList lines = capture.lines();
        // indexOf matches whole lines and gives -1 when there is none. Asking for runnerLine >= 0
        // and appLine > runnerLine therefore covers a missing line on either side as well as the
        // order: the step's own error comes before the app's.
        const auto runnerLine = lines.indexOf("bootstrap Error: [second] error initializing");
        const auto appLine = lines.indexOf("app Error: PlatformDispatcherError: folder is read-only");
        QVERIFY2(runnerLine >= 0 && appLine > runnerLine, qPrintable(lines.join('\n')));
        QVERIFY(lines.filter("bootstrap took").isEmpty());
    }

    void workThatEndsEarlyMountsNothing()
    {
        test::LogCapture capture;
        int mounts = 0;
        BootstrapFrame frame{
            .initLogging = {},
            .startupWork = [](ProviderContainer&) { return endsEarly(); },
            .mountRoot = [&](ProviderContainer&) { ++mounts; },
            .showFatalError = [](const QString&) { QFAIL("no fatal window expected"); },
        };
        test::await(runEntry(frame));
        QCOMPARE(mounts, 0);
        QVERIFY(capture.lines().filter("bootstrap took").isEmpty());
    }

    void aLaterStartUpDisposesOfTheContainerBefore()
    {
        test::LogCapture capture;
        g_resourceDisposals = 0;
        BootstrapFrame mounting{
            .initLogging = {},
            .startupWork =
                [](ProviderContainer& c) {
                    (void)c.read(startupResource);
                    // The read above builds the resource in this container, which ties the counter
                    // to the container's end.
                    return completes();
                },
            .mountRoot = [](ProviderContainer& c) { ProviderScope::setContainer(&c); },
            .showFatalError = [](const QString&) { QFAIL("no fatal window expected"); },
        };
        test::await(runEntry(mounting));
        QCOMPARE(g_resourceDisposals, 0);
        QCOMPARE(&ProviderScope::container(), processContainer());

        BootstrapFrame early{
            .initLogging = {},
            .startupWork = [](ProviderContainer&) { return endsEarly(); },
            .mountRoot = [](ProviderContainer&) {},
            .showFatalError = [](const QString&) { QFAIL("no fatal window expected"); },
        };
        test::await(runEntry(early));
        // The second start disposes of the first container even though its own work ends early and
        // mounts nothing, so the count goes from 0 to 1.
        QCOMPARE(g_resourceDisposals, 1);
        // The scope no longer names the container that is gone.
        QVERIFY(!ProviderScope::hasContainer());
        QCOMPARE(processContainer()->read(environmentProvider), Environment::prod);
    }

    void environmentProviderNeedsAnOverride()
    {
        ProviderContainer plain;
        try {
            (void)plain.read(environmentProvider);
            QFAIL("expected an error");
        } catch (const std::exception& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("override environmentProvider"));
        }
    }

    void qmlEngineWarningsGoToTheFrameworkHandler()
    {
        test::LogCapture capture;
        installGlobalErrorHandlers();
        QQmlEngine engine;
        RootView::prepareEngine(engine);
        QQmlComponent component(&engine);
        // The call to an unknown function fails only when the component completes, so the object
        // is still created. It stands after the line break, hence the position qrc:/t.qml:2 in the
        // log line.
        component.setData("import QtQuick\nItem { Component.onCompleted: undefinedFunction() }",
                          QUrl("qrc:/t.qml"));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY(object);
        const QStringList lines = capture.lines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("app Error: QtQuickError: qrc:/t.qml:2"),
                 qPrintable(lines.first()));
        QVERIFY(lines.first().contains("undefinedFunction"));
    }

    void rootViewLoadsWithoutWarnings()
    {
        // Also Qt's own warnings, such as the type loader's cyclic-dependency report.
        QTest::failOnWarning(QRegularExpression(".*"));
        // Declared before the fixture, so that the folder is removed after the fixture is
        // destroyed.
        QTemporaryDir dir;
        test::AppFixture app(dir.filePath(QStringLiteral("prefs.json")));
        ProviderScope::setContainer(&app.container);
        // Declared after the fixture, so it runs first and the scope lets go of the container
        // while that still exists, also when a check returns early.
        const auto unmount = qScopeGuard([] { ProviderScope::setContainer(nullptr); });
        QQmlEngine engine;
        QStringList warnings;
        RootView::setEngineErrorHandler({});
        RootView::prepareEngine(engine);
        connect(&engine, &QQmlEngine::warnings, this, [&](const QList<QQmlError>& errors) {
            for (const auto& e : errors)
                warnings << e.toString();
        });
        QQmlComponent component(&engine, RootView::source);
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
        // Writes the root view started must land before the folder goes.
        root.reset();
        QVERIFY(test::await(app.store->flush()));
    }

    void fatalWindowShowsTheErrorAndQuitsWithAFailureStatus()
    {
        FatalErrorWindow::show("cannot create folder /nowhere");
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "fatalErrorWindow")
                box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box);
        QVERIFY(box->isVisible());
        QCOMPARE(box->informativeText(), QStringLiteral("cannot create folder /nowhere"));
        auto* quit = box->findChild<QPushButton*>("quitButton");
        QVERIFY(quit);
        QCOMPARE(quit->text(), QStringLiteral("Quit"));
        // Queued with a zero timer so that the click arrives once exec is running. A quit
        // requested before the event loop starts has no effect, and exec would then wait without
        // end.
        QTimer::singleShot(0, quit, &QPushButton::click);
        QCOMPARE(QApplication::exec(), FatalErrorWindow::exitCode);
    }
};

// The message box needs the QApplication that this macro creates. The moc file is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(BootstrapTest)
#include "bootstrap_test.moc"
