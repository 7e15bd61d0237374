// The link offer in the whole root view: the real confirmation over the home page, OK opening the add-profile
// sheet with the link's URL, Cancel leaving the page as it was. Screenshots with ZINDLE_SCREENSHOT_DIR set.
#include "core/notification/notification_context.h"
#include "core/providers/provider_scope.h"
#include "core/router/route_classes.h"
#include "core/theme/theme_preferences.h"
#include "features/app/router/router_provider.h"
#include "features/app/widget/root_view.h"
#include "features/deep_link/widget/link_offer.h"
#include "fixtures/app_fixture.h"
#include "fixtures/await.h"
#include "fixtures/fake_analytics.h"
#include "fixtures/qml_test_helper.h"

#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

using namespace zindle;

namespace {

// Offered and also used to build the expected title text and location, so both sides of each
// comparison come from the same URL.
const ProfileLink kLink{QStringLiteral("My Work"), QStringLiteral("https://example.com/sub?token=a&b=1")};

// Searches the direct children of the scaffold's context. QML gives its types generated class
// names with a suffix after the type name, so only the start is compared. Hidden dialogs are
// passed over, which lets null mean both "not up yet" and "closed again" to the QTRY checks that
// poll this.
QObject* confirmation()
{
    NotificationContext* context = RootScaffold::stateKey().currentContext();
    if (!context)
        return nullptr;
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className())
                .startsWith(QLatin1String("ConfirmationDialog"))
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

} // namespace

// All rows share one app and one root view, so each test goes to "/" first and leaves no
// confirmation open behind it.
class LinkOfferQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_analytics = std::make_unique<test::FakeAnalytics>();
        m_app = std::make_unique<test::AppFixture>(m_dir.filePath(QStringLiteral("prefs.json")));
        // Set before the view loads, so the QML finds the container from its first binding on.
        ProviderScope::setContainer(&m_app->container);
        m_qml = std::make_unique<test::QmlTestHelper>();
        m_root = qobject_cast<QQuickItem*>(m_qml->load(RootView::source, {}, QSize(1000, 700)));
        QVERIFY2(m_root, qPrintable(m_qml->warnings().join('\n')));
        m_router = m_app->container.read(routerProvider);
        // The scaffold may register only after load() has returned, so this keeps the event loop
        // running until it does.
        QTRY_VERIFY(RootScaffold::stateKey().scaffold());
    }
    void cleanupTestCase()
    {
        // The view goes before the container it reads from, and the scope's pointer is cleared
        // before m_app destroys the container it points to.
        m_router.reset();
        m_qml.reset();
        ProviderScope::setContainer(nullptr);
        m_app.reset();
    }

    void answers_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("location");
        QTest::newRow("OK") << "accept" << AddProfileRoute{.url = kLink.url}.location();
        QTest::newRow("Cancel") << "reject" << QStringLiteral("/");
    }
    void answers()
    {
        QFETCH(QString, how);
        QFETCH(QString, location);
        // The OK row leaves the router on the add-profile location. Without this reset the Cancel
        // row would compare "/" with that leftover.
        m_router->go(QStringLiteral("/"));
        m_app->container.read(linkOfferProvider)->offer(kLink);
        QTRY_VERIFY(confirmation());
        QObject* dialog = confirmation();
        QCOMPARE(dialog->property("title").toString(), QStringLiteral("New Profile"));
        QCOMPARE(dialog->property("message").toString(), LinkOffer::message(kLink));
        // The row's word is the name of the dialog method to call. The temporary from toLatin1()
        // lives until the end of the statement, so the pointer stays valid during the call.
        QMetaObject::invokeMethod(dialog, how.toLatin1().constData());
        QTRY_VERIFY(!confirmation());
        QTRY_COMPARE(m_router->location(), location);
        QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    }

    void screenshots()
    {
        const QString folder = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
        if (folder.isEmpty())
            QSKIP("ZINDLE_SCREENSHOT_DIR names no folder");
        QDir().mkpath(folder);
        m_router->go(QStringLiteral("/"));
        for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
            test::await(m_app->container.notifier(themePreferencesProvider).changeThemeMode(mode));
            // Two themes by two sizes give four pictures. Only the width goes into the file name,
            // so sizes sharing a width would overwrite each other.
            for (const QSize size : {QSize(1000, 700), QSize(368, 568)}) {
                m_qml->window()->resize(size);
                m_root->setSize(size);
                QTest::qWait(350);
                m_app->container.read(linkOfferProvider)->offer(kLink);
                QTRY_VERIFY(confirmation());
                QTest::qWait(350);
                QVERIFY(m_qml->window()->grabWindow().save(
                    QStringLiteral("%1/link-offer-%2-%3.png")
                        .arg(folder, themeModeName(mode), QString::number(size.width()))));
                // Closes this round's dialog, so that the next round's wait finds its own and not
                // this one.
                QMetaObject::invokeMethod(confirmation(), "reject");
                QTRY_VERIFY(!confirmation());
            }
        }
        QVERIFY2(m_qml->warnings().isEmpty(), qPrintable(m_qml->warnings().join('\n')));
    }

private:
    // Declared first and so destroyed last: the preferences file's folder outlives the fixture
    // that uses it.
    QTemporaryDir m_dir;
    std::unique_ptr<test::FakeAnalytics> m_analytics;
    std::unique_ptr<test::AppFixture> m_app;
    std::unique_ptr<test::QmlTestHelper> m_qml;
    QQuickItem* m_root = nullptr;
    std::shared_ptr<Router> m_router;
};

QTEST_MAIN(LinkOfferQmlTest)
#include "link_offer_qml_test.moc"
