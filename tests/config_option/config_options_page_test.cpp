/*
 * Qt Test suite for the settings page, its quick settings sheet and the WARP consent modal. Before
 * each run, init builds a provider container over fakes, loads the whole app in QML and keeps the
 * root popup context. Most tests then create a model on that container, act through it, answer the
 * real dialogs by looking them up in the popup context, and compare the stored option with the
 * text its row shows. Storing and popups are asynchronous, so expected changes are polled for,
 * while checks that nothing happens wait a short fixed time first. cleanup fails a run that left
 * QML warnings and takes everything down in reverse order.
 */
#include "core/localization/locale_preferences.h"
#include "core/notification/in_app_notification_controller.h"
#include "core/preferences/preferences_provider.h"
#include "core/providers/provider_scope.h"
#include "core/utils/text_clipboard.h"
#include "features/app/router/router_provider.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/notifier/warp_option_notifier.h"
#include "features/config_option/overview/config_option_rows.h"
#include "features/config_option/overview/config_options_page_model.h"
#include "features/config_option/overview/quick_settings_model.h"
#include "features/config_option/widget/warp_license_agreement_modal.h"
#include "features/panel/notifier/auth_provider.h"
#include "fixtures/await.h"
#include "fixtures/fake_secret_backend.h"
#include "fixtures/fake_singbox_service.h"
#include "fixtures/fake_text_clipboard.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/recording_notifications.h"
#include "singbox/service/singbox_service_provider.h"

#include <QAbstractItemModelTester>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using Kind = ConfigOptionRow::Kind;

namespace {

// The full app, loaded by init for every run because dialogs need its root scaffold. The sheet and
// the page below are also loaded on their own by the layout and screenshot tests.
const QUrl pageAppUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);
const QUrl sheetUrl(u"qrc:/Zindle/features/config_option/overview/QuickSettingsModal.qml"_qs);
const QUrl pageUrl(u"qrc:/Zindle/features/config_option/overview/ConfigOptionsPage.qml"_qs);

// Searches the direct children of the context for a visible popup. QML types carry a generated
// suffix in their class name, so the name is matched by its start; a typeName that begins another
// popup's name would match that one too. The visible test skips popups that still exist but are
// closed. Returns null when none fits, which callers use both to poll and to check absence.
QObject* findPopup(NotificationContext* context, const char* typeName)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(typeName))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

// Finds a row by the key of the option it edits, or gives -1. Headings, dividers and other rows
// without an option share the empty key, so they can't be looked up this way; an empty entryKey
// would give the first of them, row 0.
int rowOf(const QString& entryKey)
{
    const auto& rows = configOptionRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].entryKey == entryKey)
            return int(i);
    return -1;
}

using zindle::test::findShownItem;

// Answers a dialog by calling its finish function, in place of a click on a button. The map is
// wrapped in a QVariant because untyped QML function parameters have that type. QVERIFY returns
// only from the function it stands in, so a null popup is recorded as a failure and the call is
// skipped, but the caller runs on.
void finish(QObject* popup, const QVariantMap& result)
{
    QVERIFY(popup);
    QMetaObject::invokeMethod(popup, "finish", Q_ARG(QVariant, QVariant(result)));
}

} // namespace

