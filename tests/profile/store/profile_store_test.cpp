/*
 * Tests the profile table through ProfileDao alone, without the repository: the active flag, the
 * order of watched lists, lookup by URL, failed writes and the mapping between rows and entities.
 * Each test opens its own database through a Store and writes with insert or edit. It then reads
 * back directly or through a Recorder, which keeps what a stream emits. Emissions can arrive after
 * the write has returned, so the tests poll for them with QTRY macros, while direct reads can be
 * compared at once.
 */
#include "features/profile/data/profile_data_mapper.h"
#include "features/profile/data/profile_data_source.h"
#include "fixtures/await.h"
#include "fixtures/result_checks.h"
#include "fixtures/test_places.h"

#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using zindle::test::await;
using zindle::test::openAppDatabaseIn;

namespace {

// A whole second in UTC, because stored times lose their milliseconds and a finer value would not
// compare equal after reading it back.
const QDateTime kBase(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

ProfileEntriesCompanion remoteRow(const QString& id, const QString& name, bool active, int minutesAfterBase,
                                  std::optional<qint64> used = std::nullopt,
                                  std::optional<qint64> total = std::nullopt,
                                  std::optional<QDateTime> expire = std::nullopt)
{
    ProfileEntriesCompanion rest;
    rest.url = std::optional<QString>(QStringLiteral("https://sub.example/") + id);
    // Without used, the row gets no figures at all, and total and expire are ignored. Otherwise
    // upload is 0, so download alone is the amount used, and the expiry defaults to a year from
    // now so that the row does not count as expired by accident.
    if (used) {
        rest.upload = std::optional<qint64>(0);
        rest.download = used;
        rest.total = total;
        rest.expire = expire ? expire : std::optional<QDateTime>(QDateTime::currentDateTimeUtc().addYears(1));
    }
    return ProfileEntriesCompanion::insert(id, ProfileType::remote, active, name,
                                           kBase.addSecs(60 * minutesAfterBase), rest);
}

QStringList ids(const QList<ProfileEntry>& rows)
{
    QStringList out;
    for (const auto& r : rows)
        out << r.id;
    return out;
}

// The order of the latest emission; none yet gives an empty list.
QStringList ids(const QList<QList<ProfileEntry>>& emitted)
{
    return emitted.isEmpty() ? QStringList{} : ids(emitted.last());
}

// The members depend on each other in this order: the database opens inside dir, and the DAO uses
// the database. Reordering them would use a member before it is built.
struct Store
{
    QTemporaryDir dir;
    std::shared_ptr<AppDatabase> db;
    ProfileDao dao;

    Store()
        : db(openAppDatabaseIn(dir.path()))
        , dao(db)
    { }

    // Reads the table itself and not the watched stream, and returns each active row, so a second
    // active one would show up in the comparison.
    QStringList activeIds()
    {
        QStringList out;
        for (const auto& r : await(db->select(db->profileEntries())))
            if (r.active)
                out << r.id;
        return out;
    }
};

// Collects what a stream emits.
template <typename T> struct Recorder
{
    // Both lists are declared before sub so that they exist by the time listen is called. The
    // callbacks capture this, so a Recorder must stay where it was built for as long as it
    // listens.
    QList<T> values;
    QStringList errors;
    Subscription sub;
    explicit Recorder(Broadcast<T> stream)
        : sub(stream.listen([this](const T& v) { values << v; },
                            [this](const ErrorInfo& e) { errors << e.text(); }))
    { }
};

} // namespace

class ProfileStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void insertAndEditKeepAtMostOneActive()
    {
        Store s;
        Recorder<std::optional<ProfileEntry>> active(s.dao.watchActiveProfile());
        await(s.dao.insert(remoteRow("a", "A", true, 0)));
        await(s.dao.insert(remoteRow("b", "B", true, 1)));
        // Inserting "b" as active has to switch "a" off, leaving one id. Inserting the inactive
        // "c" next must not disturb that.
        QCOMPARE(s.activeIds(), QStringList{"b"});
        await(s.dao.insert(remoteRow("c", "C", false, 2)));
        QCOMPARE(s.activeIds(), QStringList{"b"});

        QTRY_VERIFY(!active.values.isEmpty() && active.values.last() && active.values.last()->id == "b");
        // Marks where the emissions of the switch begin. Anything from this index on must hold a
        // row, which would fail if "a" were activated in a separate commit after "b" was switched
        // off.
        const qsizetype beforeSwitch = active.values.size();
        ProfileEntriesCompanion activate;
        activate.active = true;
        await(s.dao.edit("a", activate));
        QCOMPARE(s.activeIds(), QStringList{"a"});
        QTRY_VERIFY(active.values.last() && active.values.last()->id == "a");
        // The switch is one step: no emission without an active row in between.
        for (qsizetype i = beforeSwitch; i < active.values.size(); ++i)
            QVERIFY(active.values[i].has_value());

