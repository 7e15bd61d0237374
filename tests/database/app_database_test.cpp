/*
 * Tests an SQLite-backed store of profiles from two sides: through its own awaited queries, and
 * through a separate command-line SQLite call that reads or edits the same file. Starting files
 * are written as raw SQL at older or newer schema versions, the database is opened on them, and
 * the resulting schema, rows, log lines and error texts are compared with exact expectations.
 * Schema work happens on the first awaited query, so each check of the file comes after one.
 * Further tests cover value encoding, validation before writing, rows that cannot be decoded,
 * record helpers and the shared provider.
 */
#include "core/database/app_database.h"
#include "core/database/database_provider.h"
#include "features/profile/data/profile_entries_table.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/sqlite_cli.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

const QStringList kProfileColumns = {
    "0|id|TEXT|1||1",
    "1|type|TEXT|1||0",
    "2|active|INTEGER|1||0",
    "3|name|TEXT|1||0",
    "4|url|TEXT|0||0",
    "5|last_update|TEXT|1||0",
    "6|update_interval|INTEGER|0||0",
    "7|upload|INTEGER|0||0",
    "8|download|INTEGER|0||0",
    "9|total|INTEGER|0||0",
    "10|expire|TEXT|0||0",
    "11|web_page_url|TEXT|0||0",
    "12|support_url|TEXT|0||0",
    "13|test_url|TEXT|0||0",
};
const QStringList kGeoColumns = {
    "0|id|TEXT|1||1",         "1|type|TEXT|1||0",          "2|active|INTEGER|1||0",
    "3|name|TEXT|1||0",       "4|provider_name|TEXT|1||0", "5|version|TEXT|0||0",
    "6|last_check|TEXT|0||0",
};

// The columns every version had, for comparing rows before and after an upgrade.
const QString kOldColumns
    = "SELECT id, active, name, url, last_update, update_interval, upload, download, total, "
      "expire, web_page_url, support_url FROM profile_entries ORDER BY id;";

// This shape has no type column and no geo_asset_entries table. The two rows differ on purpose: p1
// fills every column and has an expiry with an offset, while p2 leaves the nullable columns empty
// and has a date with neither T nor zone.
const QString kVersion1 = R"(
CREATE TABLE "profile_entries" ("id" TEXT NOT NULL, "active" INTEGER NOT NULL CHECK ("active" IN (0, 1)),
  "name" TEXT NOT NULL, "url" TEXT NULL, "last_update" TEXT NOT NULL, "update_interval" INTEGER NULL,
  "upload" INTEGER NULL, "download" INTEGER NULL, "total" INTEGER NULL, "expire" TEXT NULL,
  "web_page_url" TEXT NULL, "support_url" TEXT NULL, PRIMARY KEY(id));
INSERT INTO profile_entries VALUES ('p1', 1, 'Home', 'https://example.com/sub?token=1', '2025-05-01T10:00:00.000Z',
  3600, 10, 20, 30, '2025-06-01T00:00:00.000 +02:00', 'https://example.com', 'https://example.com/help');
INSERT INTO profile_entries VALUES ('p2', 0, 'Work', NULL, '2025-05-02 08:30:00', NULL, NULL, NULL, NULL, NULL,
  NULL, NULL);
PRAGMA user_version = 1;
)";

const QString kShape0 = R"(
CREATE TABLE "profile_entries" ("id" TEXT NOT NULL, "type" TEXT NOT NULL,
  "active" INTEGER NOT NULL CHECK ("active" IN (0, 1)), "name" TEXT NOT NULL, "url" TEXT NULL,
  "last_update" TEXT NOT NULL, "update_interval" INTEGER NULL, "upload" INTEGER NULL, "download" INTEGER NULL,
  "total" INTEGER NULL, "expire" TEXT NULL, "web_page_url" TEXT NULL, "support_url" TEXT NULL %1,
  PRIMARY KEY(id));
INSERT INTO profile_entries (id, type, active, name, url, last_update, update_interval, upload, download, total,
  expire, web_page_url, support_url) VALUES ('p1', 'remote', 1, 'Home', 'https://example.com/sub?token=1',
  '2025-05-01T10:00:00.000Z', 3600, 10, 20, 30, '2025-06-01T00:00:00.000 +02:00', 'https://example.com',
  'https://example.com/help');
