/*
 * Checks the settings overview's page model without a window: the texts and switches it shows,
 * what its change methods write to the preferences store, and the analytics events they cause. A
 * test creates an AppFixture on a preferences file of its own and builds the model over a provider
 * container, whose overrides decide what the model sees. Launch at login is replaced at two
 * levels: by a backend that works on a file in a temporary folder, or by a notifier that hangs or
 * throws.
 */
#include "core/app_info/app_info.h"
#include "core/localization/locale_preferences.h"
#include "core/theme/theme_preferences.h"
#include "features/auto_start/notifier/auto_start_notifier.h"
#include "features/settings/overview/settings_overview_page_model.h"
#include "fixtures/app_fixture.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/log_capture.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace zindle;
using namespace zindle::test;

namespace {

// Launch at login whose state never arrives, or fails.
class StuckAutoStart final : public AutoStartNotifier
{
public:
    // Has to be set before the container runs buildAsync, so the override's factory sets it on the
    // new object.
    bool fail = false;
    QCoro::Task<bool> buildAsync(Ref) override
    {
        if (fail)
            throw std::runtime_error("no login items here");
        // Far longer than the test runs, so the state stays at loading while the model is
        // examined.
        co_await sleep(std::chrono::hours(1));
        co_return true;
    }
};

class NamedAppInfo final : public AppInfo
{
public:
    AppInfoEntity build(Ref&) override
    {
        AppInfoEntity info;
        info.name = QStringLiteral("Zindle");
        return info;
    }
};

// Launch at login as one file in a folder of the test's own.
class FolderAutoStart final : public platform::AutoStartBackend
{
public:
    // The existence of the file at m_path is the whole state. Enabling creates an empty file and
    // throws if it cannot be opened; disabling removes it and ignores a missing one, so switching
    // off twice does no harm.
    explicit FolderAutoStart(QString path)
        : m_path(std::move(path))
    { }
    void setup(const QString&, const QString&) override { }
    [[nodiscard]] bool isEnabled() const override { return QFile::exists(m_path); }
    void enable() override
    {
        QFile file(m_path);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the entry");
    }
    void disable() override { QFile::remove(m_path); }

private:
    QString m_path;
};

} // namespace

class SettingsOverviewTest : public QObject
{
    Q_OBJECT

private:
    // One test object serves the whole run, so its methods share this folder. The counters give
    // each fixture fresh names, starting with prefs-1.json and autostart-1, and keep stored values
    // from reaching the next test.
    QTemporaryDir dir;
    int files = 0;
    int entries = 0;
    QString nextPath() { return dir.filePath(QStringLiteral("prefs-%1.json").arg(++files)); }
    // The user's real launch-at-login entry stays untouched.
    std::vector<Override> autoStartInFolder()
    {
        auto backend
            = std::make_shared<FolderAutoStart>(dir.filePath(QStringLiteral("autostart-%1").arg(++entries)));
        // The backend is passed as a pointer to its base type, and the application info is
        // replaced by one with a fixed name.
        return {overrideWith(autoStartBackendProvider, std::shared_ptr<platform::AutoStartBackend>(backend)),
                appInfoProvider.overrideWith([] { return std::make_unique<NamedAppInfo>(); })};
    }

private Q_SLOTS:
    void emptyStoreRows()
    {
        FakeAnalytics analytics;
        AppFixture f(nextPath(), true, autoStartInFolder());
        SettingsOverviewPageModel vm(f.container);
        QCOMPARE(vm.localeText(), QStringLiteral("English"));
        QCOMPARE(vm.themeModeText(), QStringLiteral("Light Mode"));
        QCOMPARE(vm.actionAtCloseText(), QStringLiteral("Ask each time"));
        QCOMPARE(vm.silentStart(), false);
        QCOMPARE(vm.memoryLimit(), false);
        QCOMPARE(vm.autoStart(), false);
        // Ready and off are separate facts: the state has been read, and the entry's file does not
        // exist yet.
        QVERIFY(vm.autoStartReady());
        QCOMPARE(vm.platformRowCount(), 0);
    }

