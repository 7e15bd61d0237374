/*
 * Runs the SQL layer against real SQLite files in temporary folders, from the converters for
 * column values up to a watch that feeds a provider. Each database test makes its own folder, so
 * no rows pass from one test to the next. The coroutines at the top are transaction bodies that
 * the tests start through small lambdas, and Recorder gathers what a watch delivers. A test awaits
 * a task for its result, but has to settle the event loop before it counts watch deliveries,
 * because those arrive later than the statement that caused them.
 */
#include "core/database/app_database.h"
#include "core/database/converters/date_time_converter.h"
#include "core/database/converters/duration_converter.h"
#include "core/providers/provider_container.h"
#include "features/geo_asset/data/geo_asset_entries_table.h"
#include "features/profile/data/profile_entries_table.h"
#include "fixtures/await.h"
#include "fixtures/log_capture.h"
#include "fixtures/sqlite_cli.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zindle;
using namespace zindle::test;
using namespace std::chrono_literals;

namespace {

// Lets a test hold a coroutine at a known point: the coroutine awaits the signal and goes on when
// the test emits it.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

// The creation time is fixed in UTC, so rows are the same on every run. Rows made without a name
// all share "Profile", so tests tell them apart by id.
ProfileEntriesCompanion profile(const QString& id, const QString& name = QStringLiteral("Profile"))
{
    return ProfileEntriesCompanion::insert(id, ProfileType::remote, false, name,
                                           QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
}

// The insert has finished before the throw, so there is real work to roll back. Executor and table
// are taken by value because a coroutine copies its parameters into its frame, where they outlive
// the lambda that made the call.
QCoro::Task<int> insertThenFail(SqlExecutor tx, ProfileEntriesTable table)
{
    co_await tx.insert(table, profile(QStringLiteral("doomed")));
    throw std::runtime_error("changed my mind");
}

QCoro::Task<int> insertThree(SqlExecutor tx, ProfileEntriesTable table)
{
    for (const char* id : {"a", "b", "c"})
        co_await tx.insert(table, profile(QString::fromLatin1(id)));
    co_return 3;
}

// The exception is caught outside the inner transaction but inside the outer body. The inner part
// is therefore rolled back, while the outer body ends normally and commits "kept".
QCoro::Task<> outerWithFailingInner(SqlExecutor tx, ProfileEntriesTable table)
{
    co_await tx.insert(table, profile(QStringLiteral("kept")));
    try {
        // The lambda is no coroutine itself: it only hands its captured table on to one, so the
        // captures are not needed once the call has returned.
        std::function<QCoro::Task<int>(SqlExecutor)> body
            = [table](SqlExecutor inner) { return insertThenFail(inner, table); };
        co_await tx.transaction<int>(std::move(body));
    } catch (const std::runtime_error&) { }
}

// Stays suspended between its two inserts with the transaction open. The gate is held by plain
// pointer and must outlive the task.
QCoro::Task<> insertAcrossGate(SqlExecutor tx, ProfileEntriesTable table, Gate* gate)
{
    co_await tx.insert(table, profile(QStringLiteral("first")));
    // Only an emit that comes after this line was reached wakes the coroutine. An earlier one is
    // lost, and the transaction would stay open.
    co_await qCoro(gate, &Gate::opened);
    co_await tx.insert(table, profile(QStringLiteral("second")));
}

// The member order matters: folder is computed from dir, and db from folder. Destruction runs the
// other way, so the fixture lets go of the database before the temporary folder is deleted.
struct Fixture
{
    QTemporaryDir dir;
    // Neither of the two levels exists yet, so opening the database has to create both.
    QString folder = dir.filePath(QStringLiteral("nested/databases"));
    std::shared_ptr<AppDatabase> db
        = std::make_shared<AppDatabase>(openConnection(QStringLiteral("db.sqlite"), folderResolver(folder)));
    QString file() const { return folder + QStringLiteral("/db.sqlite"); }
};

// The callbacks capture this, so a recorder must stay at its address while subscribed. The
// subscription is declared last: the lists exist before the first callback can run, and they are
// destroyed only after the subscription.
template <typename T> struct Recorder
{
    QList<T> values;
    QStringList errors;
    Subscription sub;
    explicit Recorder(const Broadcast<T>& stream)
        : sub(stream.listen([this](const T& v) { values << v; },
                            [this](const ErrorInfo& e) { errors << e.text(); }))
    { }
};

} // namespace

class SqlLayerTest : public QObject
{
    Q_OBJECT

private slots:
    void dateTimeWrites_data()
    {
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("utc") << QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 123), Qt::UTC)
                             << "2026-03-01T08:05:09.123Z";
        QTest::newRow("utc whole second")
            << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), Qt::UTC) << "2026-12-31T23:59:59.000Z";
        // An offset value keeps its own clock time and gets the offset appended after a blank:
        // 7200 seconds become "+02:00". The 7 milliseconds are padded to ".007".
        QTest::newRow("two hours east")
            << QDateTime(QDate(2026, 3, 1), QTime(10, 5, 9, 7), Qt::OffsetFromUTC, 7200)
            << "2026-03-01T10:05:09.007 +02:00";
        // The offset is -(18000 + 1800) = -19800 seconds, which has to come out as "-05:30", with
        // the sign applying to hours and minutes together.
        QTest::newRow("five and a half west")
            << QDateTime(QDate(2026, 3, 1), QTime(2, 35), Qt::OffsetFromUTC, -(5 * 3600 + 1800))
            << "2026-03-01T02:35:00.000 -05:30";
    }
    void dateTimeWrites()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, text);
        QCOMPARE(DateTimeConverter::toSql(value), text);
        const QDateTime back = DateTimeConverter::fromSql(text);
        QCOMPARE(back.toMSecsSinceEpoch(), value.toMSecsSinceEpoch());
        // The original offset does not survive the round trip: text with an offset is read back as
        // local time. That is why the instant and the time spec are compared separately.
        QCOMPARE(back.timeSpec(), value.timeSpec() == Qt::UTC ? Qt::UTC : Qt::LocalTime);
        // What the app writes is always UTC, so that text order is time order.
        QVERIFY(DateTimeConverter::toSqlUtc(value).endsWith(u'Z'));
        // QDateTime compares instants, so the values are equal although their specs may differ:
        // 10:05:09.007 +02:00 is written as 08:05:09.007Z.
        QCOMPARE(DateTimeConverter::fromSql(DateTimeConverter::toSqlUtc(value)), value);
    }

    // Every row but the bare date names the same instant, 08:00 UTC: 10:00 at +02:00 and 03:00 at
    // -05 both lead there. Text without a zone counts as UTC, not as local time.
    void dateTimeReads_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("instant");
        QTest::addColumn<bool>("utc");
        const QDateTime eight(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
        QTest::newRow("CURRENT_TIMESTAMP") << "2026-03-01 08:00:00" << eight << true;
        QTest::newRow("T without zone") << "2026-03-01T08:00:00" << eight << true;
        QTest::newRow("Z with fraction") << "2026-03-01T08:00:00.000Z" << eight << true;
        // QDateTime holds milliseconds, so the 250 microseconds vanish and the instant is still
        // exactly eight o'clock.
        QTest::newRow("microseconds") << "2026-03-01T08:00:00.000250Z" << eight << true;
        QTest::newRow("blank offset") << "2026-03-01T10:00:00.000 +02:00" << eight << false;
        QTest::newRow("offset without colon") << "2026-03-01T10:00:00+0200" << eight << false;
        QTest::newRow("hour offset") << "2026-03-01T03:00:00-05" << eight << false;
        QTest::newRow("minutes only") << "2026-03-01 08:00" << eight << true;
        QTest::newRow("bare date") << "2026-03-01" << QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC)
                                   << true;
    }
    void dateTimeReads()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, instant);
        QFETCH(bool, utc);
        const QDateTime read = DateTimeConverter::fromSql(text);
        QCOMPARE(read.toMSecsSinceEpoch(), instant.toMSecsSinceEpoch());
        QCOMPARE(read.timeSpec(), utc ? Qt::UTC : Qt::LocalTime);
    }

    void dateTimeRefusesWhatIsNoDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("words") << "yesterday";
        QTest::newRow("month 13") << "2026-13-01T00:00:00Z";
        QTest::newRow("hour 25") << "2026-01-01T25:00:00Z";
        // A bare number must be refused and not be taken for a year or a count of seconds.
        QTest::newRow("epoch seconds") << "1767225600";
        // Date and time are fine here, so only the check of the offset's range can refuse this
        // text.
        QTest::newRow("offset hour 30") << "2026-01-01T10:00:00 +30:00";
    }
    void dateTimeRefusesWhatIsNoDate()
    {
        QFETCH(QString, text);
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DateTimeConverter::fromSql(text));
    }

    void durationsAreWholeSeconds_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<qint64>("stored");
        // 90 minutes are 5,400,000,000 microseconds, more than 32 bits hold, so the product is
        // computed as a 64-bit value from its first factor on.
        QTest::newRow("90 minutes") << qint64(90LL * 60 * 1000000) << 5400LL;
        QTest::newRow("1.5 seconds") << 1500000LL << 1LL;
        QTest::newRow("below a second") << 999999LL << 0LL;
        // Cutting toward zero turns -1.5 seconds into -1, where rounding down would give -2.
        QTest::newRow("negative truncates toward zero") << -1500000LL << -1LL;
    }
    void durationsAreWholeSeconds()
    {
        QFETCH(qint64, micros);
        QFETCH(qint64, stored);
        QCOMPARE(DurationTypeConverter::toSql(Duration(micros)), stored);
        // Reading starts from the stored seconds, not from micros, because the fraction is already
        // lost: 1.5 seconds come back as 1.
        QCOMPARE(DurationTypeConverter::fromSql(stored), std::chrono::seconds(stored));
    }

    void opensLazilyAndCreatesTheFolder()
    {
        Fixture f;
        QVERIFY(!QFile::exists(f.folder));
        QVERIFY(!f.db->connection()->isOpen());
        // The first statement is what opens the database, so the checks for a missing folder and a
        // closed connection must stay above it.
        QCOMPARE(await(f.db->count(f.db->profileEntries())), 0);
        QVERIFY(QFile::exists(f.file()));
        QCOMPARE(f.db->connection()->filePath(), f.file());
    }

    void anOpeningFailureIsRaisedToEveryLaterStatement()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("taken")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // A plain file where the folder should be: the folder cannot be made.
        AppDatabase db(
            openConnection(QStringLiteral("db.sqlite"), folderResolver(blocker.fileName() + "/sub")));
        // The second round shows that a failed opening is remembered as a failure: a later
        // statement raises the error too and does not run on a half-open connection.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                await(db.count(db.profileEntries()));
                QFAIL("the statement ran without a database");
            } catch (const DatabaseOpenError& e) {
                QVERIFY(QString::fromUtf8(e.what()).contains(u"folder"));
            }
        }
    }

    void valuesAreBoundNeverSpliced()
    {
        Fixture f;
        // Spliced into SQL, the quote would end the string and the rest would run as a statement
        // of its own. Bound, it is plain text, which the insert must store and the filter must
        // find unchanged.
        const QString hostile = QStringLiteral("x'); DROP TABLE \"profile_entries\"; --");
        await(f.db->insert(f.db->profileEntries(), profile(hostile, hostile)));
        const auto rows = await(
            f.db->select(f.db->profileEntries(), {.where = Where::equals(QStringLiteral("name"), hostile)}));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().id, hostile);
    }

    void transactionsCommitOrRollBackAsAWhole()
    {
        Fixture f;
        const ProfileEntriesTable table = f.db->profileEntries();
        QCOMPARE(await(f.db->transaction<int>([table](SqlExecutor tx) { return insertThree(tx, table); })),
                 3);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(f.db->transaction<int>([table](SqlExecutor tx) {
                                     return insertThenFail(tx, table);
                                 })));
        QCOMPARE(await(f.db->count(table)), 3);
        // Asks the database file through the command-line tool, so the answer does not come from
        // the connection that did the rollback.
        QCOMPARE(sqliteCli(f.file(), "SELECT count(*) FROM profile_entries WHERE id = 'doomed';"),
                 QStringList{"0"});
    }

    void aFailedNestedTransactionUndoesOnlyItsOwnPart()
    {
        Fixture f;
        const ProfileEntriesTable table = f.db->profileEntries();
        await(f.db->transaction<void>([table](SqlExecutor tx) { return outerWithFailingInner(tx, table); }));
        const auto rows = await(f.db->select(table));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.front().id, QStringLiteral("kept"));
    }

    void statementsWaitForARunningTransaction()
    {
        Fixture f;
        // Declared before the task, so the gate is still there when the suspended coroutine is
        // destroyed, even if a check ends the test early.
        Gate gate;
        const ProfileEntriesTable table = f.db->profileEntries();
        auto tx = f.db->transaction<void>(
            [table, &gate](SqlExecutor t) { return insertAcrossGate(t, table, &gate); });
        // Lets the transaction run up to the gate. From here on one row is inserted but not
        // committed.
        settleEvents();
        auto count = f.db->count(table);
        settleEvents();
        QVERIFY(!count.isReady());
        // Has to come before the await below, which would otherwise wait for a transaction that
        // nothing can finish.
        emit gate.opened();
        await(std::move(tx));
        // It ran after the commit and saw both rows, never the half-done transaction.
        QCOMPARE(await(std::move(count)), 2);
    }

    void aWatchDeliversItsFirstResultAsynchronously()
    {
        Fixture f;
        await(f.db->insert(f.db->profileEntries(), profile(QStringLiteral("one"))));
        const auto stream = f.db->watch(f.db->profileEntries());
        // Held by pointer so that the test can end the subscription in the middle, by destroying
        // the recorder.
        auto seen = std::make_unique<Recorder<QList<ProfileEntry>>>(stream);
        QCOMPARE(seen->values.size(), 0);
        settleEvents();
        QCOMPARE(seen->values.size(), 1);
        QCOMPARE(seen->values.front().size(), 1);

        // Once everyone left, a later listener gets a fresh result, not the stale one.
        seen.reset();
        await(f.db->insert(f.db->profileEntries(), profile(QStringLiteral("two"))));
        // Listens to the same stream object as before. The two rows show that the query ran again
        // after the first listener had left.
        Recorder<QList<ProfileEntry>> later(stream);
        QCOMPARE(later.values.size(), 0);
        settleEvents();
        QCOMPARE(later.values.size(), 1);
        QCOMPARE(later.values.front().size(), 2);
    }

    void aWatchRunsAgainOncePerCommittedChange()
    {
        Fixture f;
        const ProfileEntriesTable table = f.db->profileEntries();
        Recorder<QList<ProfileEntry>> seen(f.db->watch(table));
        settleEvents();
        QCOMPARE(seen.values.size(), 1);

        await(f.db->transaction<int>([table](SqlExecutor tx) { return insertThree(tx, table); }));
        settleEvents();
        // Three inserts in one transaction add one delivery, not three: the count goes from 1 to
        // 2, and that one list holds all three rows.
        QCOMPARE(seen.values.size(), 2);
        QCOMPARE(seen.values.last().size(), 3);

        await(f.db->deleteWhere(table, Where::equals(QStringLiteral("id"), QStringLiteral("a"))));
        settleEvents();
        QCOMPARE(seen.values.size(), 3);
        QCOMPARE(seen.values.last().size(), 2);

        // Rolled-back work, a change that matched no row and a change of another table are no change.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(f.db->transaction<int>([table](SqlExecutor tx) {
                                     return insertThenFail(tx, table);
                                 })));
        await(f.db->deleteWhere(table, Where::equals(QStringLiteral("id"), QStringLiteral("nobody"))));
        // Raw SQL comes with the names of the tables it changes. Only the geo asset table is named
        // here, so the watch on profiles stays quiet.
        await(f.db->customStatement(QStringLiteral("DELETE FROM geo_asset_entries"), {},
                                    {GeoAssetEntriesTable::tableName()}));
        settleEvents();
        QCOMPARE(seen.values.size(), 3);
    }

    void aWatchReportsFailuresAsErrors()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("taken")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppDatabase db(openConnection(QStringLiteral("db.sqlite"), folderResolver(blocker.fileName())));
        // Listening itself does not throw when the database cannot be opened. The failure arrives
        // later through the error callback, once, and without a value.
        Recorder<QList<ProfileEntry>> seen(db.watch(db.profileEntries()));
        settleEvents();
        QCOMPARE(seen.values.size(), 0);
        QCOMPARE(seen.errors.size(), 1);
    }

    void aWatchFeedsAStreamProvider()
    {
        Fixture f;
        auto db = f.db;
        // The lambda captures the shared pointer, so the database lives at least as long as the
        // provider's create function.
        const StreamProvider<QList<ProfileEntry>> rowsProvider{
            "rowsProvider", [db](Ref&) { return db->watch(db->profileEntries()); }};
        ProviderContainer container;
        auto sub = container.listen(rowsProvider, [](const AsyncValue<QList<ProfileEntry>>&) {});
        // The watch delivers its first result asynchronously, so right after listening there can
        // be no value yet. The future below then ends with that first, empty list.
        QVERIFY(container.read(rowsProvider).isLoading());
        QCOMPARE(await(container.future(rowsProvider)).size(), 0);
        await(db->insert(db->profileEntries(), profile(QStringLiteral("one"))));
        settleEvents();
        const auto value = container.read(rowsProvider);
        QVERIFY(value.hasValue());
        QCOMPARE(value.valueOrNull()->size(), 1);
    }
};

QTEST_MAIN(SqlLayerTest)
#include "sql_layer_test.moc"
