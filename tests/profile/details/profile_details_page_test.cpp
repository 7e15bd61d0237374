/*
 * Tests the profile details page's model against a real repository and a local HTTP server, then
 * loads the page's QML for several kinds of profile. init() gives each test a new container and a
 * loaded app, and the models built on that container report through toasts, alerts and a close
 * signal, which the tests read from the app's notification context. Repository, server and counter
 * live for the whole run, so added profiles pile up and a changed server reply has to be put back.
 * cleanup() tears the per-test objects down in the reverse order of init().
 */
#include "core/notification/notification_context.h"
#include "core/providers/provider_scope.h"
#include "core/utils/byte_formatter.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/details/profile_details_page_model.h"
#include "fixtures/await.h"
#include "fixtures/qml_test_helper.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_http_server.h"

#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QUrl appUrl(u"qrc:/Zindle/features/app/widget/App.qml"_qs);
const QUrl pageUrl(u"qrc:/Zindle/features/profile/details/ProfileDetailsPage.qml"_qs);

// Builds a small config whose selector offers the socks node and a direct outbound, with port
// replacing the single %1. The same text serves as the HTTP body for remote profiles and as the
// content of local ones.
QByteArray subscription(int port)
{
    return QStringLiteral(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["node","direct"]},)"
                          R"({"type":"socks","tag":"node","server":"127.0.0.1","server_port":%1},)"
                          R"({"type":"direct","tag":"direct"}]})")
        .arg(port)
        .toUtf8();
}

// The real repository, except that deleting fails.
class FailingDeleteRepository final : public ProfileRepository
{
public:
    // Shares ownership of the wrapped repository; every call but deleteById() is handed to it, so
    // profiles added through the real one are visible here too.
    explicit FailingDeleteRepository(std::shared_ptr<ProfileRepository> real)
        : m_real(std::move(real))
    { }
    DeferredProfileResult init() override { return m_real->init(); }
    DeferredProfileResult add(RemoteProfileEntity e, std::optional<CancelToken> c) override
    {
        return m_real->add(e, c);
    }
    DeferredProfileResult addByUrl(QString u, bool a, std::optional<CancelToken> c) override
    {
        return m_real->addByUrl(u, a, c);
    }
    DeferredProfileResult addByContent(QString c, bool a, QString n) override
    {
        return m_real->addByContent(c, a, n);
    }
    DeferredProfileResult updateContent(QString i, QString c) override { return m_real->updateContent(i, c); }
    DeferredProfileResult updateSubscription(RemoteProfileEntity b, bool p,
                                             std::optional<CancelToken> c) override
    {
        return m_real->updateSubscription(b, p, c);
    }
    DeferredProfileResult patch(ProfileEntity e) override { return m_real->patch(e); }
    DeferredProfileResult setAsActive(QString i) override { return m_real->setAsActive(i); }
    // Drops the id and never calls the real repository, so the row survives. The test relies on
    // that when it looks the row up after the failure.
    DeferredProfileResult deleteById(QString) override
    {
        return DeferredProfileResult([] { return failed(); });
    }
    DeferredResult<std::optional<ProfileEntity>, ProfileFailure> getById(QString i) override
    {
        return m_real->getById(i);
    }
    QCoro::Task<std::optional<ProfileEntity>> getByName(QString n) override { return m_real->getByName(n); }
    Broadcast<Result<QList<ProfileEntity>, ProfileFailure>> watchAll(ProfilesSort s, SortMode m) override
    {
        return m_real->watchAll(s, m);
    }
    Broadcast<Result<std::optional<ProfileEntity>, ProfileFailure>> watchActiveProfile() override
    {
        return m_real->watchActiveProfile();
    }
    DeferredResult<QString, ProfileFailure> generateConfig(QString i) override
    {
        return m_real->generateConfig(i);
    }
    DeferredProfileResult validateConfig(QString p, QString t) override
    {
        return m_real->validateConfig(p, t);
    }
    QCoro::Task<Result<RemoteProfileEntity, ProfileFailure>> fetch(QString u, QString i,
                                                                   std::optional<CancelToken> c) override
    {
        return m_real->fetch(u, i, c);
    }

private:
    // Static, so the coroutine holds no pointer to the repository that created it. The test
    // recognises this failure by its "Invalid Configs" toast.
    static QCoro::Task<ProfileResult> failed()
    {
        co_return std::unexpected(ProfileFailure::invalidConfig(u"locked"_qs));
    }
    std::shared_ptr<ProfileRepository> m_real;
};

