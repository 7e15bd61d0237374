/*
 * Drives the new version dialog's C++ object with no QML or window: which notice and buttons it
 * offers, what its actions do, and that a second claim is refused while the first is held. The
 * tests build a release entity, hand it to NewVersionDialog with a locale and read the answers
 * back. Side effects end in recorders: opened URLs in RecordingLauncher, quitting in the quits
 * counter. The open claim belongs to the class and not to one dialog, so init() gives it back
 * before a test starts.
 */
#include "core/app_info/app_info.h"
#include "core/logger/url_for_log.h"
#include "core/preferences/preferences_provider.h"
#include "core/utils/uri_utils.h"
#include "features/app_update/notifier/app_quit.h"
#include "features/app_update/notifier/app_update_notifier.h"
#include "features/app_update/widget/new_version_dialog.h"
#include "fixtures/log_capture.h"
#include "panel/panel_test_support.h"

#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

#include "fixtures/shared_meta_types.h"

namespace {

// Installed through UrlLauncher::setInstance(). It accepts every URL, so when a test finds
// launched empty, the refusal was decided before launch() was reached.
class RecordingLauncher final : public UrlLauncher
{
public:
    bool canLaunch(const QUrl&) override { return true; }
    bool launch(const QUrl& url) override
    {
        launched << url;
        return true;
    }
    QList<QUrl> launched;
};

// Data rows are checked against the column type, so a row needs a typed empty optional; a bare
// std::nullopt would not match.
const std::optional<QString> none;

// A null pointer gives no value, while "" gives a value that happens to be an empty string.
std::optional<QString> text(const char* value)
{
    return value ? std::optional<QString>(QString::fromUtf8(value)) : std::nullopt;
}

RemoteVersionEntity release(QString url, bool forced)
{
    return RemoteVersionEntity{.version = QStringLiteral("1.3.0"),
                               .buildNumber = QStringLiteral("0"),
                               .releaseTag = QStringLiteral("v1.3.0"),
                               .url = std::move(url),
                               .isForceUpdate = forced};
}

} // namespace

