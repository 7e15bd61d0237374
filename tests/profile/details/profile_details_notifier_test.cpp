/*
 * Drives the notifier behind a profile's details through loading, editing, saving, updating and
 * deleting, with a real repository and a local HTTP server. A typical test puts replies under
 * server paths, adds a profile from one, opens its notifier and compares the resulting state with
 * the database row and configuration file. The repository and server last for the whole run, while
 * replies, container and subscriptions are renewed around each test, so row and request counts are
 * compared with figures taken in the same test. Calling open() first keeps the member alive for
 * later loaded() and current() calls.
 */
#include "core/model/error_presenter.h"
#include "features/profile/data/profile_data_providers.h"
#include "features/profile/notifier/profile_details_notifier.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/real_profile_repository.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_http_server.h"

#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

// A subscription whose one proxy is named node; the core keeps the selector and direct beside it.
QByteArray subscription(const char* node, int port)
{
    // The first arg() fills both places of %1 and the second fills %2. With "a" and 1080 the
    // selector lists "a" and "direct", and the socks outbound is tagged "a" on port 1080. A node
    // name must hold no place marker itself, or the second arg() would fill it.
    return QStringLiteral(R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["%1","direct"]},)"
                          R"({"type":"socks","tag":"%1","server":"127.0.0.1","server_port":%2},)"
                          R"({"type":"direct","tag":"direct"}]})")
        .arg(QLatin1String(node))
        .arg(port)
        .toUtf8();
}

// The headers supply what later checks expect from a download: for node "a" the name "Sub a", an
// update interval of 24 hours and the given download figure. Different figures let a test tell one
// download from another.
HttpReplySpec subscriptionReply(const char* node, int download)
{
    HttpReplySpec reply = HttpReplySpec::ok(subscription(node, 1080));
    reply.headers = {{"profile-title", QByteArray("Sub ") + node},
                     {"subscription-userinfo",
                      QByteArray("upload=1; download=") + QByteArray::number(download)
                          + "; total=1000; expire=1893456000"},
                     {"profile-update-interval", "24"}};
    return reply;
}

// Looks for a line of this logger that ends with the whole message, so extra text after the
// message, such as an unmasked part of a URL, makes the check fail.
bool logged(const LogCapture& logs, const QString& message)
{
    for (const QString& line : logs.lines())
        if (line.startsWith(u"ProfileDetailsNotifier "_qs) && line.endsWith(u": "_qs + message))
            return true;
    return false;
}

// Looser than logged(): the text may stand anywhere in the line. That suits checks that something
// is absent from the log.
bool anyLineContains(const LogCapture& logs, const QString& text)
{
    for (const QString& line : logs.lines())
        if (line.startsWith(u"ProfileDetailsNotifier "_qs) && line.contains(text))
            return true;
    return false;
}

} // namespace

class ProfileDetailsNotifierTest : public QObject
{
    Q_OBJECT

    RealProfileRepository env;
    TestHttpServer server;
    // What each path serves; changed by the tests.
    std::map<QString, HttpReplySpec> replies;
    std::unique_ptr<ProviderContainer> container;
    // These subscriptions keep the watched members from being disposed. Declared after the
    // container, they are also destroyed before it.
    std::vector<Subscription> watching;