// Collects the messages in row order. Callers ask whether a text is contained, so other toasts on
// show don't disturb them.
QStringList toastTexts(NotificationContext* context)
{
    QStringList texts;
    ToastList* list = context->toasts();
    for (int row = 0; row < list->rowCount(); ++row)
        texts << list->data(list->index(row), ToastList::MessageRole).toString();
    return texts;
}

// Looks only at direct children of the context. QML gives its types generated class names with a
// suffix, hence the prefix match, and the visibility check leaves out an alert that is hidden but
// not yet destroyed. Null means no alert is open, which lets QTRY_VERIFY poll the call as a
// condition.
QObject* openAlert(NotificationContext* context)
{
    for (QObject* child : context->children())
        if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"CustomAlertDialog"_qs)
            && child->property("visible").toBool())
            return child;
    return nullptr;
}

using zindle::test::findItem;

// With ZINDLE_SCREENSHOT_DIR set, saves the window in the light and the dark theme as <name>-<mode>.png;
// scope is any object of the loaded QML (its context reaches the Theme singleton).
void shoot(QObject* scope, QQuickWindow* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("ZINDLE_SCREENSHOT_DIR");
    // An unset variable reads as empty, so ordinary runs skip the theme switches and the waits.
    if (dir.isEmpty())
        return;
    const auto setMode = [scope](const QString& mode) {
        // Assigns through a QML expression in scope's own context; for "dark" it evaluates
        // Theme.mode = "dark".
        QQmlExpression(qmlContext(scope), scope, u"Theme.mode = \"%1\""_qs.arg(mode)).evaluate();
    };
    for (const QString& mode : {u"light"_qs, u"dark"_qs}) {
        setMode(mode);
        // Keeps the event loop running so that the new theme is drawn before the window is
        // grabbed.
        QTest::qWait(300);
        // The directory must already exist, since saving an image creates none. A failure here is
        // recorded, but returns from this helper only, and the calling test goes on.
        QVERIFY(window->grabWindow().save(dir + u"/"_qs + name + u"-"_qs + mode + u".png"_qs));
    }
    setMode(u"light"_qs);
}

} // namespace

// The member order matters: destruction runs in reverse, so the QML goes before the container, and
// the container before the repository it was given.
class ProfileDetailsPageTest : public QObject
{
    Q_OBJECT

    RealProfileRepository env;
    TestHttpServer server;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QmlTestHelper> qml;
    QObject* appRoot = nullptr;
    NotificationContext* context = nullptr;
    // Raised by both add helpers and not reset between tests, which keeps each URL and name unique
    // in the shared database.
    int profiles = 0;

