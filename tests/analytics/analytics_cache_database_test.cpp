/*
 * Exercises the SQLite event cache through its asynchronous operations and checks the file from
 * outside with the sqlite3 tool, so that the stored form is tested as well as the returned values.
 * Each test has its own Fixture with a database in a new temporary folder. The file and its table
 * come into being with the first database operation, so a test that plants rows by SQL has to call
 * open() or run another operation first. Planted created_at values steer the trim, the pending
 * order and the clean-up.
 */
#include "core/analytics/analytics_cache_database.h"
#include "fixtures/await.h"
#include "fixtures/sqlite_cli.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;

namespace {

const QStringList kColumns = {
    "0|id|INTEGER|1||1",
    "1|event_name|TEXT|1||0",
    "2|parameters|TEXT|1||0",
    "3|timestamp|TEXT|1||0",
    "4|device_id|TEXT|1||0",
    "5|platform|TEXT|1||0",
    "6|app_version|TEXT|1||0",
    "7|build_number|TEXT|1||0",
    "8|user_id|TEXT|0||0",
    "9|session_id|TEXT|1||0",
    "10|locale|TEXT|1||0",
    "11|os_version|TEXT|0||0",
    "12|device_model|TEXT|0||0",
    "13|screen_resolution|TEXT|0||0",
    "14|network_type|TEXT|0||0",
    "15|is_vpn_connected|INTEGER|0||0",
    "16|retry_count|INTEGER|1|0|0",
    "17|created_at|TEXT|1|CURRENT_TIMESTAMP|0",
};

// Sets only the values an insert requires. The nullable columns, retry_count and created_at stay
// unset, so tests can see what the database puts there.
AnalyticsEventCacheCompanion sampleEvent(const QString& name = QStringLiteral("app_open"))
{
    AnalyticsEventCacheCompanion e;
    e.eventName = name;
    e.parameters = QStringLiteral("{\"screen\":\"home\"}");
    e.timestamp = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    e.deviceId = QStringLiteral("device-1");
    e.platform = QStringLiteral("linux");
    e.appVersion = QStringLiteral("1.0.0");
    e.buildNumber = QStringLiteral("1");
    e.sessionId = QStringLiteral("session-1");
    e.locale = QStringLiteral("en");
    return e;
}

// Inserts n events in one go through the sqlite3 tool.
QString insertRows(int n)
{
    // The recursive query counts from 1 to n, so in a new table the row named e7 also has id 7,
    // which the tests below rely on. The starting SELECT yields a row by itself, so an n below 1
    // would still insert one. created_at is left to its default.
    return QStringLiteral(
               "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
               "INSERT INTO analytics_event_cache (event_name, parameters, timestamp, device_id, platform, "
               "app_version, build_number, session_id, locale) SELECT 'e' || i, '{}', "
               "'2026-03-01T08:00:00.000Z', "
               "'d', 'linux', '1.0.0', '1', 's', 'en' FROM n;")
        .arg(n);
}

// Member order matters: the path needs dir and the connection needs the path. Destruction runs the
// other way, so the database goes before the temporary folder is removed.
struct Fixture
{
    QTemporaryDir dir;
    // Two nested levels that do not exist yet, so the database has to create the whole path
    // itself.
    QString folder = dir.filePath(QStringLiteral("library/databases"));
    AnalyticsCacheDatabase db{
        openConnection(QStringLiteral("analytics_cache.sqlite"), folderResolver(folder))};
    QString file() const { return folder + QStringLiteral("/analytics_cache.sqlite"); }
    QStringList sql(const QString& statements) const { return sqliteCli(file(), statements); }
    // Opens (and creates) the file through the database itself.
    void open() { await(db.getEventCount()); }
};

} // namespace

class AnalyticsCacheDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void theFirstOperationCreatesFolderFileAndTable()
    {
        Fixture f;
        QVERIFY(!QFile::exists(f.folder));
        // Cleaning up is a valid first operation: it creates everything and reports 0 rows
        // removed.
        QCOMPARE(await(f.db.cleanupOldEvents()), 0);
        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"1"});
        QCOMPARE(f.sql("PRAGMA table_info(analytics_event_cache);"), kColumns);
        // table_info shows neither AUTOINCREMENT nor CHECK constraints, so these are looked for in
        // the stored CREATE statement.
        const QString create
            = f.sql("SELECT sql FROM sqlite_master WHERE name = 'analytics_event_cache';").join(' ');
        QVERIFY(create.contains(R"("id" INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT)"));
        QVERIFY(create.contains(R"(CHECK ("is_vpn_connected" IN (0, 1)))"));
        QCOMPARE(f.sql("SELECT count(*) FROM sqlite_master WHERE type IN ('index', 'trigger', 'view');"),
                 QStringList{"0"});
    }

    void anEventWithoutOptionalValuesTakesTheDefaults()
    {
        Fixture f;
        // CURRENT_TIMESTAMP has whole seconds: a row stored at 12:00:00.7 reads 12:00:00, which is
        // before the test began. The second taken off here allows for that.
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        // insertEvent returns the new row's id, counted from 1.
        QCOMPARE(await(f.db.insertEvent(sampleEvent())), 1);
        QCOMPARE(await(f.db.insertEvent(sampleEvent())), 2);
        QCOMPARE(f.sql("SELECT user_id IS NULL, os_version IS NULL, device_model IS NULL, screen_resolution "
                       "IS NULL, "
                       "network_type IS NULL, is_vpn_connected IS NULL, retry_count, timestamp "
                       "FROM analytics_event_cache WHERE id = 1;"),
                 QStringList{"1|1|1|1|1|1|0|2026-03-01T08:00:00.000Z"});
        // created_at comes from SQLite, with a space and no zone, unlike the ISO text in
        // timestamp. It must still be read back as UTC, which is checked below.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$")
                    .match(f.sql("SELECT created_at FROM analytics_event_cache WHERE id = 1;").value(0))
                    .hasMatch());
        const auto rows = await(f.db.getPendingEvents());
        QCOMPARE(rows.size(), 2);
        const AnalyticsEventCacheData& row = rows.front();
        QCOMPARE(row.id, 1);
        QCOMPARE(row.eventName, QStringLiteral("app_open"));
        QCOMPARE(row.userId, std::nullopt);
        QCOMPARE(row.isVpnConnected, std::nullopt);
        QCOMPARE(row.retryCount, 0);
        QCOMPARE(row.createdAt.timeSpec(), Qt::UTC);
        QVERIFY(row.createdAt >= before && row.createdAt <= QDateTime::currentDateTimeUtc().addSecs(1));

        AnalyticsEventCacheCompanion full = sampleEvent("connect");
        full.userId = std::optional<QString>("user-7");
        full.isVpnConnected = std::optional<bool>(true);
        const qint64 id = await(f.db.insertEvent(full));
        QCOMPARE(
            f.sql(QStringLiteral("SELECT user_id, is_vpn_connected FROM analytics_event_cache WHERE id = %1;")
                      .arg(id)),
            QStringList{"user-7|1"});
    }

    // The file is opened beforehand, so the error can only concern the event. Just the end of the
    // message is compared, the part naming the column, and the count afterwards shows that nothing
    // was stored.
    void anEventWithoutARequiredValueIsRefused()
    {
        Fixture f;
        f.open();
        AnalyticsEventCacheCompanion e = sampleEvent();
        e.locale = Value<QString>::absent();
        try {
            await(f.db.insertEvent(e));
            QFAIL("an event without locale was stored");
        } catch (const InvalidDataError& error) {
            QVERIFY(QString::fromUtf8(error.what())
                        .endsWith("because: \n• locale: This value was required, but isn't present\n"));
        }
        QCOMPARE(await(f.db.getEventCount()), 0);
    }

    void theTrimKeepsTheNewestThousand_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("oldestLeft");
        QTest::newRow("1003 rows") << 1003 << 1000 << 0;
        QTest::newRow("1000 rows") << 1000 << 1000 << 3;
    }
    // Ids 500 to 502 get created_at values of 00:00:00 to 00:00:02 on an earlier day, while the
    // others keep the time of the insert. With 1003 rows exactly these three must go; a trim by id
    // would remove 1 to 3 and leave them. With 1000 rows nothing goes. The brackets around id -
    // 500 are needed because || binds tighter than minus in SQLite.
    void theTrimKeepsTheNewestThousand()
    {
        QFETCH(int, rows);
        QFETCH(int, left);
        QFETCH(int, oldestLeft);
        Fixture f;
        f.open();
        // The three oldest rows are not the three first ids.
        f.sql(insertRows(rows)
              + "UPDATE analytics_event_cache SET created_at = '2026-01-01 00:00:0' || (id - 500) "
                "WHERE id BETWEEN 500 AND 502;");
        await(f.db.enforceMaxCacheSize());
        QCOMPARE(await(f.db.getEventCount()), left);
        QCOMPARE(f.sql("SELECT count(*) FROM analytics_event_cache WHERE id BETWEEN 500 AND 502;"),
                 QStringList{QString::number(oldestLeft)});
    }

    // Row n is dated n minutes before 2026-01-01, so id 120 (22:00 the evening before) is the
    // oldest and the fifty run from 120 down to 71. Compared as plain text, a space sorts before a
    // T and all odd ids would come first, so the order must treat both forms as times.
    void pendingEventsAreTheFiftyOldest()
    {
        Fixture f;
        f.open();
        QCOMPARE(await(f.db.getPendingEvents()).size(), 0);
        // Higher ids were stored earlier; every other row carries the ISO form with a T and a Z.
        f.sql(
            insertRows(120)
            + "UPDATE analytics_event_cache SET created_at = datetime('2026-01-01', '-' || id || ' minutes');"
              "UPDATE analytics_event_cache SET created_at = replace(created_at, ' ', 'T') || '.000Z' "
              "WHERE id % 2 = 0;");
        const auto pending = await(f.db.getPendingEvents());
        QCOMPARE(pending.size(), 50);
        for (int i = 0; i < pending.size(); ++i)
            QCOMPARE(pending[i].id, 120 - i);
    }

    // The return value is the number of rows changed, not the new count: 1 for a known id and 0,
    // without an error, for an unknown one.
    void retryCountsRiseByOne()
    {
        Fixture f;
        const qint64 id = await(f.db.insertEvent(sampleEvent()));
        f.sql(QStringLiteral("UPDATE analytics_event_cache SET retry_count = 2 WHERE id = %1;").arg(id));
        QCOMPARE(await(f.db.incrementRetryCount(id)), 1);
        QCOMPARE(await(f.db.getPendingEvents()).front().retryCount, 3);
        QCOMPARE(await(f.db.incrementRetryCount(id + 1)), 0);
    }

    void deletesCountWhatTheyRemoved()
    {
        Fixture f;
        f.open();
        f.sql(insertRows(1205));
        // Unknown ids are passed over and not counted, and an empty list removes nothing.
        QCOMPARE(await(f.db.deleteEvents({1, 3, 99999})), 2);
        QCOMPARE(await(f.db.deleteEvents({})), 0);
        QCOMPARE(await(f.db.deleteEvent(2)), 1);
        QCOMPARE(await(f.db.deleteEvent(2)), 0);
        QList<qint64> all;
        for (qint64 id = 4; id <= 1205; ++id)
            all << id;
        // Ids 4 to 1205 make 1202 values in one call, more than the 999 bound parameters that many
        // SQLite builds allow per statement.
        QCOMPARE(await(f.db.deleteEvents(all)), 1202);
        // The table is empty now, but AUTOINCREMENT remembers the highest id ever given, so the
        // next one is 1206 and not 1.
        QCOMPARE(await(f.db.getEventCount()), 0);
        // Ids are never reused.
        QCOMPARE(await(f.db.insertEvent(sampleEvent())), 1206);
    }

    // Rows 2 and 3 are both eight days old, one in each date form, and must go; row 1 at six days
    // and the new row 4 stay.
    void theCleanUpRemovesRowsOlderThanAWeek()
    {
        Fixture f;
        f.open();
        f.sql(insertRows(4)
              + "UPDATE analytics_event_cache SET created_at = datetime('now', '-6 days') WHERE id = 1;"
                "UPDATE analytics_event_cache SET created_at = datetime('now', '-8 days') WHERE id = 2;"
                "UPDATE analytics_event_cache SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-8 "
                "days') "
                "WHERE id = 3;");
        QCOMPARE(await(f.db.cleanupOldEvents()), 2);
        QCOMPARE(f.sql("SELECT id FROM analytics_event_cache ORDER BY id;"), (QStringList{"1", "4"}));
    }

    // The file is made by hand with user_version 2 where the database expects 1. Every operation
    // has to fail, not only the one that first tries to open, and the file must keep its version.
    // The folder is created here because SQLite does not make missing folders.
    void aFileAtAnotherVersionFailsEveryOperation()
    {
        Fixture f;
        QDir().mkpath(f.folder);
        f.sql("CREATE TABLE analytics_event_cache (id INTEGER PRIMARY KEY); PRAGMA user_version = 2;");
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, await(f.db.getEventCount()));
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, await(f.db.insertEvent(sampleEvent())));
        QVERIFY_THROWS_EXCEPTION(DatabaseOpenError, await(f.db.cleanupOldEvents()));
        QCOMPARE(f.sql("PRAGMA user_version;"), QStringList{"2"});
    }
};

QTEST_MAIN(AnalyticsCacheDatabaseTest)
#include "analytics_cache_database_test.moc"