        ProfileEntriesCompanion deactivate;
        deactivate.active = false;
        await(s.dao.edit("a", deactivate));
        QCOMPARE(s.activeIds(), QStringList{});
        QTRY_VERIFY(!active.values.last().has_value());
    }

    void editLeavesLastUpdateUnlessGiven()
    {
        Store s;
        await(s.dao.insert(remoteRow("a", "A", false, 0)));
        // Only the fields set on the companion are written, so the time given at insert must still
        // be there afterwards.
        ProfileEntriesCompanion changes;
        changes.active = true;
        changes.name = QStringLiteral("Renamed");
        await(s.dao.edit("a", changes));
        auto row = await(s.dao.getById("a"));
        QVERIFY(row);
        QCOMPARE(row->name, QStringLiteral("Renamed"));
        QCOMPARE(row->lastUpdate, kBase);

        ProfileEntriesCompanion updated;
        updated.lastUpdate = QDateTime(QDate(2026, 4, 2), QTime(9, 30, 15, 750), Qt::UTC);
        await(s.dao.edit("a", updated));
        // Stored to the whole second.
        QCOMPARE(await(s.dao.getById("a"))->lastUpdate,
                 QDateTime(QDate(2026, 4, 2), QTime(9, 30, 15), Qt::UTC));
    }