    // Adds a profile from the test server and finds its id by searching the rows for the URL. The
    // counter makes that URL unique, for example /sub?n=1 on the first call, so the match can't be
    // an earlier profile. Returns an empty string if adding fails or no row matches.
    QString addRemote()
    {
        const QString url = server.url(u"/sub?n="_qs + QString::number(++profiles));
        if (!await(env.repo->addByUrl(url, false).run()))
            return {};
        for (const auto& entry : await(env.db->select(env.db->profileEntries())))
            if (entry.url == url)
                return entry.id;
        return {};
    }
    // The local counterpart of addRemote(): the row is found by its unique name, such as "Local 2"
    // when one profile was added before.
    QString addLocal()
    {
        const QString name = u"Local %1"_qs.arg(++profiles);
        if (!await(env.repo->addByContent(QString::fromUtf8(subscription(1080)), false, name).run()))
            return {};
        for (const auto& entry : await(env.db->select(env.db->profileEntries())))
            if (entry.name == name)
                return entry.id;
        return {};
    }
    void makeContainer(std::shared_ptr<ProfileRepository> repo)
    {
        // Only the repository provider is overridden. A test that calls this again must do so
        // before it builds its model, because the model is bound to the container it is given.
        container = std::make_unique<ProviderContainer>(
            std::vector<Override>{overrideWith(profileRepositoryProvider, std::move(repo))});
        // The scope gets a raw pointer while this class keeps ownership, so cleanup() has to clear
        // it before destroying the container.
        ProviderScope::setContainer(container.get());
    }
    // Until the model's state holds data.
    static bool ready(const ProfileDetailsPageModel& model)
    {
        // Gives up after 10 seconds and returns false, so callers wrap it in QVERIFY.
        return QTest::qWaitFor([&model] { return !model.loading(); }, 10000);
    }

private slots:
    // Runs once, before all tests. The reply set here is the one addRemote() depends on in every
    // later test.
    void initTestCase()
    {
        QVERIFY(env.init());
        HttpReplySpec reply = HttpReplySpec::ok(subscription(1080));
        // The upload and total values reappear in the save test, which expects the model to show
        // 1024 and 1073741824 as formatted sizes.
        reply.headers
            = {{"profile-title", "Sub"},
               {"subscription-userinfo", "upload=1024; download=2048; total=1073741824; expire=1893456000"}};
        server.setReply(reply);
    }
    // Runs before every test and before each data row. The container is registered ahead of
    // loading App.qml, and the notification context is fetched only once the app is there.
    void init()
    {
        makeContainer(env.repo);
        qml = std::make_unique<QmlTestHelper>();
        appRoot = qml->load(appUrl);
        QVERIFY(appRoot);
        context = RootScaffold::stateKey().currentContext();
        QVERIFY(context);
    }
    // The QML goes first, while the container it may still use is alive; then the scope lets go of
    // the pointer, and only then is the container destroyed. appRoot and context are not to be
    // used until init() sets them again.
    void cleanup()
    {
        qml.reset();
        ProviderScope::setContainer(nullptr);
        container.reset();
    }

    // The rows cover the changes of unit: 12 stays in hours, 24 becomes a day, and 168, which is 7
    // × 24, a week. 36 hours is a day and a half and is expected as "2 days".
    void intervalSubtitles_data()
    {
        QTest::addColumn<int>("hours"); // -1: no interval
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("1 hour") << 1 << "1 hour";
        QTest::newRow("12 hours") << 12 << "12 hours";
        QTest::newRow("1 day") << 24 << "1 day";
        QTest::newRow("36 hours") << 36 << "2 days";
        QTest::newRow("1 week") << 168 << "1 week";
        QTest::newRow("none") << -1 << "Disabled";
    }
    void intervalSubtitles()
    {
        QFETCH(int, hours);
        QFETCH(QString, subtitle);
        ProfileDetailsPageModel model(*container, u"new"_qs);
        // A new profile has its value at once, so no wait is needed here, unlike with stored
        // profiles.
        QVERIFY(model.hasValue());
        QCOMPARE(model.intervalSubtitle(), u"Disabled"_qs);
        auto& notifier = container->notifier(profileDetailsNotifierProvider(u"new"_qs));
        // Changes the notifier rather than the model, which shows that the model follows the state
        // in the shared container. For -1 an empty optional is passed, and the subtitle has to
        // stay "Disabled".
        notifier.setField(
            {.updateIntervalHours = hours < 0 ? std::optional<int>() : std::optional<int>(hours)});
        QCOMPARE(model.intervalSubtitle(), subtitle);
    }

