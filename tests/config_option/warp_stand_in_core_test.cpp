/*
 * Drives the WARP consent step with a scripted agreement and a core service that is really loaded,
 * then checks what a refused registration leaves behind. Preferences, secure store and
 * notifications enter the container as overrides, so the outcome can be read back from the
 * options, the recorded notification lines and the secure store. The switch and the consent
 * survive the refusal, while the failure is kept beside them.
 */
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/config_option/widget/warp_consent_step.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/recording_notifications.h"
#include "singbox/service/ffi_singbox_service.h"
#include "singbox/service/singbox_service_provider.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

// Stands for the user's answer; warpConsentStep takes the question as a function, so no dialog has
// to be shown.
QCoro::Task<std::optional<bool>> agree()
{
    co_return true;
}

} // namespace

// The WARP switch against the stand-in core, opened by its bare name next to libApp: the core refuses every
// registration, and the refusal reaches the user.
class WarpStandInCoreTest : public QObject
{
    Q_OBJECT

private slots:
    void agreeShowsTheRefusalAndSwitchesWarpOn()
    {
        qunsetenv("APP_UNDER_TEST");
        QTemporaryDir dir;
        auto store = PreferencesStore::open(dir.filePath(u"prefs.json"_qs));
        auto secure = std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>());
        test::await(secure->load());
        auto notes = std::make_shared<test::RecordingNotifications>();
        auto core = std::make_shared<FFISingboxService>();
        test::await(core->init());
        ProviderContainer container(
            {sharedPreferencesProvider.overrideWithValue(store),
             secureStoreProvider.overrideWithValue(secure),
             inAppNotificationControllerProvider.overrideWithValue(
                 std::shared_ptr<InAppNotificationController>(notes)),
             singboxServiceProvider.overrideWithValue(std::shared_ptr<SingboxService>(core))});

        test::await(warpConsentStep(container, true, agree));

        // The refusal does not undo the user's choice: switch and consent stay set, and failed()
        // carries the outcome.
        QVERIFY(container.read(ConfigOptions::enableWarp));
        const WarpOptions options = container.read(warpOptionNotifierProvider);
        QVERIFY(options.consentGiven);
        QVERIFY(options.failed());
        // Exactly one line, so the refusal must not be reported a second time.
        QCOMPARE(notes->lines().size(), 1);
        QVERIFY2(notes->lines().first().startsWith(u"error: "_qs), qPrintable(notes->lines().first()));
        QVERIFY2(notes->lines().first().contains(u"WARP registration is not available"_qs),
                 qPrintable(notes->lines().first()));
        // A refused registration must leave no account id behind.
        QCOMPARE(secure->read(u"warp-account-id"_qs), std::nullopt);
        // Pending writes have to finish before the temporary directory is removed at the end of
        // the scope.
        test::await(store->flush());
    }
};

QTEST_GUILESS_MAIN(WarpStandInCoreTest)
#include "warp_stand_in_core_test.moc"