    // Watches the details of id as the page does; the member is disposed when the test ends.
    ProfileDetailsNotifier& open(const QString& id)
    {
        const auto& provider = profileDetailsNotifierProvider(id);
        // The callback has nothing to do, since the tests read the state themselves. What matters
        // is the subscription, which must be kept for the notifier reference returned below to
        // stay valid.
        watching.push_back(container->listen(provider, [](const AsyncValue<ProfileDetailsState>&) {}));
        return container->notifier(provider);
    }
    // Waits for the first state. If loading fails, the wait throws, which the test of load
    // failures relies on.
    ProfileDetailsState loaded(const QString& id)
    {
        const auto& provider = profileDetailsNotifierProvider(id);
        return await(container->future(provider));
    }
    // Takes the state as it is now, without waiting. It dereferences the value, so the member must
    // already have one: call loaded() first, except for "new", whose state is there at once.
    ProfileDetailsState current(const QString& id)
    {
        return *container->read(profileDetailsNotifierProvider(id)).valueOrNull();
    }
    int profiles = 0;
    // A new remote profile stored from path (under a URL of its own), with its id.
    QString addRemote(const QString& path)
    {
        // The counter makes the URL unique, for example /set?n=3, so adding the same path in
        // several data rows does not meet an existing profile. The server ignores the query when
        // it looks up the reply.
        const QString url = server.url(path + u"?n="_qs + QString::number(++profiles));
        const auto added = await(env.repo->addByUrl(url, false).run());
        if (!added)
            return {};
        // Adding does not hand back the id here, so the row is found by its unique URL. An empty
        // string tells the caller that the download or the lookup failed.
        for (const auto& entry : await(env.db->select(env.db->profileEntries())))
            if (entry.url == url)
                return entry.id;
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(env.init());
        // The lookup happens at each request, so a test can change a reply between two downloads
        // of one URL. The part from the question mark on is cut off, and a path without a reply
        // gives 404, which the failure tests use.
        server.setHandler([this](const HttpRequestRecord& request) {
            const auto it = replies.find(QString::fromUtf8(request.path).section(u'?', 0, 0));
            return it == replies.end() ? HttpReplySpec::withStatus(404, "Not Found") : it->second;
        });
    }
    void init()
    {
        replies.clear();
        // A new container means that no notifier state is carried over from an earlier test. The
        // override makes the notifiers use the same repository the tests inspect directly.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            overrideWith(profileRepositoryProvider, std::shared_ptr<ProfileRepository>(env.repo))});
    }
    void cleanup()
    {
        // Subscriptions are released while their container still exists, and the container goes
        // after them.
        watching.clear();
        container.reset();
    }

    void aNewProfileStartsEmptyWithAFreshIdEachOpening()
    {
        ProfileDetailsNotifier& first = open(u"new"_qs);
        // Read without waiting: a new profile has nothing to load, so its state must be there as
        // soon as it is opened.
        const ProfileDetailsState state = *first.state().valueOrNull();
        const RemoteProfileEntity* remote = state.profile.remote();
        QVERIFY(remote);
        QVERIFY(!QUuid::fromString(remote->id).isNull());
        // A random UUID is made on the client before anything is stored, and saving later uses it
        // as the row's id.
        QCOMPARE(QUuid::fromString(remote->id).version(), QUuid::Random);
        QVERIFY(remote->active);
        QVERIFY(remote->name.isEmpty() && remote->url.isEmpty());
        QVERIFY(!remote->options && !remote->subInfo && !remote->testUrl);
        QVERIFY(!state.isEditing && !state.showErrorMessages && !state.save && !state.update
                && !state.deletion);
        QVERIFY(state.configContent.isEmpty());

        watching.clear();
        // Dropping the last subscription does not have to dispose of the member at once, so the
        // check is repeated while events are processed. Opening again too early could return the
        // old state with the old id.
        QTRY_VERIFY(!container->exists(profileDetailsNotifierProvider(u"new"_qs)));
        ProfileDetailsNotifier& second = open(u"new"_qs);
        QVERIFY(second.state().valueOrNull()->profile.id() != remote->id);
    }