    void validationShowsOnlyAfterTheFirstSave()
    {
        ProfileDetailsPageModel model(*container, u"new"_qs);
        QSignalSpy closed(&model, &ProfileDetailsPageModel::closeRequested);
        model.setUrl(u"not a url"_qs);
        // Name and URL are both invalid by now, yet neither error may show before a save was
        // tried.
        QCOMPARE(model.nameError(), QString());
        QCOMPARE(model.urlError(), QString());
        model.save();
        QTRY_VERIFY(!model.busy());
        QCOMPARE(model.nameError(), u"Name Is Required"_qs);
        QCOMPARE(model.urlError(), u"Invalid URL"_qs);
        // Errors in the form are shown beside the fields; an alert would mean that the save had
        // gone further.
        QVERIFY(!openAlert(context));
        // Only a blank URL stops the save: this one reaches the repository, whose failure is the alert's.
        model.setName(u"Named"_qs);
        // The error goes away as soon as the name is filled in, without another save.
        QCOMPARE(model.nameError(), QString());
        model.save();
        QTRY_VERIFY(openAlert(context));
        QCOMPARE(openAlert(context)->property("title").toString(), u"Failed to Add Profile"_qs);
        QVERIFY(!model.busy());
        QCOMPARE(closed.count(), 0);
    }

    void aSuccessfulSaveToastsAndCloses()
    {
        const QString id = addRemote();
        QVERIFY(!id.isEmpty());
        ProfileDetailsPageModel model(*container, id);
        QVERIFY(ready(model));
        QVERIFY(model.isEditing() && model.isRemote() && model.hasFigures());
        // Comparing with the formatter's own output keeps the test independent of how sizes are
        // written.
        QCOMPARE(model.uploadText(), ByteFormatter::size(1024));
        QCOMPARE(model.totalText(), ByteFormatter::size(1073741824));
        // The spy has to exist before save(), or a signal sent early would be missed.
        QSignalSpy closed(&model, &ProfileDetailsPageModel::closeRequested);
        model.setName(u"Renamed"_qs);
        model.save();
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(toastTexts(context).contains(u"Profile Saved Successfully"_qs));
        // Reads the stored row, so a rename held only in the model would not pass.
        QCOMPARE(env.row(id)->name(), u"Renamed"_qs);
    }

    void anUpdateStaysOpenAndAFailedOneAlerts()
    {
        const QString id = addRemote();
        ProfileDetailsPageModel model(*container, id);
        QVERIFY(ready(model));
        QSignalSpy closed(&model, &ProfileDetailsPageModel::closeRequested);
        const int revision = model.editorRevision();
        model.update();
        // Checked without running the event loop: busy must be set by the time update() returns.
        QVERIFY(model.busy());
        QTRY_VERIFY(!model.busy());
        QVERIFY(toastTexts(context).contains(u"Profile Updated Successfully"_qs));
        // One successful update raises the revision by exactly one.
        QCOMPARE(model.editorRevision(), revision + 1);

        server.setReply(HttpReplySpec::withStatus(404, "Gone"));
        model.update();
        QTRY_VERIFY(openAlert(context));
        QVERIFY(!model.busy());
        // Leaves time for a late close request, so that the zero below means something.
        QTest::qWait(20);
        QCOMPARE(closed.count(), 0);
        // The server is shared, so the good reply is restored for the tests that follow.
        HttpReplySpec reply = HttpReplySpec::ok(subscription(1080));
        reply.headers
            = {{"profile-title", "Sub"},
               {"subscription-userinfo", "upload=1024; download=2048; total=1073741824; expire=1893456000"}};
        server.setReply(reply);
    }

    void aFailedDeleteToastsForFiveSecondsAndStays()
    {
        const QString id = addRemote();
        // The profile was added through the real repository; from here on the container hands out
        // the one whose delete fails.
        makeContainer(std::make_shared<FailingDeleteRepository>(env.repo));
        ProfileDetailsPageModel model(*container, id);
        QVERIFY(ready(model));
        QSignalSpy closed(&model, &ProfileDetailsPageModel::closeRequested);
        auto& notifier = container->notifier(profileDetailsNotifierProvider(id));
        // Deletes through the notifier directly, bypassing the confirmation dialog that
        // requestDelete() opens.
        await(notifier.deleteProfile());
        QTRY_VERIFY(toastTexts(context).contains(u"Invalid Configs"_qs));
        ToastList* list = context->toasts();
        // Takes the last row of the list as the failure's toast and reads its handle to get the
        // duration.
        auto* handle
            = list->data(list->index(list->rowCount() - 1), ToastList::HandleRole).value<ToastHandle*>();
        QVERIFY(handle);
        QCOMPARE(handle->duration(), 5000ms);
        QTest::qWait(20);
        QCOMPARE(closed.count(), 0);
        QVERIFY(env.row(id));
    }