    // Covers a name that is empty and an id that is already taken. Both rows ask to be active, so
    // a write that stopped halfway could have switched "a" off; finding it still active shows that
    // the whole write was undone.
    void failedWriteLeavesTableUnchanged()
    {
        Store s;
        await(s.dao.insert(remoteRow("a", "A", true, 0)));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(s.dao.insert(remoteRow("b", "", true, 1))));
        QVERIFY_THROWS_EXCEPTION(std::exception, await(s.dao.insert(remoteRow("a", "Again", true, 1))));
        QCOMPARE(s.activeIds(), QStringList{"a"});
        QCOMPARE(await(s.db->select(s.db->profileEntries())).size(), 1);
    }

    void getByUrlMatchesWholeUrl_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("found");
        QTest::newRow("same") << "https://sub.example/a?token=1" << true;
        QTest::newRow("blanks around") << "  https://sub.example/a?token=1\n" << true;
        QTest::newRow("prefix of stored") << "https://sub.example/a" << false;
        QTest::newRow("longer than stored") << "https://sub.example/a?token=12" << false;
        // Under SQL LIKE the underscore would match "a" and the percent sign would match "1", so
        // this row fails if the lookup ever uses a pattern instead of equality.
        QTest::newRow("wildcards") << "https://sub.example/_?token=%" << false;
        QTest::newRow("other case") << "https://SUB.example/a?token=1" << false;
    }
    void getByUrlMatchesWholeUrl()
    {
        QFETCH(QString, given);
        QFETCH(bool, found);
        Store s;
        ProfileEntriesCompanion row = remoteRow("a", "A", false, 0);
        // The stored URL has a leading blank too, so the "same" case matches only if blanks are
        // dropped from the stored side as well as from the given one.
        row.url = std::optional<QString>(QStringLiteral(" https://sub.example/a?token=1"));
        await(s.dao.insert(row));
        const auto hit = await(s.dao.getByUrl(given));
        QCOMPARE(hit.has_value(), found);
    }

    // The order has three levels: the active row first, then usable rows before used up or expired
    // ones, and the chosen key only within those groups.
    void watchAllOrdersActiveUsableThenKey()
    {
        Store s;
        Recorder<QList<ProfileEntry>> byUpdate(
            s.dao.watchAll(ProfilesSort::lastUpdate, SortMode::descending));
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
        await(s.dao.insert(remoteRow("old-active", "M", true, 0)));
        // The usage is 0 + 100 out of 100, so the row is used up exactly at the limit and not only
        // beyond it.
        await(s.dao.insert(remoteRow("used-up", "N", false, 50, 100, 100)));
        await(s.dao.insert(remoteRow("expired", "O", false, 40, 1, 100, past)));
        // A total of 0 does not make a row used up, even though 5 is more than 0; it stays among
        // the usable ones.
        await(s.dao.insert(remoteRow("zero-total", "P", false, 10, 5, 0)));
        await(s.dao.insert(remoteRow("usable", "alpha", false, 20, 10, 100)));
        await(s.dao.insert(ProfileEntriesCompanion::insert("local", ProfileType::local, false, "Zeta",
                                                           kBase.addSecs(60 * 30))));
        // By minutes after the base time, the usable rows run 30, 20, 10 and the unusable ones 50,
        // 40. The active row leads with 0, the oldest time of all, and "used-up" stays behind
        // "zero-total" despite being newer.
        const QStringList expected{"old-active", "local", "usable", "zero-total", "used-up", "expired"};
        QTRY_COMPARE(ids(byUpdate.values), expected);

        // Sorted by name the usable rows are "P", "Zeta" and "alpha", since capital letters have
        // lower byte values than small ones.
        Recorder<QList<ProfileEntry>> byName(s.dao.watchAll(ProfilesSort::name, SortMode::ascending));
        QTRY_VERIFY(!byName.values.isEmpty());
        // Byte order: "Zeta" before "alpha", and unusable rows after every usable one.
        QCOMPARE(ids(byName.values),
                 (QStringList{"old-active", "zero-total", "local", "usable", "used-up", "expired"}));

        // A committed change re-emits in the new order.
        const qsizetype before = byUpdate.values.size();
        ProfileEntriesCompanion activate;
        activate.active = true;
        // Activating "usable" moves it to the front, and "old-active" falls back among the usable
        // rows. With minute 0 it comes last of them, yet still ahead of the unusable rows, whose
        // times are later.
        await(s.dao.edit("usable", activate));
        QTRY_VERIFY(byUpdate.values.size() > before);
        QCOMPARE(ids(byUpdate.values),
                 (QStringList{"usable", "local", "zero-total", "old-active", "used-up", "expired"}));
        QVERIFY(byUpdate.errors.isEmpty());
    }

    // Writes each kind of entity through the mapper and the database and compares it with what
    // comes back, then checks rows with missing columns and the patch used for figures.
    void mappersRoundTrip()
    {
        Store s;
        // The extra 500 milliseconds are there to be lost: the entities read back must show
        // 10:00:00 exactly.
        const QDateTime when(QDate(2026, 5, 1), QTime(10, 0, 0, 500), Qt::UTC);
        RemoteProfileEntity remote{"r",
                                   true,
                                   "Remote",
                                   "https://sub.example/r",
                                   when,
                                   QStringLiteral("https://t.example"),
                                   ProfileOptions{std::chrono::hours(6)},
                                   SubscriptionInfo{1, 2, 300,
                                                    QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC),
                                                    QStringLiteral("https://web.example"), std::nullopt}};
        await(s.dao.insert(ProfileEntityMapper::toEntry(remote)));
        // The test URL is set so that the test can see it dropped on the way into the table.
        LocalProfileEntity local{"l", false, "Local", when, QStringLiteral("https://ignored.example")};
        await(s.dao.insert(ProfileEntityMapper::toEntry(local)));

        RemoteProfileEntity expectedRemote = remote;
        expectedRemote.lastUpdate = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
        QCOMPARE(ProfileEntryMapper::toEntity(*await(s.dao.getById("r"))), ProfileEntity(expectedRemote));
        // A local profile never stores a test URL and has no options or figures.
        LocalProfileEntity expectedLocal{"l", false, "Local", expectedRemote.lastUpdate, std::nullopt};
        QCOMPARE(ProfileEntryMapper::toEntity(*await(s.dao.getById("l"))), ProfileEntity(expectedLocal));

        ProfileEntry partial = *await(s.dao.getById("r"));
        // Upload, download and total are still present, but without an expiry the row yields no
        // subscription figures at all, not a partly filled set.
        partial.expire.reset();
        QVERIFY(!ProfileEntryMapper::toEntity(partial).remote()->subInfo);
        // A URL is required for a remote row, so its absence throws, whereas missing figures are
        // only left out.
        partial.url.reset();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, ProfileEntryMapper::toEntity(partial));

        // A field that is present but empty overwrites the column with null, while a field that is
        // not present leaves the column alone. The patch for an entity without figures therefore
        // clears the old upload and test URL but does not touch the name or lastUpdate.
        const auto patch = RemoteProfileEntityMapper::subInfoPatch(RemoteProfileEntity{});
        QVERIFY(patch.upload.present() && !patch.upload.value());
        QVERIFY(patch.testUrl.present() && !patch.name.present() && !patch.lastUpdate.present());
    }
};

QTEST_GUILESS_MAIN(ProfileStoreTest)
#include "profile_store_test.moc"