    void loadFailures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("errorText");
        // The empty error text matches any text, since every string starts with an empty one. This
        // row is judged by the short error and the log line.
        QTest::newRow("no such profile") << "missing"
                                         << "Profile Not Found"
                                         << "";
        QTest::newRow("configuration cannot be generated") << "no file"
                                                           << "Unexpected Error"
                                                           << "Failed to generate config: ";
    }
    void loadFailures()
    {
        QFETCH(QString, how);
        QFETCH(QString, shortText);
        QFETCH(QString, errorText);
        LogCapture logs;
        QString id = u"no-such-id"_qs;
        if (how == u"no file") {
            replies[u"/nofile"_qs] = subscriptionReply("a", 1);
            id = addRemote(u"/nofile"_qs);
            QVERIFY(!id.isEmpty());
            // Deleting the file leaves the database row, so the profile is found and the failure
            // comes from generating its configuration, not from the lookup.
            QVERIFY(QFile::remove(env.configPath(id)));
        }
        open(id);
        bool threw = false;
        // The wait has to throw, but the error itself is examined afterwards in the provider's
        // value, which is where a reader of the state would find it.
        try {
            loaded(id);
        } catch (...) {
            threw = true;
        }
        QVERIFY(threw);
        const auto value = container->read(profileDetailsNotifierProvider(id));
        QVERIFY(value.hasError());
        QCOMPARE(ErrorPresenter::presentShortError(*value.errorOrNull()), shortText);
        QVERIFY(value.errorOrNull()->text().startsWith(errorText));
        if (how == u"missing")
            QVERIFY(logged(logs, u"profile with id: [no-such-id] does not exist"_qs));
    }

    void setFieldEditsWhatIsGiven_data()
    {
        QTest::addColumn<bool>("local");
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("hours"); // -1: no options
        QTest::newRow("remote: interval not given keeps it") << false << "name"
                                                             << "Renamed"
                                                             << "/set" << 24;
        // An interval left out keeps the 24 hours from the download, whereas one given as empty
        // removes the options. The two cases must not be merged.
        QTest::newRow("remote: interval none removes the options") << false << "none"
                                                                   << "Sub a"
                                                                   << "/set" << -1;
        QTest::newRow("remote: hours set the options") << false << "hours"
                                                       << "Sub a"
                                                       << "/set" << 6;
        QTest::newRow("remote: url") << false << "url"
                                     << "Sub a"
                                     << "/moved" << 24;
        // URL and interval are given as well but a local profile has no place for them. The edited
        // content, by contrast, is taken over.
        QTest::newRow("local: only the name applies") << true << "all"
                                                      << "Renamed"
                                                      << "" << -1;
    }
    void setFieldEditsWhatIsGiven()
    {
        QFETCH(bool, local);
        QFETCH(QString, what);
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(int, hours);
        replies[u"/set"_qs] = subscriptionReply("a", 1);
        QString id;
        if (local) {
            VERIFY_OK(
                await(env.repo->addByContent(QString::fromUtf8(subscription("l", 1080)), false, u"Local"_qs)
                          .run()));
            // The new profile's id is looked up by its name, as there is no URL to search for.
            for (const auto& entry : await(env.db->select(env.db->profileEntries())))
                if (entry.name == u"Local"_qs)
                    id = entry.id;
        } else {
            id = addRemote(u"/set"_qs);
        }
        QVERIFY(!id.isEmpty());
        ProfileDetailsNotifier& notifier = open(id);
        // Loading must be complete before setField(), because the edit builds on the loaded
        // profile and the later checks compare with this state.
        const ProfileDetailsState before = loaded(id);
        if (what == u"name")
            notifier.setField({.name = name});
        else if (what == u"none")
            notifier.setField({.updateIntervalHours = std::optional<int>()});
        else if (what == u"hours")
            notifier.setField({.updateIntervalHours = std::optional<int>(6)});
        else if (what == u"url")
            notifier.setField({.url = server.url(url)});
        else
            notifier.setField({.name = name,
                               .url = u"http://elsewhere.example/"_qs,
                               .updateIntervalHours = std::optional<int>(3),
                               .configContent = u"{}"_qs});
        // Read straight after the call, so an edit has to show in the state without any waiting or
        // saving.
        const ProfileDetailsState after = current(id);
        QCOMPARE(after.profile.name(), name);
        if (local) {
            QVERIFY(after.profile.isLocal());
            QCOMPARE(after.configContent, u"{}"_qs);
            return;
        }
        const RemoteProfileEntity* remote = after.profile.remote();
        QCOMPARE(remote->url, what == u"url" ? server.url(url) : before.profile.remote()->url);
        // A negative number stands for no options at all. Otherwise the hours are turned into
        // seconds, so 6 hours must be stored as 21600 seconds.
        if (hours < 0)
            QVERIFY(!remote->options);
        else
            QCOMPARE(remote->options->updateInterval, std::chrono::seconds(std::chrono::hours(hours)));
        // Fields that were not given keep their values, and editing alone starts no save and shows
        // no error messages.
        QCOMPARE(remote->subInfo, before.profile.remote()->subInfo);
        QCOMPARE(after.configContent, before.configContent);
        QVERIFY(!after.save && !after.showErrorMessages);
    }

    void blankNameOrUrlMakesNoRepositoryCall_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::newRow("empty name") << ""
                                    << "/blank";
        QTest::newRow("name of blanks") << "   "
                                        << "/blank";
        QTest::newRow("blank URL") << "Mine"
                                   << " ";
    }
    void blankNameOrUrlMakesNoRepositoryCall()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        replies[u"/blank"_qs] = subscriptionReply("a", 1);
        // Earlier tests may have left rows and requests behind, so the figures are taken here and
        // compared after the save.
        const int rows = env.rowCount();
        const int requests = server.requestCount();
        ProfileDetailsNotifier& notifier = open(u"new"_qs);
        // A path is turned into a full URL of the server, while the single blank is passed as it
        // stands to test the URL check.
        notifier.setField({.name = name, .url = url.startsWith(u'/') ? server.url(url) : url});
        await(notifier.save());
        const ProfileDetailsState state = current(u"new"_qs);
        QVERIFY(!state.save);
        // The refused save leaves no save action in the state. The flag for error messages is the
        // sign that the input was rejected.
        QVERIFY(state.showErrorMessages);
        QCOMPARE(env.rowCount(), rows);
        QCOMPARE(server.requestCount(), requests);
    }

    void aNewProfileIsStoredActiveWithItsFigures()
    {
        replies[u"/new"_qs] = subscriptionReply("a", 42);
        LogCapture logs;
        ProfileDetailsNotifier& notifier = open(u"new"_qs);
        // Name and interval differ from what the server's headers say, "Sub a" and 24 hours, so
        // the row shows which side wins. The query holds a made-up token for the log checks.
        notifier.setField({.name = u"Typed Name"_qs,
                           .url = server.url(u"/new?token=secret"_qs),
                           .updateIntervalHours = std::optional<int>(5)});
        // Taken before saving, so finding the row under this id proves that the profile kept the
        // id it had while being edited.
        const QString id = current(u"new"_qs).profile.id();
        await(notifier.save());
        const ProfileDetailsState state = current(u"new"_qs);
        QVERIFY(state.save && state.save->isDone());
        const std::optional<ProfileEntity> row = env.row(id);
        QVERIFY(row && row->isRemote());
        QVERIFY(row->active());
        QCOMPARE(row->name(), u"Typed Name"_qs);
        // The usage figure comes from the download's header, while the name and the interval of 5
        // hours come from what was typed.
        QCOMPARE(row->remote()->subInfo->download, 42);
        QCOMPARE(row->remote()->options->updateInterval, std::chrono::seconds(5h));
        QVERIFY(env.configFile(id).contains("node") || env.configFile(id).contains("\"a\""));
        // The URL's path and query carry the account's token: the log shows only where it points.
        QVERIFY(logged(logs, u"adding profile, url: [http://127.0.0.1:%1/***]"_qs.arg(server.port())));
        QVERIFY(logged(
            logs,
            u"saving profile, url: [http://127.0.0.1:%1/***], name: [Typed Name]"_qs.arg(server.port())));
        // The masked lines were found above, but another line could still carry the token, so the
        // captured lines of this logger are searched as well.
        QVERIFY(!anyLineContains(logs, u"secret"_qs));
    }

    // Mend: a rename rewrites the row and leaves the file byte for byte.
    void aRenameLeavesTheFileAsItIs()
    {
        replies[u"/rename"_qs] = subscriptionReply("a", 1);
        const QString id = addRemote(u"/rename"_qs);
        QVERIFY(!id.isEmpty());
        // Kept from before the notifier opens, so a rewrite at loading or at saving would show in
        // the comparison below.
        const QByteArray file = env.configFile(id);
        ProfileDetailsNotifier& notifier = open(id);
        const ProfileDetailsState before = loaded(id);
        QVERIFY(before.isEditing);
        QVERIFY(before.configContent.contains(u"\"tag\":\"a\""_qs));
        // The content for editing is the filtered one and lacks the selector, although the file
        // has it. Writing this content back would therefore lose part of the file.
        QVERIFY(!before.configContent.contains(u"select"_qs));
        // The editor reports its document indented: the same value is no change.
        notifier.setField({.name = u"Renamed"_qs,
                           .configContent = QString::fromStdString(
                               nlohmann::ordered_json::parse(before.configContent.toStdString()).dump(2))});
        // Only the name is a real change here. The indented content has to be compared by value
        // with the loaded one, or the save would rewrite the file.
        await(notifier.save());
        QVERIFY(current(id).save->isDone());
        QCOMPARE(env.row(id)->name(), u"Renamed"_qs);
        QCOMPARE(env.configFile(id), file);
        // Confirms that the file did hold the selector, without which the equality above would say
        // little about lost parts.
        QVERIFY(file.contains("select"));
    }

    void editedOutboundsRewriteTheFile()
    {
        replies[u"/edit"_qs] = subscriptionReply("a", 1);
        const QString id = addRemote(u"/edit"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        loaded(id);
        // The new text replaces the whole content and differs in value from the loaded one, so
        // saving has to build the file from it: "edited" comes in and node "a" goes.
        notifier.setField(
            {.configContent
             = uR"({"outbounds": [{"type":"socks","tag":"edited","server":"127.0.0.1","server_port":1081}]})"_qs});
        await(notifier.save());
        QVERIFY(current(id).save->isDone());
        const QByteArray file = env.configFile(id);
        QVERIFY(file.contains("edited"));
        QVERIFY(!file.contains("\"a\""));
    }

    // Mend: a changed URL is downloaded, and the file keeps that download.
    void aUrlChangeKeepsTheNewDownload()
    {
        replies[u"/old"_qs] = subscriptionReply("a", 1);
        // Another node and another figure than under the old path, so both the file and the row
        // show which download they come from.
        replies[u"/new-url"_qs] = subscriptionReply("b", 77);
        const QString id = addRemote(u"/old"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        loaded(id);
        notifier.setField({.url = server.url(u"/new-url"_qs)});
        // The notifier still holds the content of node "a", which was not edited. Saving must not
        // treat it as an edit and write it over the file just downloaded.
        await(notifier.save());
        QVERIFY(current(id).save->isDone());
        const RemoteProfileEntity row = *env.row(id)->remote();
        QCOMPARE(row.url, server.url(u"/new-url"_qs));
        QCOMPARE(row.subInfo->download, 77);
        const QByteArray file = env.configFile(id);
        QVERIFY(file.contains("\"b\""));
        QVERIFY(!file.contains("\"a\""));
    }

    // Mend: an update reloads the content as the new baseline; a later rename leaves the update's file.
    void anUpdateReloadsTheContent()
    {
        replies[u"/upd"_qs] = subscriptionReply("a", 1);
        const QString id = addRemote(u"/upd"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        const ProfileDetailsState before = loaded(id);
        // Changed after the profile was added and loaded, so the same URL now delivers node "b"
        // and the figure 99.
        replies[u"/upd"_qs] = subscriptionReply("b", 99);
        await(notifier.updateProfile());
        const ProfileDetailsState after = current(id);
        QVERIFY(after.update && after.update->isDone());
        QCOMPARE(after.profile.remote()->subInfo->download, 99);
        QVERIFY(after.configContent.contains(u"\"tag\":\"b\""_qs));
        // The revision rises by one when the content is replaced by the update, which tells a
        // reader of the state that the text did not change through typing.
        QCOMPARE(after.contentRevision, before.contentRevision + 1);
        const QByteArray file = env.configFile(id);
        QVERIFY(file.contains("\"b\""));

        // If the baseline were still that of node "a", the reloaded content would look edited and
        // this rename would rewrite the file.
        notifier.setField({.name = u"After Update"_qs});
        await(notifier.save());
        QVERIFY(current(id).save->isDone());
        QCOMPARE(env.configFile(id), file);
        QCOMPARE(env.row(id)->name(), u"After Update"_qs);
    }

    void deleteRemovesRowAndFile()
    {
        replies[u"/del"_qs] = subscriptionReply("a", 1);
        const QString id = addRemote(u"/del"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        loaded(id);
        // Shows that the file was there, so that its absence at the end can be put down to the
        // deletion.
        QVERIFY(QFile::exists(env.configPath(id)));
        await(notifier.deleteProfile());
        // The state can still be read after the profile is gone, because the subscription from
        // open() keeps the member alive.
        QVERIFY(current(id).deletion->isDone());
        QVERIFY(!env.row(id));
        QVERIFY(!QFile::exists(env.configPath(id)));
    }

    // Each failure fills its own field and leaves the rest of the state.
    void failuresFillTheirField_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("save of a new profile") << "add";
        QTest::newRow("save with a changed URL") << "url";
        QTest::newRow("update") << "update";
    }
    void failuresFillTheirField()
    {
        QFETCH(QString, action);
        replies[u"/fail"_qs] = subscriptionReply("a", 1);
        QString id = u"new"_qs;
        // A new profile has no row to add first. The other two actions need a stored profile,
        // which is downloaded while the path still answers properly.
        if (action != u"add")
            id = addRemote(u"/fail"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        loaded(id);
        // Set after adding and loading, so the later update gets a 500. The two save cases use
        // /missing instead, which has no reply and gives 404.
        replies[u"/fail"_qs] = HttpReplySpec::withStatus(500, "Broken");
        if (action == u"add")
            notifier.setField({.name = u"N"_qs, .url = server.url(u"/missing"_qs)});
        else if (action == u"url")
            notifier.setField({.url = server.url(u"/missing"_qs)});
        // Taken after setField(), so the comparison below asks that the user's edits survive a
        // failed save and are not reset to the stored values.
        const ProfileDetailsState before = current(id);
        const int rows = env.rowCount();
        if (action == u"update")
            await(notifier.updateProfile());
        else
            await(notifier.save());
        const ProfileDetailsState after = current(id);
        // An update must report in its own field and both kinds of save in the other. The
        // reference points into after, which lives to the end of the test.
        const std::optional<ProfileDetailsAction>& field = action == u"update" ? after.update : after.save;
        QVERIFY(field && field->isFailed());
        QVERIFY(field->failure);
        QCOMPARE(after.profile, before.profile);
        QCOMPARE(after.configContent, before.configContent);
        QVERIFY(!after.deletion);
        // The field of the action that did not run must stay empty, so one failure is not shown as
        // two.
        QVERIFY(action == u"update" ? !after.save : !after.update);
        // For a new profile this shows that a failed download leaves no half-made row behind.
        QCOMPARE(env.rowCount(), rows);
    }

    void aSecondRunWhileLoadingIsIgnored()
    {
        replies[u"/twice"_qs] = subscriptionReply("a", 1);
        const QString id = addRemote(u"/twice"_qs);
        ProfileDetailsNotifier& notifier = open(id);
        loaded(id);
        const int requests = server.requestCount();
        auto first = notifier.updateProfile();
        // Nothing has been awaited yet, so the action must start and mark itself as loading within
        // the call. This mark is what the second call has to notice.
        QVERIFY(current(id).update->isLoading());
        auto second = notifier.updateProfile();
        // The ignored call returns a task that is already finished, instead of one that waits for
        // the first update.
        QVERIFY(second.isReady());
        await(std::move(first));
        // The first update is awaited before counting, so its request is included: exactly one
        // more than before, not two.
        QCOMPARE(server.requestCount(), requests + 1);
    }
};

// The tests need an event loop for the server and the tasks but no windows. The include after this
// line is needed because the class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(ProfileDetailsNotifierTest)
#include "profile_details_notifier_test.moc"