INSERT INTO profile_entries (id, type, active, name, last_update) VALUES ('p2', 'local', 0, 'Work',
  '2025-05-02 08:30:00');
)";

// Holds no rows, so a count of 0 after an upgrade shows that nothing was added to it.
const QString kGeo = R"(
CREATE TABLE "geo_asset_entries" ("id" TEXT NOT NULL, "type" TEXT NOT NULL,
  "active" INTEGER NOT NULL CHECK ("active" IN (0, 1)), "name" TEXT NOT NULL, "provider_name" TEXT NOT NULL,
  "version" TEXT NULL, "last_check" TEXT NULL, PRIMARY KEY(id), UNIQUE(name, provider_name));
)";

// Builds an inactive remote profile that passes validation by default. Passing an empty name is
// how a test gets a row that is refused.
ProfileEntriesCompanion profileRow(const QString& id, const QString& name = QStringLiteral("Profile"))
{
    return ProfileEntriesCompanion::insert(id, ProfileType::remote, false, name,
                                           QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
}

// Lets a test show that a file is unchanged byte for byte, not only in its visible rows. A SHA-256
// digest has 32 bytes, so the empty array returned when the file cannot be opened never equals a
// real digest.
QByteArray fileDigest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Gives a test its own temporary directory, which QTemporaryDir removes when the fixture goes out
// of scope. Tests declare the fixture before the database, so the database is destroyed first.
struct DatabaseFixture
{
    // Must stay above folder: members are initialised in declaration order, and folder reads its
    // path from dir.
    QTemporaryDir dir;
    QString folder = dir.path();
    QString file() const { return folder + QStringLiteral("/db.sqlite"); }
    // Returns a database that has not yet touched its schema. Tests that expect an upgrade to fail
    // therefore call this outside the exception check and wrap the first awaited query instead.
    std::unique_ptr<AppDatabase> open() const
    {
        return std::make_unique<AppDatabase>(
            openConnection(QStringLiteral("db.sqlite"), folderResolver(folder)));
    }
    // Works on the file without going through AppDatabase, so it can prepare a file before open()
    // and can store values that AppDatabase would refuse. A failing statement is expected to
    // surface as std::runtime_error.
    QStringList sql(const QString& statements) const { return sqliteCli(file(), statements); }
};

} // namespace

