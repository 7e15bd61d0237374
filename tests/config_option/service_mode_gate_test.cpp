#include "core/notification/notification_context.h"
#include "core/providers/provider_scope.h"
#include "features/app/widget/root_view.h"
#include "features/config_option/data/config_options.h"
#include "features/config_option/widget/service_mode_mismatch_gate.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/qml_test_helper.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

const QUrl gateUrl(u"qrc:/Zindle/features/config_option/widget/ServiceModeMismatchGate.qml"_qs);
const QUrl hostUrl(u"qrc:/Zindle/core/widget/NotificationHost.qml"_qs);

QQuickItem* itemIn(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = itemIn(child, name))
            return found;
    }
    return nullptr;
}

// The open dialogs over the root context.
QList<QObject*> openDialogs()
{
    QList<QObject*> found;
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (!context)
        return found;
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"UnsupportedServiceModeDialog")
            && child->property("visible").toBool())
            found << child;
    return found;
}

QObject* openDialog()
{
    const QList<QObject*> dialogs = openDialogs();
    return dialogs.size() == 1 ? dialogs.first() : nullptr;
}

QQuickItem* dialogItem(QObject* dialog, const QString& name)
{
    return itemIn(dialog->property("contentItem").value<QQuickItem*>(), name);
}

void pickCard(QObject* dialog, int index)
{
    QQuickItem* card = dialogItem(dialog, u"serviceModeCard"_qs + QString::number(index));
    QVERIFY(card);
    QVERIFY(card->isEnabled());
    QMetaObject::invokeMethod(card, "clicked");
}

} // namespace

class ServiceModeGateTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_run = 0;
    QString m_path;
    std::unique_ptr<test::FakeAnalytics> m_analytics;
    std::unique_ptr<test::AppFixture> m_app;
    std::unique_ptr<test::QmlTestHelper> m_qml;
    QQuickItem* m_root = nullptr;

    ProviderContainer& c() { return m_app->container; }
    std::optional<UnsupportedServiceMode> pending() { return c().read(ConfigOptions::pendingServiceMode); }
    std::optional<QString> storedText() { return m_app->store->getString(u"service-mode"_qs); }
    void storeText(const QString& text) { test::await(m_app->store->setString(u"service-mode"_qs, text)); }

    // A fresh preferences file holding stored (nothing for none) and a container over it.
    void prepare(const std::optional<QString>& stored)
    {
        m_path = m_dir.filePath(u"prefs-%1.json"_qs.arg(++m_run));
        if (stored) {
            const auto seed = PreferencesStore::open(m_path);
            test::await(seed->setString(u"service-mode"_qs, *stored));
        }
        m_app = std::make_unique<test::AppFixture>(m_path);
        ProviderScope::setContainer(&m_app->container);
    }
    // The root view over the prepared container, with its gate.
    ServiceModeMismatchGateModel* startApp(QSize size = QSize(480, 640))
    {
        m_qml = std::make_unique<test::QmlTestHelper>();
        m_root = qobject_cast<QQuickItem*>(m_qml->load(RootView::source, {}, size));
        if (!m_root)
            return nullptr;
        return m_root->findChild<ServiceModeMismatchGateModel*>(u"serviceModeGate"_qs);
    }
    // Enough frames for the gate's first try to have run.
    void settle() const
    {
        if (m_qml && m_qml->window()) {
            for (int i = 0; i < 5; ++i) {
                m_qml->window()->update();
                QTest::qWait(20);
            }
        }
    }

