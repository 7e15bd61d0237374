#include "core/async/timer_source.h"
#include "core/notification/notification_context.h"
#include "core/preferences/preferences_provider.h"
#include "features/connection/notifier/connection_notifier.h"
#include "features/connection/notifier/options_change_notifier.h"
#include "features/connection/widget/connection_wrapper.h"
#include "features/connection/widget/subscription_check.h"
#include "features/profile/data/profile_data_providers.h"
#include "fixtures/await.h"
#include "fixtures/fake_connection_repository.h"
#include "fixtures/fake_profile_repository.h"
#include "fixtures/log_capture.h"

#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace std::chrono_literals;

namespace {

// The options change notifier as the test sets it.
class ScriptedOptionWatch final : public OptionsChangeNotifier
{
public:
    QCoro::Task<bool> buildAsync(Ref) override { co_return false; }
};

class CountingCheck final : public SubscriptionCheck
{
public:
    int checks = 0;
    QCoro::Task<> performMonitorCheck(ProviderContainer&) override
    {
        ++checks;
        co_return;
    }
};

struct WrapperFixture
{
    explicit WrapperFixture(const QString& prefsPath)
        : store(PreferencesStore::open(prefsPath))
    {
        profiles->setActive(ProfileEntity(LocalProfileEntity{.id = "p1", .active = true, .name = "Home"}));
        connection->status.add(ConnectionStatus::connected());
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(sharedPreferencesProvider, store),
            overrideWith(connectionRepositoryProvider, std::shared_ptr<ConnectionRepository>(connection)),
            profileRepositoryProvider.overrideWithValue(std::shared_ptr<ProfileRepository>(profiles)),
            optionsChangeNotifierProvider.overrideWith(
                [] { return std::make_unique<ScriptedOptionWatch>(); }),
            overrideWith(subscriptionCheckProvider, std::shared_ptr<SubscriptionCheck>(check))});
    }
    // Writes still running when the fixture ends finish before the store goes.
    ~WrapperFixture()
    {
        container.reset();
        test::await(store->flush());
    }
    void reconnectingForOptions(bool reconnecting)
    {
        container->notifier(optionsChangeNotifierProvider).setState(AsyncValue<bool>::data(reconnecting));
    }

    std::shared_ptr<PreferencesStore> store;
    std::shared_ptr<test::FakeConnectionRepository> connection
        = std::make_shared<test::FakeConnectionRepository>();
    std::shared_ptr<test::FakeProfileRepository> profiles = std::make_shared<test::FakeProfileRepository>();
    std::shared_ptr<CountingCheck> check = std::make_shared<CountingCheck>();
    std::unique_ptr<ProviderContainer> container;
};

} // namespace

class ConnectionWrapperTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString prefsPath() const
    {
        return m_dir.filePath(QStringLiteral("prefs-%1.json").arg(QRandomGenerator::global()->generate()));
    }

private slots:
    void keepsTheConnectionFollowed()
    {
        WrapperFixture f(prefsPath());
        QVERIFY(!f.container->exists(connectionNotifierProvider));
        ConnectionWrapper wrapper(*f.container);
        QVERIFY(f.container->exists(connectionNotifierProvider));
        // Option changes reach the core only while something keeps their notifier.
        QVERIFY(f.container->exists(optionsChangeNotifierProvider));
        QCOMPARE(f.connection->calls, QStringList{"setup"});
    }

    // The wrapper only tells the user; the reconnect is the options change notifier's own.
    void reconnectForOptionsShowsTheNotice_data()
    {
        QTest::addColumn<bool>("reconnecting");
        QTest::newRow("reconnecting") << true;
        QTest::newRow("not reconnecting") << false;
    }
    void reconnectForOptionsShowsTheNotice()
    {
        QFETCH(bool, reconnecting);
        WrapperFixture f(prefsPath());
        NotificationContext context;
        RootScaffold::stateKey().attach(&context);
        ConnectionWrapper wrapper(*f.container);
        f.reconnectingForOptions(reconnecting);
        QCOMPARE(context.toasts()->count(), reconnecting ? 1 : 0);
        if (reconnecting)
            QCOMPARE(context.toasts()->data(context.toasts()->index(0), ToastList::MessageRole).toString(),
                     QStringLiteral("Reconnecting for taking into account the changes..."));
        QTest::qWait(20);
        QCOMPARE(f.connection->count(QStringLiteral("reconnect")), 0);
        RootScaffold::stateKey().detach(&context);
    }

    // Coming back means being shown after hidden or minimised, checked at most once a minute; the first show
    // and focus changes are no return.
    void checksTheSubscriptionOnReturn()
    {
        ScopedVirtualTime time;
        WrapperFixture f(prefsPath());
        test::LogCapture log;
        QQuickWindow window, other;
        auto* wrapper = new ConnectionWrapper(*f.container, window.contentItem());
        Q_UNUSED(wrapper);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(f.check->checks, 0);

        other.show();
        other.requestActivate();
        window.requestActivate();
        QTest::qWait(20);
        QCOMPARE(f.check->checks, 0);

        window.hide();
        window.show();
        QTRY_COMPARE(f.check->checks, 1);
        QVERIFY(log.contains(QStringLiteral("ConnectionWrapper Debug: ✅ 后台恢复订阅检查完成")));

        time.timers.advance(59s);
        window.hide();
        window.show();
        QTest::qWait(20);
        QCOMPARE(f.check->checks, 1);

        time.timers.advance(2s);
        window.showMinimized();
        window.showNormal();
        QTRY_COMPARE(f.check->checks, 2);
    }
};

QTEST_MAIN(ConnectionWrapperTest)
#include "connection_wrapper_test.moc"