    // Choosing the value already shown is not skipped. The empty store only implied English and
    // light mode; afterwards both are written out, and one event each reports the same old and new
    // value.
    void choosingTheCurrentValueStoresAndReports()
    {
        FakeAnalytics analytics;
        AppFixture f(nextPath(), true, autoStartInFolder());
        SettingsOverviewPageModel vm(f.container);
        await(vm.changeLocale(AppLocale::en));
        QCOMPARE(f.store->getString(QStringLiteral("locale")), std::optional(QStringLiteral("en")));
        const auto languages = analytics.named(QStringLiteral("language_changed"));
        QCOMPARE(languages.size(), 1);
        QCOMPARE(languages[0].parameters.value("old_language"),
                 languages[0].parameters.value("new_language"));

        await(vm.changeThemeMode(AppThemeMode::light));
        QCOMPARE(f.store->getString(QStringLiteral("theme_mode")), std::optional(QStringLiteral("light")));
        const auto themes = analytics.named(QStringLiteral("theme_changed"));
        QCOMPARE(themes.size(), 1);
        QCOMPARE(themes[0].parameters, (QVariantMap{{"old_theme", "light"}, {"new_theme", "light"}}));
    }

    void storedBlackShowsAsDark()
    {
        AppFixture f(nextPath(), true, autoStartInFolder());
        // Stored before the model is created, so the model starts out with it.
        await(f.store->setString(QStringLiteral("theme_mode"), QStringLiteral("black")));
        SettingsOverviewPageModel vm(f.container);
        QCOMPARE(vm.themeModeText(), QStringLiteral("Dark Mode"));
        QCOMPARE(SettingsOverviewPageModel::shownThemeMode(vm.themeMode()), AppThemeMode::dark);
        // The dialog offers exactly these, so dark is the one selected.
        QVERIFY(std::ranges::find(SettingsOverviewPageModel::themeOptions, AppThemeMode::black)
                == SettingsOverviewPageModel::themeOptions.end());
    }

    void switchesStoreTheirValues_data()
    {
        QTest::addColumn<bool>("on");
        QTest::newRow("memory limit on") << true;
        QTest::newRow("memory limit off") << false;
    }
    void switchesStoreTheirValues()
    {
        QFETCH(bool, on);
        AppFixture f(nextPath(), true, autoStartInFolder());
        SettingsOverviewPageModel vm(f.container);
        await(vm.changeMemoryLimit(on));
        // The key says the opposite of the switch: turning the limit on stores false under
        // disable_memory_limit, and turning it off stores true.
        QCOMPARE(f.store->getBool(QStringLiteral("disable_memory_limit")), std::optional(!on));
        QCOMPARE(vm.memoryLimit(), on);
        await(vm.changeSilentStart(on));
        QCOMPARE(f.store->getBool(QStringLiteral("silent_start")), std::optional(on));
        QCOMPARE(vm.silentStart(), on);
        await(vm.changeActionAtClose(on ? ActionsAtClosing::exit : ActionsAtClosing::hide));
        QCOMPARE(vm.actionAtCloseText(), on ? QStringLiteral("Exit") : QStringLiteral("Hide"));
        // Passes through the folder backend. In the "off" row there is no entry to remove, and
        // this must succeed as well.
        await(vm.changeAutoStart(on));
        QCOMPARE(vm.autoStart(), on);
    }

    void autoStartWhileLoadingAndAfterFailure()
    {
        // Created first, so that the hour-long sleep begins under virtual time.
        ScopedVirtualTime time;
        AppFixture f(nextPath(), true, autoStartInFolder());
        // A second container over the same store, in which only the launch-at-login notifier is
        // exchanged.
        ProviderContainer stuck(
            {overrideWith(sharedPreferencesProvider, f.store),
             autoStartNotifierProvider.overrideWith([] { return std::make_unique<StuckAutoStart>(); })});
        SettingsOverviewPageModel loading(stuck);
        QVERIFY(!loading.autoStartReady());
        QVERIFY(!loading.autoStart());

        // Must be in place before the failing model is built, because the warning is logged while
        // that model reads the state.
        LogCapture log;
        ProviderContainer failing(
            {overrideWith(sharedPreferencesProvider, f.store), autoStartNotifierProvider.overrideWith([] {
                 auto n = std::make_unique<StuckAutoStart>();
                 n->fail = true;
                 return n;
             })});
        SettingsOverviewPageModel failed(failing);
        // A failure counts as ready, unlike loading: the switch shows off, and the error goes to
        // the log as a warning instead of reaching the page.
        QVERIFY(failed.autoStartReady());
        QVERIFY(!failed.autoStart());
        QVERIFY2(log.contains(
                     QStringLiteral("SettingsOverviewPage Warning: error reading the launch-at-login state")),
                 qPrintable(log.lines().join(u'\n')));
    }
};

// Nothing here opens a window, so an application object without GUI support is enough to run the
// event loop.
QTEST_GUILESS_MAIN(SettingsOverviewTest)
#include "settings_overview_test.moc"