    void aConfirmedDeleteRemovesAndCloses()
    {
        const QString id = addRemote();
        ProfileDetailsPageModel model(*container, id);
        QVERIFY(ready(model));
        QSignalSpy closed(&model, &ProfileDetailsPageModel::closeRequested);
        model.requestDelete();
        QObject* dialog = nullptr;
        // QTRY_VERIFY evaluates the lambda again on each try, so the search repeats until the
        // dialog appears. The cast gives both returns the same type, which a lambda without a
        // declared return type needs.
        QTRY_VERIFY((dialog = [this] {
            for (QObject* child : context->children())
                if (QString::fromLatin1(child->metaObject()->className())
                        .startsWith(u"ConfirmationDialog"_qs))
                    return child;
            return static_cast<QObject*>(nullptr);
        }()));
        QCOMPARE(dialog->property("message").toString(), u"Delete Profile Permanently?"_qs);
        QCOMPARE(dialog->property("confirmText").toString(), u"Delete"_qs);
        shoot(appRoot, qml->window(), u"profile-delete-confirmation"_qs);
        // Invoked by name, because the dialog is a QML type with no C++ class here. Nothing is
        // deleted before this step.
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_COMPARE(closed.count(), 1);
        QVERIFY(toastTexts(context).contains(u"Profile Deleted Successfully"_qs));
        QVERIFY(!env.row(id));
    }

    void aLocalProfileShowsNameEditorAndDeleteOnly()
    {
        const QString id = addLocal();
        QVERIFY(!id.isEmpty());
        ProfileDetailsPageModel model(*container, id);
        QVERIFY(ready(model));
        QVERIFY(model.hasValue() && !model.isRemote());
        // What belongs to a subscription is empty for a local profile: no URL, no interval text,
        // not even "Disabled", and no figures.
        QVERIFY(model.url().isEmpty() && model.intervalSubtitle().isEmpty() && !model.hasFigures());
        QVERIFY(!model.showUpdate());
        QVERIFY(model.showDelete());
        QVERIFY(!model.configContent().isEmpty());
    }

    void intervalDialogSetsAndDisables()
    {
        ProfileDetailsPageModel model(*container, u"new"_qs);
        model.editInterval();
        QObject* popup = nullptr;
        QTRY_VERIFY((popup = [this] {
            for (QObject* child : context->children())
                if (QString::fromLatin1(child->metaObject()->className())
                        .startsWith(u"SettingsInputDialog"_qs)
                    && child->property("visible").toBool())
                    return child;
            return static_cast<QObject*>(nullptr);
        }()));
        QCOMPARE(popup->property("title").toString(), u"Auto Update Interval (in Hours)"_qs);
        popup->findChild<QObject*>(u"inputField"_qs)->setProperty("text", u"36"_qs);
        shoot(appRoot, qml->window(), u"profile-interval-dialog"_qs);
        // Invoking a signal by name emits it, so the button's handler runs as it would after a
        // real click.
        QMetaObject::invokeMethod(popup->findChild<QObject*>(u"okButton"_qs), "clicked");
        QTRY_COMPARE(model.intervalSubtitle(), u"2 days"_qs);

        model.editInterval();
        // The visibility check matters on this second search, since the first dialog may still be
        // a child of the context after closing.
        QTRY_VERIFY((popup = [this] {
            for (QObject* child : context->children())
                if (QString::fromLatin1(child->metaObject()->className())
                        .startsWith(u"SettingsInputDialog"_qs)
                    && child->property("visible").toBool())
                    return child;
            return static_cast<QObject*>(nullptr);
        }()));
        // The field shows the exact 36 hours, not the rounded "2 days" of the subtitle.
        QCOMPARE(popup->findChild<QObject*>(u"inputField"_qs)->property("text").toString(), u"36"_qs);
        QMetaObject::invokeMethod(popup->findChild<QObject*>(u"customButton"_qs), "clicked");
        QTRY_COMPARE(model.intervalSubtitle(), u"Disabled"_qs);
    }