class NewVersionDialogTest : public QObject
{
    Q_OBJECT

private:
    // Declared before container, so it is destroyed after it; the container is built with
    // env->prefs.
    std::unique_ptr<PanelTestEnvironment> env;
    std::unique_ptr<ProviderContainer> container;
    RecordingLauncher launcher;
    int quits = 0;

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a count such as quits == 1
    // covers a single row.
    void init()
    {
        env = std::make_unique<PanelTestEnvironment>();
        quits = 0;
        launcher.launched.clear();
        UrlLauncher::setInstance(&launcher);
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{sharedPreferencesProvider.overrideWithValue(env->prefs),
                                  appQuitProvider.overrideWithValue([this] { ++quits; })});
        // secondDialogOnlyLogs() ends with the claim held, and a claim in a later test would be
        // refused without this.
        NewVersionDialog::release();
    }
    void cleanup()
    {
        UrlLauncher::setInstance(nullptr);
        container.reset();
        env.reset();
    }

    void notice_data()
    {
        QTest::addColumn<AppLocale>("locale");
        QTest::addColumn<std::optional<QString>>("general");
        QTest::addColumn<std::optional<QString>>("zhCn");
        QTest::addColumn<std::optional<QString>>("zhTw");
        QTest::addColumn<std::optional<QString>>("en");
        QTest::addColumn<QString>("expected");

        QTest::newRow("simplified takes its own")
            << AppLocale::zhCn << text("G") << text("CN") << text("TW") << text("EN") << "CN";
        QTest::newRow("traditional takes its own")
            << AppLocale::zhTw << text("G") << text("CN") << text("TW") << text("EN") << "TW";
        QTest::newRow("english") << AppLocale::en << text("G") << text("CN") << text("TW") << text("EN")
                                 << "EN";
        // The general text "G" is present too, so this row shows that a locale without its own
        // message prefers English over the general one.
        QTest::newRow("other locale reads english")
            << AppLocale::fa << text("G") << text("CN") << none << text("EN") << "EN";
        QTest::newRow("simplified falls back to general, not english")
            << AppLocale::zhCn << text("G") << none << text("TW") << text("EN") << "G";
        QTest::newRow("english falls back to general")
            << AppLocale::en << text("G") << text("CN") << text("TW") << none << "G";
        // English is the one text present, yet a Chinese locale must not show it: the notice stays
        // empty.
        QTest::newRow("none: no box") << AppLocale::zhCn << none << none << none << text("EN") << "";
    }
    void notice()
    {
        QFETCH(AppLocale, locale);
        QFETCH(std::optional<QString>, general);
        QFETCH(std::optional<QString>, zhCn);
        QFETCH(std::optional<QString>, zhTw);
        QFETCH(std::optional<QString>, en);
        QFETCH(QString, expected);
        RemoteVersionEntity entity = release(QStringLiteral("https://example.com/z.deb"), true);
        entity.forceUpdateMessage = general;
        entity.forceUpdateMessageZhCN = zhCn;
        entity.forceUpdateMessageZhTW = zhTw;
        entity.forceUpdateMessageEn = en;
        NewVersionDialog forced(*container, QStringLiteral("1.2.0"), entity, locale);
        QCOMPARE(forced.notice(), expected);
        QVERIFY(!forced.showLater());
        // The messages stay in the entity and just the flag changes, so the empty notice below
        // comes from the release being optional and not from missing text.
        entity.isForceUpdate = false;
        NewVersionDialog optional(*container, QStringLiteral("1.2.0"), entity, locale);
        QCOMPARE(optional.notice(), QString());
        QVERIFY(optional.showLater());
    }

    void secondDialogOnlyLogs()
    {
        LogCapture log;
        QVERIFY(NewVersionDialog::claim());
        QVERIFY(!NewVersionDialog::claim());
        QVERIFY(NewVersionDialog::isOpen);
        QCOMPARE(log.count(QStringLiteral("NewVersionDialog Warning: new version dialog is already open")),
                 1);
        // The refused claim must not disturb the first one; a single release is enough to make
        // claiming possible again.
        NewVersionDialog::release();
        QVERIFY(NewVersionDialog::claim());
    }

    void laterStoresTheRecordAndCloses()
    {
        NewVersionDialog dialog(*container, QStringLiteral("1.2.0"), release(QString(), false),
                                AppLocale::en);
        // The spy has to be connected before later() runs, or the signal would be missed.
        QSignalSpy closed(&dialog, &NewVersionDialog::closeRequested);
        await(dialog.later());
        QCOMPARE(closed.size(), 1);
        // The postponement is looked up by version, and 1.3.0 is what release() puts in the
        // entity.
        QVERIFY(await(
            container->notifier(appUpdateNotifierProvider)._isVersionPostponed(QStringLiteral("1.3.0"))));
    }

    void updateNowOpensAnAllowedUrlAndStays()
    {
        NewVersionDialog dialog(*container, QStringLiteral("1.2.0"),
                                release("https://example.com/z.deb", true), AppLocale::en);
        QSignalSpy closed(&dialog, &NewVersionDialog::closeRequested);
        QVERIFY(dialog.canUpdate());
        QVERIFY(!dialog.showQuit());
        await(dialog.updateNow());
        QCOMPARE(launcher.launched, QList<QUrl>{QUrl(QStringLiteral("https://example.com/z.deb"))});
        QCOMPARE(closed.size(), 0);
    }

    void refusedUrls_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("absent") << "";
        QTest::newRow("blank") << "  ";
        QTest::newRow("file outside the app") << "file:///etc/passwd";
        QTest::newRow("custom scheme") << "zindle-evil://run?cmd=1";
        QTest::newRow("javascript") << "javascript:alert(1)";
    }
    // A forced release whose URL cannot be opened offers Website (when known) and Quit; Update Now opens
    // nothing and Quit takes the app's quit path.
    void refusedUrls()
    {
        QFETCH(QString, url);
        NewVersionDialog dialog(*container, QStringLiteral("1.2.0"), release(url, true), AppLocale::en);
        QVERIFY(!dialog.canUpdate());
        QVERIFY(dialog.showQuit());
        QVERIFY(!dialog.showLater());
        await(dialog.load());
        QVERIFY(!dialog.showWebsite()); // no remote document in this test
        LogCapture log;
        // Called although canUpdate() is false: the action has to refuse by itself and not rely on
        // a hidden button.
        await(dialog.updateNow());
        QVERIFY(launcher.launched.isEmpty());
        // The log is checked for the three rows with real text. "" and "  " both trim to nothing
        // and are left out here.
        if (!url.trimmed().isEmpty())
            QVERIFY2(
                log.contains(QStringLiteral("UriUtils Warning: refusing to launch [%1]").arg(urlForLog(url))),
                qPrintable(log.lines().join(u'\n')));
        // Runs the appQuitProvider override from init(), which counts instead of ending the test
        // process.
        dialog.quit();
        QCOMPARE(quits, 1);

        // An optional release keeps Later and needs no escape.
        NewVersionDialog optional(*container, QStringLiteral("1.2.0"), release(url, false), AppLocale::en);
        QVERIFY(!optional.showQuit());
        QVERIFY(optional.showLater());
    }
};

// A QCoreApplication is enough here, as no window is created.
QTEST_GUILESS_MAIN(NewVersionDialogTest)
#include "new_version_dialog_test.moc"
