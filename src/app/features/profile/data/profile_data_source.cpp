/*
 * Reads, watches and changes the profile rows. Reads build a small SelectQuery and return one row
 * or none, while the two watches return broadcasts of query results. Each write runs a coroutine
 * inside a database transaction; insert and edit first cut their date-times to whole seconds, and
 * switch off the previously active profile in the same transaction when the new values set active
 * to true.
 */
#include "features/profile/data/profile_data_source.h"

namespace zindle {

namespace {

// The database keeps profile date-times to the second.
QDateTime wholeSecond(const QDateTime& dt)
{
    if (!dt.isValid())
        return dt;
    // The result is in UTC whatever zone came in: 12:00:05.900 at +02:00 becomes 10:00:05 UTC.
    return QDateTime::fromSecsSinceEpoch(dt.toSecsSinceEpoch(), Qt::UTC);
}

ProfileEntriesCompanion toWholeSeconds(ProfileEntriesCompanion entry)
{
    if (entry.lastUpdate.present())
        entry.lastUpdate = wholeSecond(entry.lastUpdate.value());
    // Two layers are tested: the slot may be absent, or present but null. A present null passes
    // through untouched, so it can still clear the column.
    if (entry.expire.present() && entry.expire.value())
        entry.expire = std::optional<QDateTime>(wholeSecond(*entry.expire.value()));
    return entry;
}

ProfileEntriesCompanion activeOnly(bool active)
{
    // Only active is filled in, so the update that switches rows off leaves their other columns
    // alone.
    ProfileEntriesCompanion c;
    c.active = active;
    return c;
}

bool setsActive(const ProfileEntriesCompanion& entry)
{
    return entry.active.present() && entry.active.value();
}

// Parameters are taken by value because the coroutine may suspend, and its frame then needs its
// own copies. The old active row is cleared before the insert; in the reverse order the update
// would switch off the new row as well.
QCoro::Task<> insertInTransaction(SqlExecutor tx, ProfileEntriesTable table, ProfileEntriesCompanion entry)
{
    if (setsActive(entry))
        co_await tx.update(table, activeOnly(false), Where::equals(QStringLiteral("active"), 1));
    co_await tx.insert(table, std::move(entry));
}

QCoro::Task<> editInTransaction(SqlExecutor tx, ProfileEntriesTable table, QString id,
                                ProfileEntriesCompanion entry)
{
    // The edited row is left out of the clearing, so it is only touched by the update below.
    if (setsActive(entry))
        co_await tx.update(table, activeOnly(false),
                           Where::equals(QStringLiteral("active"), 1)
                               && Where::notEquals(QStringLiteral("id"), id));
    co_await tx.update(table, std::move(entry), Where::equals(QStringLiteral("id"), id));
}

QCoro::Task<> deleteInTransaction(SqlExecutor tx, ProfileEntriesTable table, QString id)
{
    co_await tx.deleteWhere(table, Where::equals(QStringLiteral("id"), id));
}

SelectQuery byId(const QString& id)
{
    return {.where = Where::equals(QStringLiteral("id"), id)};
}

SelectQuery byUrl(const QString& url)
{
    // The character list (space and codes 9 to 13) does in SQL what trimmed() does to the argument
    // for ASCII white space, so a URL stored with a trailing newline still matches. The URL itself
    // is bound to the placeholder, not pasted into the statement.
    return {.where = Where::raw(QStringLiteral("trim(\"url\", ' ' || char(9, 10, 11, 12, 13)) = ?"),
                                {url.trimmed()}),
            .limit = 1};
}

SelectQuery byName(const QString& name)
{
    return {.where = Where::equals(QStringLiteral("name"), name), .limit = 1};
}

} // namespace

QCoro::Task<std::optional<ProfileEntry>> ProfileDao::getById(QString id)
{
    std::optional<ProfileEntry> row = co_await m_db->selectSingleOrNull(m_db->profileEntries(), byId(id));
    co_return row;
}

QCoro::Task<std::optional<ProfileEntry>> ProfileDao::getByUrl(QString url)
{
    // An exact match: a stored URL that merely contains the given one is another subscription.
    QList<ProfileEntry> rows = co_await m_db->select(m_db->profileEntries(), byUrl(url));
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.front();
}

QCoro::Task<std::optional<ProfileEntry>> ProfileDao::getByName(QString name)
{
    QList<ProfileEntry> rows = co_await m_db->select(m_db->profileEntries(), byName(name));
    if (rows.isEmpty())
        co_return std::nullopt;
    co_return rows.front();
}

Broadcast<std::optional<ProfileEntry>> ProfileDao::watchActiveProfile()
{
    return m_db->watchSingleOrNull(m_db->profileEntries(),
                                   {.where = Where::equals(QStringLiteral("active"), 1), .limit = 1});
}

Broadcast<QList<ProfileEntry>> ProfileDao::watchAll(ProfilesSort sort, SortMode mode)
{
    // "Now" is fixed when the watch starts. It is a number made here, so it may stand in the statement.
    const QString now = QString::number(QDateTime::currentSecsSinceEpoch());
    // With 300 down, 200 up and a total of 1000 this is below 1, and at 1000 used it reaches 1. A
    // total of 0 gives NULL in SQLite, which the usable test below treats as no limit, as it does
    // a missing figure.
    const QString used = QStringLiteral("((\"download\" + \"upload\") / \"total\")");
    // strftime returns text, hence the cast before comparing with a number. An expiry equal to now
    // already counts as expired, and a null one gives NULL.
    const QString expired = QStringLiteral("(CAST(strftime('%s', \"expire\") AS INTEGER) <= %1)").arg(now);
    const QString usable
        = QStringLiteral("((%1 IS NULL OR %1 < 1) AND (%2 IS NULL OR NOT %2))").arg(used, expired);
    // Binary collation compares bytes, so "Zed" sorts before "alpha" in ascending order. julianday
    // makes the other sort go by time and not by the text of the date.
    const QString third = sort == ProfilesSort::name ? QStringLiteral("\"name\" COLLATE BINARY")
                                                     : QStringLiteral("julianday(\"last_update\")");
    // usable is 1 or 0, so it is sorted descending to put usable profiles first; only the third
    // term follows mode.
    SelectQuery query{.orderBy = {OrderTerm::desc(QStringLiteral("active")), OrderTerm{usable, true},
                                  OrderTerm{third, orderMap.at(mode)}}};
    return m_db->watch(m_db->profileEntries(), query);
}

QCoro::Task<> ProfileDao::insert(ProfileEntriesCompanion entry)
{
    ProfileEntriesTable table = m_db->profileEntries();
    ProfileEntriesCompanion row = toWholeSeconds(std::move(entry));
    // Body and task are named before the co_await (see core/async/COROUTINES.md, rule 2).
    std::function<QCoro::Task<>(SqlExecutor)> body
        = [table, row](SqlExecutor tx) { return insertInTransaction(tx, table, row); };
    // Clearing the old active row and inserting the new one commit together, so a failed insert
    // does not leave the list without its active profile.
    QCoro::Task<> work = m_db->transaction<void>(std::move(body));
    co_await std::move(work);
}

QCoro::Task<> ProfileDao::edit(QString id, ProfileEntriesCompanion entry)
{
    ProfileEntriesTable table = m_db->profileEntries();
    ProfileEntriesCompanion row = toWholeSeconds(std::move(entry));
    // The lambda is not a coroutine itself: it copies its captures into the parameters of
    // editInTransaction, so the running task does not depend on the lambda staying alive.
    std::function<QCoro::Task<>(SqlExecutor)> body
        = [table, id, row](SqlExecutor tx) { return editInTransaction(tx, table, id, row); };
    QCoro::Task<> work = m_db->transaction<void>(std::move(body));
    co_await std::move(work);
}

QCoro::Task<> ProfileDao::deleteById(QString id)
{
    ProfileEntriesTable table = m_db->profileEntries();
    std::function<QCoro::Task<>(SqlExecutor)> body
        = [table, id](SqlExecutor tx) { return deleteInTransaction(tx, table, id); };
    QCoro::Task<> work = m_db->transaction<void>(std::move(body));
    co_await std::move(work);
}

} // namespace zindle
