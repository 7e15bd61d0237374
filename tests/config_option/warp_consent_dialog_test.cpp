/*
 * Loads the root QML view, opens the WARP consent dialog over it and drives the dialog by name
 * through Qt's meta-object system, with no real mouse input. The fixture's container has to be
 * installed in ProviderScope before a view is loaded, and is taken out again before the fixture
 * goes. Showing the dialog gives a pending answer, which becomes ready once a button is clicked or
 * the popup closes.
 */
#include "core/notification/in_app_notification_controller.h"
#include "core/providers/provider_scope.h"
#include "core/utils/uri_utils.h"
#include "features/config_option/widget/warp_license_agreement_modal.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;

namespace {

const QUrl appUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);

// Searches the direct children of the context only. The class name is matched by its start because
// QML adds a generated suffix to the names of its types, and the visible check passes over popups
// that exist but are not open. Gives null when nothing matches, so callers verify the result
// first.
QObject* openPopup(NotificationContext* context, const char* typeName)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(QLatin1String(typeName))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

class RecordingLauncher final : public UrlLauncher
{
public:
    QList<QUrl> launched;
    bool canLaunch(const QUrl&) override { return true; }
    bool launch(const QUrl& url) override
    {
        launched << url;
        return true;
    }
};

} // namespace

// The consent dialog over the root view: its answers and its two links.
class WarpConsentDialogTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the directory outlives the fixture that
    // uses it.
    std::unique_ptr<test::AppFixture> m_app;

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<test::AppFixture>(m_dir.filePath(QStringLiteral("prefs.json")));
        ProviderScope::setContainer(&m_app->container);
    }
    void cleanupTestCase()
    {
        // The scope holds a plain pointer into the fixture, so it is cleared before the fixture is
        // destroyed.
        ProviderScope::setContainer(nullptr);
        m_app.reset();
    }

    void answers_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 nothing
        QTest::newRow("agree") << "agreeButton" << 1;
        QTest::newRow("decline") << "declineButton" << 0;
        QTest::newRow("tap outside") << QString() << -1;
    }
    void answers()
    {
        QFETCH(QString, button);
        QFETCH(int, expected);
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        QVERIFY(context);
        auto answer = WarpLicenseAgreementModal::show(context);
        QVERIFY(!answer.isReady());
        QObject* popup = openPopup(context, "WarpLicenseAgreementModal");
        QVERIFY(popup);
        QCOMPARE(popup->property("title").toString(), QStringLiteral("Cloudflare WARP Consent"));
        auto* text = popup->findChild<QObject*>(QStringLiteral("warpConsentText"));
        QVERIFY(text);
        const QString html = text->property("text").toString();
        QVERIFY2(html.contains(QLatin1String("<a href=\"tos\">Terms of Service</a>")), qPrintable(html));
        QVERIFY2(html.contains(QLatin1String("<a href=\"privacy\">Privacy Policy</a>")), qPrintable(html));
        if (button.isEmpty()) {
            // The empty button name of the "tap outside" row ends up here: the popup is closed
            // without a choice.
            QMetaObject::invokeMethod(popup, "close");
        } else {
            auto* b = popup->findChild<QObject*>(button);
            QVERIFY(b);
            QMetaObject::invokeMethod(b, "clicked");
        }
        QTRY_VERIFY(answer.isReady());
        const std::optional<bool> result = test::await(std::move(answer));
        // For -1 there must be no value at all; 0 and 1 both need one, and the next check tells
        // false from true.
        QCOMPARE(result.has_value(), expected >= 0);
        if (result)
            QCOMPARE(*result, expected == 1);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    void linksOpenTheirPages()
    {
        // Stands in for the desktop's launcher, so the URLs are recorded and no browser opens.
        RecordingLauncher launcher;
        UrlLauncher::setInstance(&launcher);
        test::QmlTestHelper qml;
        QVERIFY(qml.load(appUrl));
        NotificationContext* context = RootScaffold::stateKey().currentContext();
        auto answer = WarpLicenseAgreementModal::show(context);
        QObject* popup = openPopup(context, "WarpLicenseAgreementModal");
        QVERIFY(popup);
        auto* text = popup->findChild<QObject*>(QStringLiteral("warpConsentText"));
        // Emits the signal a click on the link would send. The argument is the href from the text,
        // a short target name that still has to be turned into a page URL.
        QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("tos")));
        QMetaObject::invokeMethod(text, "linkActivated", Q_ARG(QString, QStringLiteral("privacy")));
        QTRY_COMPARE(launcher.launched.size(), 2);
        QCOMPARE(launcher.launched, (QList<QUrl>{warp_links::termsOfService, warp_links::privacyPolicy}));
        QMetaObject::invokeMethod(popup, "close");
        QTRY_VERIFY(answer.isReady());
        UrlLauncher::setInstance(nullptr);
        QVERIFY2(qml.warnings().isEmpty(), qPrintable(qml.warnings().join(u'\n')));
    }

    void noContextNoAnswer()
    {
        QCOMPARE(test::await(WarpLicenseAgreementModal::show(nullptr)), std::nullopt);
    }
};

// The root view needs a GUI application, which this macro creates.
QTEST_MAIN(WarpConsentDialogTest)
#include "warp_consent_dialog_test.moc"