    // The page's QML for each state, failing on any warning.
    void pageLoads_data()
    {
        // The first name in each "shown" list also serves as the sign that the page has reached
        // its state, so it should be an item particular to that state where possible.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("hidden");
        QTest::newRow("error") << "error" << QStringList{"errorPlaceholder", "backButton"}
                               << QStringList{"form", "saveButton"};
        QTest::newRow("new") << "new"
                             << QStringList{"nameField", "urlField", "intervalRow", "saveButton",
                                            "backButton"}
                             << QStringList{"lastUpdateRow", "figures", "overflowButton", "errorPlaceholder"};
        QTest::newRow("remote") << "remote"
                                << QStringList{"nameField", "urlField",     "intervalRow",   "lastUpdateRow",
                                               "figures",   "configEditor", "overflowButton"}
                                << QStringList{"errorPlaceholder", "progressOverlay"};
        QTest::newRow("local") << "local" << QStringList{"nameField", "lastUpdateRow", "configEditor"}
                               << QStringList{"urlField", "intervalRow", "figures"};
    }
    void pageLoads()
    {
        QFETCH(QString, which);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, hidden);
        // Matches no stored profile, which is how the "error" row gets its placeholder.
        QString id = u"no-such-profile"_qs;
        if (which == u"new")
            id = u"new"_qs;
        else if (which == u"remote")
            id = addRemote();
        else if (which == u"local")
            id = addLocal();
        // A second helper beside the app's own. As a local it is destroyed before cleanup()
        // removes the container.
        QmlTestHelper pageQml;
        QObject* page = pageQml.load(pageUrl, {{u"profileId"_qs, id}}, QSize(420, 700));
        QVERIFY(page);
        auto* item = qobject_cast<QQuickItem*>(page);
        QVERIFY(item);
        QTRY_VERIFY(findItem(item, shown.first()) && findItem(item, shown.first())->isVisible());
        for (const QString& name : shown) {
            QQuickItem* found = nullptr;
            // Searches from the window's content item, so items placed outside the page's own tree
            // are found too. Each name is retried, as parts of the page may appear later than the
            // first.
            QTRY_VERIFY2((found = findItem(pageQml.window()->contentItem(), name)) && found->isVisible(),
                         qPrintable(name));
        }
        for (const QString& name : hidden) {
            // Checked once, without waiting, after everything expected is visible. An item that
            // was never created counts as hidden.
            QQuickItem* found = findItem(pageQml.window()->contentItem(), name);
            QVERIFY2(!found || !found->isVisible(), qPrintable(name));
        }
        QVERIFY2(pageQml.warnings().isEmpty(), qPrintable(pageQml.warnings().join(u'\n')));
        shoot(page, pageQml.window(), u"profile-details-"_qs + which);
        // And at the smallest window.
        pageQml.window()->resize(368, 568);
        // The page is resized along with the window, so the shot doesn't depend on it following by
        // itself.
        item->setSize(QSizeF(368, 568));
        shoot(page, pageQml.window(), u"profile-details-"_qs + which + u"-smallest"_qs);
        if (which == u"remote"_qs) {
            QObject* menu = page->findChild<QObject*>(u"overflowMenu"_qs);
            QVERIFY(menu);
            QMetaObject::invokeMethod(menu, "open");
            // A popup reports "opened" only once its opening transition is over, so the shot shows
            // the finished menu.
            QTRY_VERIFY(menu->property("opened").toBool());
            shoot(page, pageQml.window(), u"profile-details-menu"_qs);
            // Repeats the check because resizing and opening the menu may have raised warnings
            // after the first one.
            QVERIFY2(pageQml.warnings().isEmpty(), qPrintable(pageQml.warnings().join(u'\n')));
        }
    }
};

// Supplies main() with the application object. The moc file has to be included below because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(ProfileDetailsPageTest)
#include "profile_details_page_test.moc"