// One instance serves the whole run, and Qt Test calls init and cleanup around each data row, not
// just around each test function. Members set in init are therefore replaced many times, while
// m_dir and m_run live on.
class ConfigOptionsPageTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the preference files in m_dir, so that each run opens a new one (prefs-1.json,
    // prefs-2.json and so on) and starts from the defaults whatever earlier runs stored.
    int m_run = 0;
    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<SecureStore> m_secure;
    std::shared_ptr<test::FakeClipboard> m_clipboard;
    std::shared_ptr<test::RecordingNotifications> m_notes;
    std::shared_ptr<test::FakeSingboxService> m_core;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<test::QmlTestHelper> m_qml;
    // Not owned here. It is taken anew in each init, once App.qml is loaded, and must not be used
    // after cleanup has dropped m_qml.
    NotificationContext* m_context = nullptr;

    // Valid only between init and cleanup, since it dereferences m_container without a check.
    ProviderContainer& c() { return *m_container; }
    // The plain auto return type drops a reference, so callers get their own copy, which later
    // changes to the option don't touch.
    template <typename E> auto value(const E& entry) { return c().read(entry); }
    // Stores an option directly, without page or dialog, and waits for the update to finish. V
    // must already be the entry's type, hence qint64(2080) and the explicit microseconds in the
    // callers.
    template <typename E, typename V> void set(const E& entry, V v)
    {
        c().read(entry);
        test::await(c().notifier(entry).update(std::move(v)));
    }
    // The consent as Agree gives it (its generation is refused by the fake core).
    void giveConsent()
    {
        c().read(warpOptionNotifierProvider);
        test::await(c().notifier(warpOptionNotifierProvider).agree());
    }
    // The index is a position in configOptionRows(); the model has the same number of rows, which
    // rowsChangeInPlace checks.
    QVariantMap rowMap(ConfigOptionsPageModel& vm, int index) { return vm.rows()->get(index); }

    // Taps the row and answers its editor with result.
    void edit(ConfigOptionsPageModel& vm, const QString& entryKey, const char* dialog,
              const QVariantMap& result)
    {
        const int index = rowOf(entryKey);
        QVERIFY(index >= 0);
        vm.tap(index);
        // The popup opens some time after the tap, so the lookup is repeated until it gives one.
        // The second pair of parentheses marks the assignment inside the macro as intended.
        QObject* popup = nullptr;
        QTRY_VERIFY((popup = findPopup(m_context, dialog)));
        finish(popup, result);
        // Waiting for the dialog to go matters when edit is called twice for the same dialog type,
        // as dnsAndReset does: the next lookup would otherwise find the old dialog and answer
        // that.
        QTRY_VERIFY(!findPopup(m_context, dialog));
        // Some callers compare right after edit, for example to see that a refused text changed
        // nothing, so the store's flush is awaited before returning.
        test::await(m_store->flush());
    }

private slots:
    // The order counts: the stores must be ready before the container that is overridden with
    // them, and the container must be installed before any QML loads. A failed QVERIFY here makes
    // Qt Test skip the test function.
    void init()
    {
        m_store = PreferencesStore::open(m_dir.filePath(QStringLiteral("prefs-%1.json").arg(++m_run)));
        m_secure = std::make_shared<SecureStore>(std::make_shared<test::FakeSecretBackend>());
        // Awaited here so that the secrets are loaded before any provider can read them.
        test::await(m_secure->load());
        m_clipboard = std::make_shared<test::FakeClipboard>();
        m_notes = std::make_shared<test::RecordingNotifications>();
        m_core = std::make_shared<test::FakeSingboxService>();
        m_container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sharedPreferencesProvider.overrideWithValue(m_store),
            secureStoreProvider.overrideWithValue(m_secure),
            textClipboardProvider.overrideWithValue(std::shared_ptr<TextClipboard>(m_clipboard)),
            inAppNotificationControllerProvider.overrideWithValue(
                std::shared_ptr<InAppNotificationController>(m_notes)),
            singboxServiceProvider.overrideWithValue(std::shared_ptr<SingboxService>(m_core))});
        // Set before App.qml loads, so the app already sees this state when it starts.
        m_container->setState(authProvider, true);
        // The scope is global state outside this object, which is why cleanup has to clear it
        // again.
        ProviderScope::setContainer(m_container.get());
        m_qml = std::make_unique<test::QmlTestHelper>();
        QVERIFY(m_qml->load(pageAppUrl));
        // The scaffold's context can only be asked for once App.qml has been loaded; the check
        // below stops the run if there is none.
        m_context = RootScaffold::stateKey().currentContext();
        QVERIFY(m_context);
    }
    // Takes things down in the reverse order of init: first the QML that uses the container, then
    // the global pointer to the container, then the container itself. Swapping the last two would
    // leave the scope pointing at a destroyed object for a moment.
    void cleanup()
    {
        // Read before the reset below, because the warnings are kept in the helper. Only m_qml is
        // covered; tests that make their own helper check its warnings themselves.
        if (m_qml)
            QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join(u'\n')));
        m_qml.reset();
        ProviderScope::setContainer(nullptr);
        m_container.reset();
        // Comes last, so that writes started while the container went away are waited for as well.
        // m_store still holds the store at this point.
        test::await(m_store->flush());
    }

    // The rows in page order, written from the page's table with the WARP block in place.
    void rowsInOrder_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("titleKey");
        QTest::addColumn<bool>("experimental");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("warp");
        struct R
        {
            Kind kind;
            const char* title;
            bool experimental;
            const char* entry;
            // Left out for rows outside the block. The WARP heading and the divider after the
            // block count as outside; the ten rows from the switch to the noise delay are inside.
            bool warp = false;
        };
        const R rows[] = {
            {Kind::tip, "settings.experimentalMsg", false, ""},
            {Kind::choice, "config.logLevel", false, "log-level"},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.route", false, ""},
            {Kind::choice, "settings.general.region", false, "region"},
            {Kind::toggle, "config.blockAds", true, "block-ads"},
            {Kind::toggle, "config.bypassLan", true, "bypass-lan"},
            {Kind::toggle, "config.resolveDestination", false, "resolve-destination"},
            {Kind::choice, "config.ipv6Mode", false, "ipv6-mode"},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.dns", false, ""},
            {Kind::value, "config.remoteDnsAddress", false, "remote-dns-address"},
            {Kind::choice, "config.remoteDnsDomainStrategy", false, "remote-dns-domain-strategy"},
            {Kind::value, "config.directDnsAddress", false, "direct-dns-address"},
            {Kind::choice, "config.directDnsDomainStrategy", false, "direct-dns-domain-strategy"},
            {Kind::toggle, "config.enableDnsRouting", false, "enable-dns-routing"},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.inbound", false, ""},
            {Kind::choice, "config.serviceMode", false, "service-mode"},
            {Kind::toggle, "config.strictRoute", false, "strict-route"},
            {Kind::choice, "config.tunImplementation", false, "tun-implementation"},
            {Kind::value, "config.mixedPort", false, "mixed-port"},
            {Kind::value, "config.tproxyPort", false, "tproxy-port"},
            {Kind::value, "config.localDnsPort", false, "local-dns-port"},
            {Kind::toggle, "config.allowConnectionFromLan", true, "allow-connection-from-lan"},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.tlsTricks", true, ""},
            {Kind::toggle, "config.enableTlsFragment", false, "enable-tls-fragment"},
            {Kind::value, "config.tlsFragmentSize", false, "tls-fragment-size"},
            {Kind::value, "config.tlsFragmentSleep", false, "tls-fragment-sleep"},
            {Kind::toggle, "config.enableTlsMixedSniCase", false, "enable-tls-mixed-sni-case"},
            {Kind::toggle, "config.enableTlsPadding", false, "enable-tls-padding"},
            {Kind::value, "config.tlsPaddingSize", false, "tls-padding-size"},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.warp", true, ""},
            {Kind::toggle, "config.enableWarp", false, "enable-warp", true},
            {Kind::plain, "config.generateWarpConfig", false, "", true},
            {Kind::choice, "config.warpDetourMode", false, "warp-detour-mode", true},
            {Kind::value, "config.warpLicenseKey", false, "warp-license-key", true},
            {Kind::value, "config.warpCleanIp", false, "warp-clean-ip", true},
            {Kind::value, "config.warpPort", false, "warp-port", true},
            {Kind::value, "config.warpNoise", false, "warp-noise", true},
            {Kind::value, "config.warpNoiseMode", false, "warp-noise-mode", true},
            {Kind::value, "config.warpNoiseSize", false, "warp-noise-size", true},
            {Kind::value, "config.warpNoiseDelay", false, "warp-noise-delay", true},
            {Kind::divider, "", false, ""},
            {Kind::heading, "config.section.misc", false, ""},
            {Kind::value, "config.connectionTestUrl", false, "connection-test-url"},
            {Kind::plain, "config.urlTestInterval", false, "url-test-interval"},
            {Kind::value, "config.clashApiPort", false, "clash-api-port"},
            {Kind::toggle, "config.useXrayCoreWhenPossible.Label", true, "use-xray-core-when-possible"},
        };
        // The counter goes into the tag as two digits and is the row's position on the page: "05
        // config.blockAds" stands for row 5. It also keeps the tags of the dividers apart, since
        // those have no title.
        int i = 0;
        for (const R& r : rows)
            QTest::addRow("%02d %s", i++, r.title)
                << int(r.kind) << QString::fromLatin1(r.title) << r.experimental
                << QString::fromLatin1(r.entry) << r.warp;
    }
    void rowsInOrder()
    {
        QFETCH(int, kind);
        QFETCH(QString, titleKey);
        QFETCH(bool, experimental);
        QFETCH(QString, entry);
        QFETCH(bool, warp);
        const auto& rows = configOptionRows();
        // Fails before the index below is used, so a page shorter than the table is never read
        // past its end, and a page with additional rows is noticed although no table row would
        // cover them.
        QCOMPARE(rows.size(), std::size_t(51));
        // Reads the position back from the first two characters of the tag, so "21
        // config.mixedPort" gives 21. This works as long as the table has at most 100 rows.
        const int index = QString::fromLatin1(QTest::currentDataTag()).left(2).toInt();
        const ConfigOptionRow& row = rows[index];
        QCOMPARE(int(row.kind), kind);
        QCOMPARE(row.titleKey, titleKey);
        QCOMPARE(row.experimental, experimental);
        QCOMPARE(row.entryKey, entry);
        QCOMPARE(row.warpBlock, warp);
        // The suffix is added by title() and not part of titleKey, so it is checked apart. The
        // English text holds because these runs don't change the language.
        if (experimental)
            QVERIFY(row.title().endsWith(QLatin1String(" (Experimental)")));
    }

    // Port rows: isPort, integer parsing; a refused text stores nothing.
    void portEditor_data()
    {
        // In the refused cases the stored column holds 12334, the default port, which a new store
        // still has. 0 and 65536 are the nearest numbers outside the range 1 to 65535, and "080"
        // shows that a text can be refused although it would parse as 80.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("stored");
        QTest::newRow("0") << "0" << qint64(12334);
        QTest::newRow("65536") << "65536" << qint64(12334);
        QTest::newRow("leading zero") << "080" << qint64(12334);
        QTest::newRow("8080") << "8080" << qint64(8080);
    }
    void portEditor()
    {
        QFETCH(QString, typed);
        QFETCH(qint64, stored);
        ConfigOptionsPageModel vm(c());
        edit(vm, u"mixed-port"_qs, "SettingsInputDialog", {{"action", "ok"}, {"text", typed}});
        QTRY_COMPARE(value(ConfigOptions::mixedPort), stored);
        QCOMPARE(rowMap(vm, rowOf(u"mixed-port"_qs)).value("subtitle").toString(), QString::number(stored));
    }

    // TLS ranges refuse an empty or malformed text; WARP noise takes the empty range as "Not Set".
    // A change of one option changes its row alone, in place.
    void rowsChangeInPlace()
    {
        ConfigOptionsPageModel vm(c());
        // Checks the model's signals and indexes against the rules of QAbstractItemModel during
        // the whole test, and reports a breach as a failure of this test.
        QAbstractItemModelTester tester(vm.rows(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(vm.rows()->count(), int(configOptionRows().size()));
        // Both spies start after the model is built, so they count only what the change below
        // causes. A model that rebuilt its list for one option would show up in resets.
        QSignalSpy resets(vm.rows(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(vm.rows(), &QAbstractItemModel::dataChanged);
        set(ConfigOptions::mixedPort, qint64(2080));
        QTRY_COMPARE(changes.count(), 1);
        // The first argument of dataChanged is the top left index of the changed range; it must be
        // the mixed-port row.
        QCOMPARE(changes[0][0].toModelIndex().row(), rowOf(u"mixed-port"_qs));
        QCOMPARE(resets.count(), 0);
        QCOMPARE(rowMap(vm, rowOf(u"mixed-port"_qs)).value("subtitle").toString(), u"2080"_qs);
    }

    // The subtitle column is what the row shows after OK. For a refused text that is the value
    // from before, 10-30 for the fragment size. A single number is a valid range too: 15 is shown
    // as 15.
    void rangeEditor_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("tls empty") << "tls-fragment-size"
                                   << ""
                                   << "10-30";
        QTest::newRow("tls a-b") << "tls-fragment-size"
                                 << "a-b"
                                 << "10-30";
        QTest::newRow("tls 1-2-3") << "tls-fragment-size"
                                   << "1-2-3"
                                   << "10-30";
        QTest::newRow("tls 10-30") << "tls-padding-size"
                                   << "10-30"
                                   << "10-30";
        QTest::newRow("tls 15") << "tls-fragment-sleep"
                                << "15"
                                << "15";
        QTest::newRow("noise empty") << "warp-noise"
                                     << ""
                                     << "Not Set";
        QTest::newRow("noise 2-4") << "warp-noise"
                                   << "2-4"
                                   << "2-4";
    }
    void rangeEditor()
    {
        QFETCH(QString, entry);
        QFETCH(QString, typed);
        QFETCH(QString, subtitle);
        // The WARP block edits only while active.
        giveConsent();
        set(ConfigOptions::enableWarp, true);
        // Built after consent and switch are set. Without them a tap on warp-noise would open no
        // editor, and edit would fail waiting for it. The TLS rows need neither, but share the
        // setup.
        ConfigOptionsPageModel vm(c());
        edit(vm, entry, "SettingsInputDialog", {{"action", "ok"}, {"text", typed}});
        QTRY_COMPARE(rowMap(vm, rowOf(entry)).value("subtitle").toString(), subtitle);
    }

    // A blank DNS address is refused by its entry; Reset in any editor restores the default.
    void dnsAndReset()
    {
        ConfigOptionsPageModel vm(c());
        const QString before = value(ConfigOptions::remoteDnsAddress);
        // Three spaces instead of an empty text, so the entry has to look past whitespace to
        // refuse it. The dialog itself is answered with OK, so the refusal must come from the
        // storing side.
        edit(vm, u"remote-dns-address"_qs, "SettingsInputDialog", {{"action", "ok"}, {"text", "   "}});
        QCOMPARE(value(ConfigOptions::remoteDnsAddress), before);
        QCOMPARE(rowMap(vm, rowOf(u"remote-dns-address"_qs)).value("subtitle").toString(), before);
        // Moves the port away from 12334 first; otherwise the reset that follows would pass
        // without doing anything.
        edit(vm, u"mixed-port"_qs, "SettingsInputDialog", {{"action", "ok"}, {"text", "2080"}});
        QTRY_COMPARE(value(ConfigOptions::mixedPort), qint64(2080));
        edit(vm, u"mixed-port"_qs, "SettingsInputDialog", {{"action", "reset"}});
        QTRY_COMPARE(value(ConfigOptions::mixedPort), qint64(12334));
        QTRY_COMPARE(rowMap(vm, rowOf(u"mixed-port"_qs)).value("subtitle").toString(), u"12334"_qs);
        // The picker is answered with a position in its list, not with a value: index 0 is trace,
        // which the row shows in capitals.
        edit(vm, u"log-level"_qs, "SettingsPickerDialog", {{"action", "pick"}, {"index", 0}});
        QTRY_COMPARE(value(ConfigOptions::logLevel), LogLevel::trace);
        QCOMPARE(rowMap(vm, rowOf(u"log-level"_qs)).value("subtitle").toString(), u"TRACE"_qs);
        edit(vm, u"log-level"_qs, "SettingsPickerDialog", {{"action", "reset"}});
        QTRY_COMPARE(value(ConfigOptions::logLevel), LogLevel::warn);
    }

    // A region pick resets the direct DNS address to that region's default; the picker's Reset does not.
    void regionPickResetsDirectDns()
    {
        ConfigOptionsPageModel vm(c());
        QCOMPARE(value(ConfigOptions::directDnsAddress), u"1.1.1.1"_qs);
        edit(vm, u"region"_qs, "SettingsPickerDialog", {{"action", "pick"}, {"index", 1}}); // cn
        QTRY_COMPARE(value(ConfigOptions::region), Region::cn);
        QTRY_COMPARE(value(ConfigOptions::directDnsAddress), u"223.5.5.5"_qs);
        edit(vm, u"region"_qs, "SettingsPickerDialog", {{"action", "reset"}});
        QTRY_COMPARE(value(ConfigOptions::region), Region::other);
        QTest::qWait(50);
        QCOMPARE(value(ConfigOptions::directDnsAddress), u"223.5.5.5"_qs);
    }

    // A stored 90-minute interval opens the slider at 60; OK stores the slider's whole minutes.
    void intervalSlider()
    {
        set(ConfigOptions::urlTestInterval, std::chrono::microseconds(std::chrono::minutes(90)));
        // 90 minutes lie outside the slider's range of 1 to 60. The row still describes the stored
        // value, rounded to whole hours (1.5 becomes 2), while the dialog starts at its upper end.
        ConfigOptionsPageModel vm(c());
        QCOMPARE(rowMap(vm, rowOf(u"url-test-interval"_qs)).value("subtitle").toString(), u"2 hours"_qs);
        const int index = rowOf(u"url-test-interval"_qs);
        vm.tap(index);
        QObject* popup = nullptr;
        QTRY_VERIFY((popup = findPopup(m_context, "SettingsSliderDialog")));
        QCOMPARE(popup->property("initialValue").toDouble(), 60.0);
        finish(popup, {{"action", "ok"}, {"value", 60.0}});
        QTRY_COMPARE(value(ConfigOptions::urlTestInterval),
                     std::chrono::microseconds(std::chrono::minutes(60)));
        QCOMPARE(rowMap(vm, index).value("subtitle").toString(), u"1 hour"_qs);
        // Reset restores the default of 10 minutes.
        QTRY_VERIFY(!findPopup(m_context, "SettingsSliderDialog"));
        // The first dialog is gone by now, so the lookup below can only find the one this tap
        // opens.
        vm.tap(index);
        QTRY_VERIFY((popup = findPopup(m_context, "SettingsSliderDialog")));
        finish(popup, {{"action", "reset"}});
        QTRY_COMPARE(value(ConfigOptions::urlTestInterval),
                     std::chrono::microseconds(std::chrono::minutes(10)));
        QTRY_COMPARE(rowMap(vm, index).value("subtitle").toString(), u"10 minutes"_qs);
        // Asks for the dialog's description directly, to check the limits that led to the start
        // value of 60 above.
        const SettingsSliderDialog dialog = urlTestIntervalDialog(c());
        QCOMPARE(dialog.min, 1.0);
        QCOMPARE(dialog.max, 60.0);
        QCOMPARE(dialog.divisions, 60);
        // A slider value may have a fraction. 7.9 is stored as 7 minutes: the fraction is cut off,
        // where rounding would give 8.
        test::await(storeUrlTestInterval(&c(), 7.9));
        QCOMPARE(value(ConfigOptions::urlTestInterval), std::chrono::microseconds(std::chrono::minutes(7)));
    }

    // The WARP block: rows after the switch are usable only with consent and WARP on; "Missing WARP
    // Config" shows under Generate only then.
    void warpBlockFollowsConsentAndSwitch_data()
    {
        // Each of the first two rows lacks exactly one condition, so each shows that this
        // condition alone keeps the block closed.
        QTest::addColumn<bool>("consent");
        QTest::addColumn<bool>("warpOn");
        QTest::newRow("no consent") << false << true;
        QTest::newRow("consent, off") << true << false;
        QTest::newRow("active") << true << true;
    }
    void warpBlockFollowsConsentAndSwitch()
    {
        QFETCH(bool, consent);
        QFETCH(bool, warpOn);
        if (consent)
            giveConsent();
        set(ConfigOptions::enableWarp, warpOn);
        ConfigOptionsPageModel vm(c());
        // The same condition the page is expected to apply; all checks below are derived from it.
        const bool active = consent && warpOn;
        const auto& rows = configOptionRows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (!rows[i].warpBlock)
                continue;
            const QVariantMap row = rowMap(vm, int(i));
            const bool isSwitch = rows[i].entryKey == QLatin1String("enable-warp");
            // The switch stays usable in every case, since it is the way to turn the block on.
            QCOMPARE(row.value("usable").toBool(), isSwitch || active);
            // This row edits no option and has an empty entryKey, so it is recognised by its title
            // key. In the active case a config really is missing, because the generation started
            // by the consent was refused.
            if (rows[i].titleKey == QLatin1String("config.generateWarpConfig"))
                QCOMPARE(row.value("subtitle").toString(), active ? u"Missing WARP Config"_qs : QString());
        }
        // Taps on a disabled block's rows open nothing.
        vm.tap(rowOf(u"warp-clean-ip"_qs));
        // Time for a dialog to open. The comparison below works both ways: in the active case the
        // same tap must have opened the editor, otherwise nothing may be there.
        QTest::qWait(20);
        QCOMPARE(findPopup(m_context, "SettingsInputDialog") != nullptr, active);
    }

    // Each generation with a log reports it in a titled dialog over the page; one without a log shows none.
    void generationReport()
    {
        giveConsent();
        set(ConfigOptions::enableWarp, true);
        ConfigOptionsPageModel vm(c());
        // The consent has already tried one generation, which was refused; the wait and the check
        // make sure it left no dialog that the later lookups could mistake for a report.
        QTest::qWait(20);
        QVERIFY(!findPopup(m_context, "CustomAlertDialog"));
        // Two prepared answers for the two generations below, the first with a log and the second
        // with a null one, so that only the first may be reported.
        m_core->warpReplies = {WarpAccount{.accessToken = u"t1"_qs,
                                           .accountId = u"a1"_qs,
                                           .log = u"registered device one"_qs,
                                           .wireguardConfig = u"{}"_qs},
                               WarpAccount{.accessToken = u"t2"_qs,
                                           .accountId = u"a2"_qs,
                                           .log = QString(),
                                           .wireguardConfig = u"{}"_qs}};
        test::await(c().notifier(warpOptionNotifierProvider).generateWarpConfig());
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = findPopup(m_context, "CustomAlertDialog")));
        QCOMPARE(dialog->property("title").toString(), u"WARP Config is Generated"_qs);
        QCOMPARE(dialog->property("message").toString(), u"registered device one"_qs);
        QMetaObject::invokeMethod(dialog, "close");
        // The first report must be gone before the second generation starts, or the last check
        // would find it and fail.
        QTRY_VERIFY(!findPopup(m_context, "CustomAlertDialog"));
        test::await(c().notifier(warpOptionNotifierProvider).generateWarp2Config());
        QTest::qWait(20);
        QVERIFY(!findPopup(m_context, "CustomAlertDialog"));
    }

    // Menu: the anonymous copy leaves out the eight private paths, the full one keeps them; both toast.
    void copyOptions_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("anonymous") << false;
        QTest::newRow("all") << true;
    }
    void copyOptions()
    {
        QFETCH(bool, all);
        set(ConfigOptions::warpLicenseKey, u"LIC"_qs);
        ConfigOptionsPageModel vm(c());
        vm.copyOptions(all);
        // Copying finishes later, so the content is polled. value_or covers the time in which the
        // clipboard holds nothing yet.
        QTRY_VERIFY(!m_clipboard->content.value_or(QString()).isEmpty());
        // The copy must be valid JSON, as parse throws otherwise. doc is const, and the const
        // operator[] of nlohmann::json requires the key to exist, so both warp and warp2 must be
        // present even in the anonymous copy.
        const auto doc = nlohmann::json::parse(m_clipboard->content->toStdString());
        // Two objects with four members each make the eight private paths. Inside the loop the
        // name set hides the helper function set().
        for (const char* set : {"warp", "warp2"})
            for (const char* member : {"license-key", "account-id", "access-token", "wireguard-config"})
                QCOMPARE(doc[set].contains(member), all);
        // Holds in both cases: the anonymous copy drops single members, not the whole warp object.
        QVERIFY(doc["warp"].contains("clean-ip"));
        // Compares the whole list, so a second toast or an error beside the success would fail
        // too.
        QCOMPARE(m_notes->lines(), QStringList{u"success: Added To Clipboard"_qs});
    }

    // Import runs only after OK; Reset acts at once.
    void importAsksFirstAndResetDoesNot()
    {
        ConfigOptionsPageModel vm(c());
        m_clipboard->content = u"{\"mixed-port\": 3333}"_qs;
        vm.importOptions();
        QObject* popup = nullptr;
        QTRY_VERIFY((popup = findPopup(m_context, "ConfirmationDialog")));
        QMetaObject::invokeMethod(popup, "reject");
        QTRY_VERIFY(!findPopup(m_context, "ConfirmationDialog"));
        // The port is at its default before and after a refusal, so a wait is needed for an import
        // that wrongly ran to become visible.
        QTest::qWait(20);
        QCOMPARE(value(ConfigOptions::mixedPort), qint64(12334));
        // The clipboard still holds the same text, so only the answer to the question differs from
        // the first attempt.
        vm.importOptions();
        QTRY_VERIFY((popup = findPopup(m_context, "ConfirmationDialog")));
        QMetaObject::invokeMethod(popup, "accept");
        QTRY_COMPARE(value(ConfigOptions::mixedPort), qint64(3333));
        QTRY_COMPARE(rowMap(vm, rowOf(u"mixed-port"_qs)).value("subtitle").toString(), u"3333"_qs);
        vm.resetOptions();
        QTRY_COMPARE(value(ConfigOptions::mixedPort), qint64(12334));
        QVERIFY(!findPopup(m_context, "ConfirmationDialog"));
    }

    // The sheet: short mode labels, a stored pick, "Setup WARP" until consent, and each way to the options
    // page replaces the location.
    void quickSettings()
    {
        QuickSettingsModel vm(c());
        QCOMPARE(vm.modeLabels(), (QStringList{u"Proxy"_qs, u"System Proxy"_qs}));
        // A position in modeLabels, so a new store starts with System Proxy.
        QCOMPARE(vm.selectedMode(), 1);
        vm.selectMode(0);
        QTRY_COMPARE(value(ConfigOptions::serviceMode), ServiceMode::proxy);
        QTRY_COMPARE(vm.selectedMode(), 0);
        QVERIFY(!vm.warpConsentGiven());
        vm.setTlsFragmentEnabled(true);
        QTRY_VERIFY(value(ConfigOptions::enableTlsFragment));
        const auto router = c().read(routerProvider);
        // The locations are compared in full. Opening fragment after warp must leave only the
        // fragment section in the query, and an empty name gives the path without a query.
        vm.openOptions(u"warp"_qs);
        QTRY_COMPARE(router->location(), u"/config-options?section=warp"_qs);
        vm.openOptions(u"fragment"_qs);
        QTRY_COMPARE(router->location(), u"/config-options?section=fragment"_qs);
        vm.openOptions(QString());
        QTRY_COMPARE(router->location(), u"/config-options"_qs);
        // Given while the model already exists, so the model has to notice the change by itself.
        giveConsent();
        QTRY_VERIFY(vm.warpConsentGiven());
        // With consent the switch stores directly, without asking.
        vm.setWarpEnabled(true);
        QTRY_VERIFY(value(ConfigOptions::enableWarp));
        QVERIFY(!findPopup(m_context, "WarpLicenseAgreementModal"));
    }

    // A change of language redraws the page's rows and the sheet's mode labels.
    void textsFollowTheLanguage()
    {
        ConfigOptionsPageModel page(c());
        QuickSettingsModel sheet(c());
        const int logLevel = rowOf(u"log-level"_qs);
        QCOMPARE(rowMap(page, logLevel).value("title").toString(), u"Log Level"_qs);
        // The spies must exist before the language changes, or the signals they wait for could be
        // missed.
        QSignalSpy rows(&page, &ConfigOptionsPageModel::rowsChanged);
        QSignalSpy labels(&sheet, &QuickSettingsModel::changed);
        c().read(localePreferencesProvider);
        test::await(c().notifier(localePreferencesProvider).changeLocale(AppLocale::zhCn));
        QTRY_VERIFY(!rows.isEmpty());
        QTRY_VERIFY(!labels.isEmpty());
        // The models are the same objects as before the change, so their texts must have been made
        // again in the new language. The second row shows that the suffix for experimental options
        // is translated as well.
        QCOMPARE(rowMap(page, logLevel).value("title").toString(), u"日志级别"_qs);
        QCOMPARE(rowMap(page, rowOf(u"block-ads"_qs)).value("title").toString(), u"屏蔽广告 (实验性)"_qs);
        QCOMPARE(sheet.modeLabels(), (QStringList{u"仅代理"_qs, u"系统代理"_qs}));
    }

    void sectionFromQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("key");
        QTest::newRow("warp") << "warp"
                              << "warp-section-key";
        QTest::newRow("fragment") << "fragment"
                                  << "fragment-section-key";
        QTest::newRow("none") << ""
                              << "";
        // The names are compared with case, so WARP in capitals is treated as an unknown section.
        QTest::newRow("other text") << "WARP"
                                    << "";
    }
    void sectionFromQuery()
    {
        QFETCH(QString, query);
        QFETCH(QString, key);
        ConfigOptionsPageModel vm(c());
        vm.setSection(query);
        QCOMPARE(vm.sectionKey(), key);
    }

    // Opened with a section, the page settles with that section's row just under the bar; without, at the
    // top.
    void scrollsToSection_data()
    {
        QTest::addColumn<QString>("section");
        QTest::newRow("fragment") << "fragment";
        QTest::newRow("warp") << "warp";
        QTest::newRow("none") << "";
    }
    void scrollsToSection()
    {
        QFETCH(QString, section);
        // A second helper beside the app from init, to load the page alone with the section as a
        // starting property and a known window size.
        test::QmlTestHelper qml;
        QObject* page = qml.load(pageUrl, {{"section", section}}, QSize(420, 640));
        QVERIFY(page);
        auto* flick = page->findChild<QQuickItem*>(u"configOptionsScroll"_qs);
        QVERIFY(flick);
        if (section.isEmpty()) {
            // 0 is also the position at the start, so polling would pass before an unwanted scroll
            // had begun. The fixed wait lets the page settle first.
            QTest::qWait(700);
            QCOMPARE(flick->property("contentY").toReal(), 0.0);
        } else {
            const QString key = section == u"warp"_qs ? u"warp-section-key"_qs : u"fragment-section-key"_qs;
            QQuickItem* target = nullptr;
            // Repeated until the section's row is found as a shown item, which may take some time
            // after loading.
            QTRY_VERIFY((target = findShownItem(flick, key)));
            auto* bar = page->findChild<QQuickItem*>(u"configOptionsBar"_qs);
            QVERIFY(bar);
            // The lower edge of the bar in scene coordinates. The row's upper edge is mapped to
            // the scene as well, so the two can be compared although the items have different
            // parents. A difference under one pixel is allowed.
            const qreal barBottom = bar->mapToScene(QPointF(0, bar->height())).y();
            QTRY_VERIFY2(qAbs(target->mapToScene(QPointF(0, 0)).y() - barBottom) < 1.0,
                         qPrintable(QString::number(target->mapToScene(QPointF(0, 0)).y())));
        }
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    // The sheet loads without warnings and shows "Setup WARP" until consent; screenshots on request.
    void screens_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void screens()
    {
        QFETCH(QString, mode);
        // Without this variable shoot returns at once, so a normal run does the checks alone and
        // saves the 700 ms for each picture.
        const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        // Waits for animations to end, then saves the window under a name made of the subject and
        // the mode, such as quick-settings-light.png. A QVERIFY in a lambda leaves only the
        // lambda, so the test goes on after a failed save.
        auto shoot = [&](test::QmlTestHelper& qml, const QString& name) {
            if (dir.isEmpty())
                return;
            QTest::qWait(700);
            QVERIFY(qml.window()->grabWindow().save(dir + u"/"_qs + name + u"-"_qs + mode + u".png"_qs));
        };
        // Sets the theme from a small QML object as soon as that is complete. It is called for
        // each helper, before the sheet or page is loaded, so that these start in the right
        // colours.
        auto theme = [&](test::QmlTestHelper& qml) {
            QVERIFY(
                qml.loadData("import QtQml\nimport Zindle\nQtObject { Component.onCompleted: Theme.mode = \""
                             + mode.toUtf8() + "\" }"));
        };
        {
            test::QmlTestHelper qml;
            theme(qml);
            QObject* sheet = qml.load(sheetUrl, {}, QSize(360, 320));
            QVERIFY(sheet);
            auto* setup = sheet->findChild<QQuickItem*>(u"setupWarp"_qs);
            auto* warpSwitch = sheet->findChild<QQuickItem*>(u"warpSwitch"_qs);
            // Checked before use, since findChild gives null for an unknown object name.
            QVERIFY(setup && warpSwitch);
            // No consent is given in this test, so the setup button must stand where the switch
            // will be later.
            QVERIFY(setup->isVisible());
            QVERIFY(!warpSwitch->isVisible());
            shoot(qml, u"quick-settings"_qs);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        for (const QString& section : {QString(), u"warp"_qs}) {
            test::QmlTestHelper qml;
            theme(qml);
            QVERIFY(qml.load(pageUrl, {{"section", section}}, QSize(360, 560)));
            shoot(qml, section.isEmpty() ? u"config-options-top"_qs : u"config-options-warp"_qs);
            QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
        }
        {
            // The modal is shown in the app from init and not in a helper of its own, because
            // m_context belongs to that app.
            theme(*m_qml);
            // show returns at once with a future that stays open as long as the modal does.
            // Closing the modal without an answer must complete it too, or a caller would wait
            // forever.
            auto answer = WarpLicenseAgreementModal::show(m_context);
            QTRY_VERIFY(findPopup(m_context, "WarpLicenseAgreementModal"));
            shoot(*m_qml, u"warp-consent"_qs);
            QMetaObject::invokeMethod(findPopup(m_context, "WarpLicenseAgreementModal"), "close");
            QTRY_VERIFY(answer.isReady());
            theme(*m_qml);
        }
    }
};

// Supplies main() and runs the private slots as tests, pairing each with its _data slot. The class
// with Q_OBJECT is defined in a .cpp, so the .moc file has to be included after it.
QTEST_MAIN(ConfigOptionsPageTest)
#include "config_options_page_test.moc"