private slots:
    void initTestCase() { m_analytics = std::make_unique<test::FakeAnalytics>(); }
    void cleanup()
    {
        if (m_qml)
            QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join(u'\n')));
        m_root = nullptr;
        m_qml.reset();
        ProviderScope::setContainer(nullptr);
        QDir().rmdir(m_path);
        m_app.reset();
    }

    // The pending value follows the stored text, also through a write the entry reads as unchanged.
    void pendingFollowsEveryWrite()
    {
        prepare(u"vpn"_qs);
        QCOMPARE(c().read(ConfigOptions::serviceMode), ServiceMode::systemProxy);
        QCOMPARE(pending(), (UnsupportedServiceMode{ServiceMode::tun, u"vpn"_qs}));
        // The entry already reads as system proxy, so its own state does not change.
        test::await(c().notifier(ConfigOptions::serviceMode).update(ServiceMode::systemProxy));
        QCOMPARE(storedText(), u"system-proxy"_qs);
        QCOMPARE(pending(), std::nullopt);
        storeText(u"vpn-service"_qs);
        QCOMPARE(pending(), (UnsupportedServiceMode{ServiceMode::tunService, u"vpn-service"_qs}));
        test::await(m_app->store->clear());
        QCOMPARE(pending(), std::nullopt);
        test::await(m_app->store->setInt(u"service-mode"_qs, 1));
        QCOMPARE(pending(), std::nullopt);
    }

    void pendingIsNoneWithoutAStore()
    {
        ProviderContainer container({sharedPreferencesProvider.overrideWith(
            [](Ref&) -> std::shared_ptr<PreferencesStore> { throw std::runtime_error("no store"); })});
        QCOMPARE(container.read(ConfigOptions::pendingServiceMode), std::nullopt);
    }

    // Stored at start: after the first frame the dialog names the stored mode and offers both modes; either
    // card stores its mode and closes it, also the one the entry already read as.
    void dialogAtStart_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("picked");
        QTest::newRow("vpn, proxy") << "vpn"
                                    << "VPN (Experimental)" << 0 << "proxy";
        QTest::newRow("vpn, system proxy") << "vpn"
                                           << "VPN (Experimental)" << 1 << "system-proxy";
        QTest::newRow("vpn-service") << "vpn-service"
                                     << "VPN Service (Experimental)" << 0 << "proxy";
    }
    void dialogAtStart()
    {
        QFETCH(QString, stored);
        QFETCH(QString, label);
        QFETCH(int, card);
        QFETCH(QString, picked);
        prepare(stored);
        auto* gate = startApp();
        QVERIFY(gate);
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));
        QCOMPARE(gate->lastShownValue(), stored);
        QCOMPARE(dialog->property("title").toString(), u"Service Mode Not Available"_qs);
        QQuickItem* message = dialogItem(dialog, u"unsupportedModeMessage"_qs);
        QVERIFY(message);
        QCOMPARE(
            message->property("text").toString(),
            u"The saved service mode “"_qs + label
                + u"” cannot run on this device. Choose a replacement to continue. Your saved value will "
                  "not be changed until you pick one."_qs);
        QCOMPARE(dialogItem(dialog, u"serviceModeCard0"_qs)->property("text").toString(),
                 u"Proxy Service Only"_qs);
        QCOMPARE(dialogItem(dialog, u"serviceModeCard1"_qs)->property("text").toString(),
                 u"Set System Proxy"_qs);
        QVERIFY(!dialogItem(dialog, u"serviceModeCard2"_qs));
        // Neither Escape nor a press outside gets past it, and the stored text waits for a pick.
        QTest::keyClick(m_qml->window(), Qt::Key_Escape);
        QTest::mouseClick(m_qml->window(), Qt::LeftButton, {}, QPoint(4, 4));
        const QPointer<QObject> held = dialog;
        QTest::qWait(400);
        QVERIFY(held && held->property("opened").toBool());
        QCOMPARE(storedText(), stored);

        pickCard(dialog, card);
        QTRY_VERIFY(openDialogs().isEmpty());
        QCOMPARE(storedText(), picked);
        QCOMPARE(pending(), std::nullopt);
        // On disk too.
        QCOMPARE(PreferencesStore::open(m_path)->getString(u"service-mode"_qs), picked);
    }

    void noDialog_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("proxy") << std::optional(u"proxy"_qs);
        QTest::newRow("system-proxy") << std::optional(u"system-proxy"_qs);
        QTest::newRow("unknown") << std::optional(u"tun"_qs);
        QTest::newRow("other case") << std::optional(u"VPN"_qs);
        QTest::newRow("nothing") << std::optional<QString>();
    }
    void noDialog()
    {
        QFETCH(std::optional<QString>, stored);
        prepare(stored);
        auto* gate = startApp();
        QVERIFY(gate);
        settle();
        QVERIFY(openDialogs().isEmpty());
        QCOMPARE(gate->lastShownValue(), QString());
        QCOMPARE(storedText(), stored);
    }

    // An import reads the text through the entry, so "vpn" arrives as system proxy and asks nothing.
    void importedVpnOpensNoDialog()
    {
        prepare(u"proxy"_qs);
        QVERIFY(startApp());
        settle();
        for (const ConfigOptions::MappedEntry& entry : ConfigOptions::preferences())
            if (entry.path == u"service-mode"_qs)
                test::await(entry.updateRaw(c(), nlohmann::json("vpn")));
        QCOMPARE(storedText(), u"system-proxy"_qs);
        settle();
        QVERIFY(openDialogs().isEmpty());
    }

    // Once per distinct stored text for the life of the gate; a text that appears while the app runs opens
    // it too.
    void oncePerStoredText()
    {
        prepare(u"proxy"_qs);
        auto* gate = startApp();
        QVERIFY(gate);
        settle();
        QVERIFY(openDialogs().isEmpty());
        storeText(u"vpn"_qs);
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));
        pickCard(dialog, 0);
        QTRY_VERIFY(openDialogs().isEmpty());
        QCOMPARE(storedText(), u"proxy"_qs);

        storeText(u"vpn"_qs);
        QVERIFY(pending());
        settle();
        QVERIFY(openDialogs().isEmpty());

        storeText(u"vpn-service"_qs);
        QTRY_VERIFY((dialog = openDialog()));
        QVERIFY(dialogItem(dialog, u"unsupportedModeMessage"_qs)
                    ->property("text")
                    .toString()
                    .contains(u"“VPN Service (Experimental)”"_qs));
        QCOMPARE(gate->lastShownValue(), u"vpn-service"_qs);
        settle();
        QCOMPARE(openDialogs().size(), 1);
        pickCard(dialog, 1);
        QTRY_VERIFY(openDialogs().isEmpty());
    }

    // A pick that does not reach the file keeps the dialog; the next one that does closes it.
    void failedStoreKeepsTheDialog()
    {
        prepare(u"vpn"_qs);
        QVERIFY(startApp());
        QObject* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog()));
        // A folder where the file should be: no write can replace it.
        QVERIFY(QFile::remove(m_path));
        QVERIFY(QDir().mkdir(m_path));
        pickCard(dialog, 0);
        const QPointer<QObject> held = dialog;
        const QPointer<QQuickItem> card = dialogItem(dialog, u"serviceModeCard0"_qs);
        QTRY_VERIFY(!card || card->isEnabled());
        // Past any closing transition.
        QTest::qWait(400);
        QVERIFY(held);
        QVERIFY(held->property("opened").toBool());
        QCOMPARE(openDialog(), dialog);

        QVERIFY(QDir().rmdir(m_path));
        pickCard(dialog, 0);
        QTRY_VERIFY(openDialogs().isEmpty());
        QCOMPARE(PreferencesStore::open(m_path)->getString(u"service-mode"_qs), u"proxy"_qs);
    }

    // Without a place for the dialog the gate tries once per frame, 61 times, then waits for the pending
    // value to change; a place that appears later changes nothing until then.
    void givesUpWithoutARootContext()
    {
        prepare(u"vpn"_qs);
        m_qml = std::make_unique<test::QmlTestHelper>();
        auto* gateItem = qobject_cast<QQuickItem*>(m_qml->load(gateUrl, {}, QSize(480, 640)));
        QVERIFY(gateItem);
        auto* gate = gateItem->findChild<ServiceModeMismatchGateModel*>(u"serviceModeGate"_qs);
        QVERIFY(gate);
        QTRY_COMPARE_WITH_TIMEOUT(gate->attempts(), ServiceModeMismatchGateModel::maxAttempt + 1, 10000);
        settle();
        QCOMPARE(gate->attempts(), ServiceModeMismatchGateModel::maxAttempt + 1);
        QCOMPARE(gate->lastShownValue(), QString());

        QVERIFY(m_qml->load(hostUrl, {{u"root"_qs, true}}, QSize(480, 640)));
        QVERIFY(RootScaffold::stateKey().currentContext());
        settle();
        QVERIFY(openDialogs().isEmpty());

        storeText(u"vpn-service"_qs);
        QTRY_VERIFY(openDialog());
        QCOMPARE(gate->attempts(), 1);
        QCOMPARE(gate->lastShownValue(), u"vpn-service"_qs);
    }

    // Under xvfb-run with ZINDLE_SCREENSHOT_DIR set: the dialog in light and dark at the smallest window.
    void screenshots_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }
    void screenshots()
    {
        QFETCH(QString, mode);
        const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no screenshot folder");
        prepare(u"vpn"_qs);
        test::await(m_app->store->setString(u"theme_mode"_qs, mode));
        // The smallest window the app allows.
        QVERIFY(startApp(QSize(368, 568)));
        QTRY_VERIFY(openDialog());
        QTest::qWait(700);
        QVERIFY(
            m_qml->window()->grabWindow().save(dir + u"/unsupported-service-mode-"_qs + mode + u".png"_qs));
    }
};

QTEST_MAIN(ServiceModeGateTest)
#include "service_mode_gate_test.moc"