// QTest runs each private slot as a test of its own, apart from the _data slot, which supplies
// rows to the slot of the same name. Every test that needs a file builds its own fixture, so none
// depends on what another left behind.
class AppDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void aNewFileGetsExactlyTheSchema()
    {
        DatabaseFixture f;
        LogCapture logs;
        auto db = f.open();
        // This query is what creates the file's schema; the command-line checks below would find
        // no tables without it.
        QCOMPARE(await(db->select(db->profileEntries())).size(), 0);

        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"4"});
        QCOMPARE(f.sql("PRAGMA table_info(profile_entries);"), kProfileColumns);
        QCOMPARE(f.sql("PRAGMA table_info(geo_asset_entries);"), kGeoColumns);
        // Two tables and the indexes SQLite makes for their keys; no other index, trigger or view.
        QCOMPARE(f.sql("SELECT type, name FROM sqlite_master ORDER BY name;"),
                 (QStringList{"table|geo_asset_entries", "table|profile_entries",
                              "index|sqlite_autoindex_geo_asset_entries_1",
                              "index|sqlite_autoindex_geo_asset_entries_2",
                              "index|sqlite_autoindex_profile_entries_1"}));
        // SQLite numbers automatic indexes by constraint: _1 backs the TEXT primary key (origin
        // pk) and _2 the UNIQUE pair (origin u).
        QCOMPARE(f.sql("SELECT name, origin FROM pragma_index_list('geo_asset_entries') ORDER BY name;"),
                 (QStringList{"sqlite_autoindex_geo_asset_entries_1|pk",
                              "sqlite_autoindex_geo_asset_entries_2|u"}));
        QCOMPARE(f.sql("SELECT name FROM pragma_index_info('sqlite_autoindex_geo_asset_entries_2');"),
                 (QStringList{"name", "provider_name"}));
        QCOMPARE(f.sql("SELECT name, origin FROM pragma_index_list('profile_entries');"),
                 QStringList{"sqlite_autoindex_profile_entries_1|pk"});
        const QString profileSql
            = f.sql("SELECT sql FROM sqlite_master WHERE name = 'profile_entries';").join(' ');
        QVERIFY(profileSql.contains(R"("active" INTEGER NOT NULL CHECK ("active" IN (0, 1)))"));
        QVERIFY(profileSql.contains("PRIMARY KEY(id)"));
        const QString geoSql
            = f.sql("SELECT sql FROM sqlite_master WHERE name = 'geo_asset_entries';").join(' ');
        QVERIFY(geoSql.contains("UNIQUE(name, provider_name)"));
        // An active value of 2 falls outside CHECK ("active" IN (0, 1)), which shows that the
        // constraint is enforced and not merely present in the SQL text.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 f.sql("INSERT INTO profile_entries (id, type, active, name, last_update) "
                                       "VALUES ('x', 'remote', 2, 'n', 't');"));
        QCOMPARE(logs.count("AppDatabase Debug: populating default geo assets"), 1);

        // Opening it again changes nothing and populates nothing.
        db.reset();
        logs.clear();
        // Taken after the first database is destroyed and before the second is opened, so a
        // difference can only come from the reopening.
        const QByteArray before = fileDigest(f.file());
        auto again = f.open();
        QCOMPARE(await(again->count(again->profileEntries())), 0);
        QCOMPARE(fileDigest(f.file()), before);
        QVERIFY(logs.lines().isEmpty());
    }

    // Each expected types entry reads id, type, then 1 if test_url is NULL. The populate message
    // is expected once for versions 1 and 2, which lack the geo table, and not at all for version
    // 3, which already has it.
    void olderFilesAreUpgradedKeepingTheirRows_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("populated");
        QTest::addColumn<bool>("columnExisted");
        // Version 1 stored no type, so both rows are expected to become remote, even p2, which has
        // no url.
        QTest::newRow("version 1") << kVersion1 << QStringList{"p1|remote|1", "p2|remote|1"} << 1 << false;
        QTest::newRow("version 2") << kShape0.arg("") + "PRAGMA user_version = 2;"
                                   << QStringList{"p1|remote|1", "p2|local|1"} << 1 << false;
        QTest::newRow("version 3") << kShape0.arg("") + kGeo + "PRAGMA user_version = 3;"
                                   << QStringList{"p1|remote|1", "p2|local|1"} << 0 << false;
        // Here the column to be added is already present. The step is expected to log one failure,
        // and the upgrade must still reach version 4 with both rows kept.
        QTest::newRow("version 3 with test_url")
            << kShape0.arg(", \"test_url\" TEXT NULL") + kGeo + "PRAGMA user_version = 3;"
            << QStringList{"p1|remote|1", "p2|local|1"} << 0 << true;
    }
    void olderFilesAreUpgradedKeepingTheirRows()
    {
        QFETCH(QString, fixture);
        QFETCH(QStringList, types);
        QFETCH(int, populated);
        QFETCH(bool, columnExisted);
        DatabaseFixture f;
        f.sql(fixture);
        // Compares the stored text, not decoded values, so an upgrade that merely rewrote a date
        // into another format would fail the later check. The type column is left out of the query
        // because version 1 has none.
        const QStringList rowsBefore = f.sql(kOldColumns);
        QCOMPARE(rowsBefore.size(), 2);

        LogCapture logs;
        auto db = f.open();
        const QList<ProfileEntry> rows
            = await(db->select(db->profileEntries(), {.orderBy = {OrderTerm::asc("id")}}));

        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"4"});
        QCOMPARE(f.sql("PRAGMA table_info(profile_entries);"), kProfileColumns);
        QCOMPARE(f.sql("PRAGMA table_info(geo_asset_entries);"), kGeoColumns);
        QCOMPARE(f.sql("SELECT count(*) FROM geo_asset_entries;"), QStringList{"0"});
        QCOMPARE(f.sql(kOldColumns), rowsBefore);
        QCOMPARE(f.sql("SELECT id, type, test_url IS NULL FROM profile_entries ORDER BY id;"), types);
        // Any table or index left over under a name beginning with zindle would be counted here,
        // so the upgrade must clear away whatever it creates under that prefix.
        QCOMPARE(f.sql("SELECT count(*) FROM sqlite_master WHERE name LIKE 'zindle_%';"), QStringList{"0"});
        QCOMPARE(logs.count("AppDatabase Debug: populating default geo assets"), populated);
        QCOMPARE(logs.count("AppDatabase Debug: adding column [test_url] failed"), columnExisted ? 1 : 0);

        // The rows read back with every value decoded.
        QCOMPARE(rows.size(), 2);
        const ProfileEntry& home = rows[0];
        QCOMPARE(home.url, std::optional<QString>("https://example.com/sub?token=1"));
        // The column holds whole seconds: 3600 reads back as one hour.
        QCOMPARE(home.updateInterval, std::optional<Duration>(1h));
        QCOMPARE(home.total, std::optional<qint64>(30));
        QCOMPARE(home.lastUpdate, QDateTime(QDate(2025, 5, 1), QTime(10, 0), Qt::UTC));
        // The stored expiry is midnight on 1 June at +02:00, which is 22:00 UTC on 31 May.
        QCOMPARE(home.expire, std::optional(QDateTime(QDate(2025, 5, 31), QTime(22, 0), Qt::UTC)));
        QVERIFY(home.active);
        // The text '2025-05-02 08:30:00' carries no zone and is expected to be read as UTC.
        QCOMPARE(rows[1].lastUpdate, QDateTime(QDate(2025, 5, 2), QTime(8, 30), Qt::UTC));
        QCOMPARE(rows[1].url, std::nullopt);
    }

    void aFailedStepIsUndoneAndTheFileStaysAtTheLastGoodVersion()
    {
        DatabaseFixture f;
        // A version-1 file whose table lacks the check and holds a value the new shape refuses.
        f.sql(QString(kVersion1).replace(R"(CHECK ("active" IN (0, 1)))", "")
              + "UPDATE profile_entries SET active = 5 WHERE id = 'p2';");
        const QStringList before = f.sql(kOldColumns);
        auto db = f.open();
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(db->count(db->profileEntries())));
        // The connection stays unusable, and the file is as it was.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, await(db->count(db->profileEntries())));
        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"1"});
        QCOMPARE(f.sql(kOldColumns), before);
        // Neither a working table nor the geo table may survive, so the schema changes must be
        // undone together with the version number.
        QCOMPARE(f.sql("SELECT count(*) FROM sqlite_master WHERE name LIKE 'zindle_%' OR name = "
                       "'geo_asset_entries';"),
                 QStringList{"0"});
    }

    void aFileFromANewerBuildIsRefusedAndLeftAlone()
    {
        DatabaseFixture f;
        f.sql(kShape0.arg(", \"test_url\" TEXT NULL") + kGeo + "PRAGMA user_version = 5;");
        const QByteArray before = fileDigest(f.file());
        auto db = f.open();
        // The second pass shows that a refused open stays refused with the same message, and that
        // the first failure does not leave a usable connection behind.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                await(db->select(db->profileEntries()));
                QFAIL("a newer file was opened");
            } catch (const DatabaseOpenError& e) {
                const QString text = QString::fromUtf8(e.what());
                QVERIFY2(text.contains("schema version 5") && text.contains("version 4"), qPrintable(text));
            }
        }
        QCOMPARE(fileDigest(f.file()), before);
        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"5"});
    }

    void partialRowsAreCheckedBeforeWriting()
    {
        DatabaseFixture f;
        auto db = f.open();
        const auto& table = db->profileEntries();
        // Creates the schema first, so the count made through f.sql further down finds a table
        // even though both inserts are refused.
        QCOMPARE(await(db->count(table)), 0);
        try {
            await(db->insert(table, profileRow("p1", "")));
            QFAIL("an empty name was stored");
        } catch (const InvalidDataError& e) {
            const QString text = QString::fromUtf8(e.what());
            QVERIFY(text.startsWith(
                "Sorry, ProfileEntriesCompanion(id: Value(p1), type: Value(ProfileType.remote)"));
            QVERIFY(text.endsWith(
                " cannot be used for that because: \n• name: Must at least be 1 characters long.\n"));
        }
        // Only type is set, so the message must list the other four required values in field
        // order, using the field name lastUpdate and not the column name last_update. Nullable
        // fields such as url are not reported.
        try {
            ProfileEntriesCompanion onlyType;
            onlyType.type = ProfileType::local;
            await(db->insert(table, onlyType));
            QFAIL("a row without its required values was stored");
        } catch (const InvalidDataError& e) {
            const QString required = ": This value was required, but isn't present\n";
            QVERIFY(QString::fromUtf8(e.what()).endsWith("because: \n• id" + required + "• active" + required
                                                         + "• name" + required + "• lastUpdate" + required));
        }
        QCOMPARE(f.sql("SELECT count(*) FROM profile_entries;"), QStringList{"0"});

        await(db->insert(table, profileRow("p1", "Kept")));
        ProfileEntriesCompanion rename;
        // A null QString has length 0, so it breaks the minimum length of 1. Updates must apply
        // the same length rule as inserts.
        rename.name = QString();
        QVERIFY_THROWS_EXCEPTION(InvalidDataError, await(db->update(table, rename, std::nullopt)));
        // With no field set there is nothing to write, and the result is 0 although the table
        // holds a row.
        QCOMPARE(await(db->update(table, ProfileEntriesCompanion{}, std::nullopt)), 0);
        QCOMPARE(f.sql("SELECT name FROM profile_entries;"), QStringList{"Kept"});
    }

    void valuesAreStoredInTheirDocumentedForms()
    {
        DatabaseFixture f;
        auto db = f.open();
        const auto& table = db->profileEntries();
        // 10:00:00.250 at an offset of 7200 seconds is 08:00:00.250 UTC, the form expected in both
        // date columns.
        const QDateTime eastern(QDate(2026, 3, 1), QTime(10, 0, 0, 250), Qt::OffsetFromUTC, 7200);
        ProfileEntriesCompanion rest;
        rest.updateInterval = std::optional<Duration>(90min);
        rest.expire = std::optional<QDateTime>(eastern);
        // 2 to the power 40 is 1099511627776, too large for 32 bits, so a narrowing anywhere on
        // the way to the file would show. The LL suffix is needed because shifting a 32-bit int by
        // 40 is undefined.
        rest.upload = std::optional<qint64>(1LL << 40);
        await(db->insert(table,
                         ProfileEntriesCompanion::insert("a", ProfileType::local, true, "A", eastern, rest)));
        ProfileEntriesCompanion shortOne = profileRow("b");
        // Durations are stored in whole seconds with the fraction dropped: 1500 ms is written as 1
        // and reads back as 1 s, not 1.5 s or 2 s.
        shortOne.updateInterval = std::optional<Duration>(1500ms);
        await(db->insert(table, shortOne));

        // The command line prints NULL as nothing, so row b ends in 1|||1: interval 1, empty
        // upload, empty expire, then 1 for url IS NULL.
        QCOMPARE(
            f.sql("SELECT id, type, active, last_update, update_interval, upload, expire, url IS NULL "
                  "FROM profile_entries ORDER BY id;"),
            (QStringList{"a|local|1|2026-03-01T08:00:00.250Z|5400|1099511627776|2026-03-01T08:00:00.250Z|1",
                         "b|remote|0|2026-03-01T08:00:00.000Z|1|||1"}));
        const auto rows = await(db->select(table, {.orderBy = {OrderTerm::asc("id")}}));
        QCOMPARE(rows[0].lastUpdate, eastern); // the same instant
        QCOMPARE(rows[0].updateInterval, std::optional<Duration>(90min));
        QCOMPARE(rows[1].updateInterval, std::optional<Duration>(1s));
        QCOMPARE(rows[0].type, ProfileType::local);

        // A time an earlier build wrote with its offset reads as that instant, in local time.
        f.sql("UPDATE profile_entries SET last_update = '2026-03-01T10:00:00.000 +02:00' WHERE id = 'b';");
        const auto b = await(db->selectSingleOrNull(table, {.where = Where::equals("id", "b")}));
        QVERIFY(b);
        QCOMPARE(b->lastUpdate.toMSecsSinceEpoch(),
                 QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).toMSecsSinceEpoch());
        // Checked on its own because equal instants say nothing about the zone the value is
        // expressed in.
        QCOMPARE(b->lastUpdate.timeSpec(), Qt::LocalTime);
    }

    void unreadableRowsAreSkippedWithAWarning()
    {
        DatabaseFixture f;
        auto db = f.open();
        const auto& table = db->profileEntries();
        await(db->insert(table, profileRow("good")));
        // Each row has one value that cannot be decoded: an unknown type, a date that is not a
        // date, and text in an INTEGER column. SQLite keeps 'lots' as text there, since column
        // types only convert what looks like a number.
        f.sql("INSERT INTO profile_entries (id, type, active, name, last_update) VALUES "
              "('bad-type', 'cloud', 0, 'x', '2026-03-01T08:00:00.000Z'), "
              "('bad-date', 'local', 0, 'y', 'tomorrow'), "
              "('bad-number', 'local', 0, 'z', '2026-03-01T08:00:00.000Z');"
              "UPDATE profile_entries SET upload = 'lots' WHERE id = 'bad-number';");
        // Created after the bad rows are in place, so the three captured lines come from the
        // select alone.
        LogCapture logs;
        const auto rows = await(db->select(table));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().id, QStringLiteral("good"));
        const QStringList lines = logs.lines();
        QCOMPARE(lines.size(), 3);
        for (const char* id : {"bad-type", "bad-date", "bad-number"})
            QVERIFY2(
                lines.filter(QStringLiteral("AppDatabase Warning: skipping a row of [profile_entries] that "
                                            "cannot be read, id [%1]")
                                 .arg(id))
                        .size()
                    == 1,
                qPrintable(lines.join('\n')));
        // Asking for a single unreadable row gives an empty result, not an exception.
        QCOMPARE(await(db->selectSingleOrNull(table, {.where = Where::equals("id", "bad-type")})),
                 std::nullopt);
    }

    void recordsCompareHashAndPrint()
    {
        const ProfileEntry a{.id = "a",
                             .type = ProfileType::local,
                             .active = true,
                             .name = "A",
                             .lastUpdate = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC),
                             .updateInterval = 90min};
        ProfileEntry b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        // Changes only the last field, so equality has to compare the record to its end. The copy
        // is also used for the JSON round trip, which then covers filled and empty optional
        // fields.
        b.testUrl = "https://t";
        QVERIFY(a != b);
        QCOMPARE(
            a.toString(),
            "ProfileEntry(id: a, type: ProfileType.local, active: true, name: A, url: null, "
            "lastUpdate: 2026-03-01 08:00:00.000Z, updateInterval: 1:30:00.000000, upload: null, "
            "download: null, total: null, expire: null, webPageUrl: null, supportUrl: null, testUrl: null)");
        QCOMPARE(profileEntryFromJson(toJson(b)), b);
        ProfileEntriesCompanion c;
        // Assigning an empty optional marks url as present with the value null, which differs from
        // a field never assigned. The printed form keeps them apart as Value(null) and
        // Value.absent().
        c.url = std::optional<QString>();
        // Sections count from 0, so 3 to 5 are name, url and lastUpdate: the null value between
        // two absent ones.
        QCOMPARE(c.toString().section(", ", 3, 5),
                 "name: Value.absent(), url: Value(null), lastUpdate: Value.absent()");
        QCOMPARE(a.toCompanion().copyWith(c).url, c.url);
    }

    void theProviderKeepsOneDatabase()
    {
        ProviderContainer container;
        const auto first = container.read(appDatabaseProvider);
        QVERIFY(first);
        QCOMPARE(container.read(appDatabaseProvider), first);
        QCOMPARE(first->connection()->fileName(), QStringLiteral("db.sqlite"));
        // Reading the provider must not open the connection; no query has run at this point.
        QVERIFY(!first->connection()->isOpen());
    }
};

// The Q_OBJECT class is defined in this source file and not in a header, so the generated moc code
// has to be included after it for the meta-object to be built.
QTEST_MAIN(AppDatabaseTest)
#include "app_database_test.moc"
