/*
 * Opens a SQLite file on first use and runs prepared statements on it. Callers await acquire(),
 * which waits for their turn, opens the file if needed and returns a lease; while holding it they
 * call runSelect or runWrite, which do not check for a lease themselves. Failed statements surface
 * as SqliteError. runWrite announces nothing: the caller passes the changed tables to
 * notifyUpdates.
 */
#include "core/database/connection/database_connection.h"

#include "core/database/sql/sql_errors.h"
#include "core/directories/app_directories.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <atomic>

namespace zindle {

namespace {

// Qt keeps connections by name, and adding one under a name in use replaces the earlier one, so
// every object gets its own number.
std::atomic<quint64> connectionCounter{0};

[[noreturn]] void throwQueryError(const QSqlQuery& query, const QString& sql)
{
    const QSqlError e = query.lastError();
    throw SqliteError(e.databaseText().isEmpty() ? e.driverText() : e.databaseText(), e.nativeErrorCode(),
                      sql);
}

QSqlQuery run(QSqlDatabase& db, const QString& sql, const QVariantList& args)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throwQueryError(query, sql);
    // Values bind by position, so args must follow the order of the placeholders in sql.
    for (const QVariant& a : args)
        query.addBindValue(a);
    if (!query.exec())
        throwQueryError(query, sql);
    return query;
}

} // namespace

DatabaseConnection::DatabaseConnection(QString fileName, DirectoryResolver resolveDirectory)
    : m_fileName(std::move(fileName))
    , m_resolveDirectory(std::move(resolveDirectory))
    , m_connectionName(QStringLiteral("zindle-sqlite-%1").arg(++connectionCounter))
{ }

DatabaseConnection::~DatabaseConnection()
{
    if (m_db.isValid()) {
        m_db.close();
        // The member handle has to be dropped before removeDatabase, or Qt still counts the
        // connection as in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QCoro::Task<DatabaseConnection::Lease> DatabaseConnection::acquire()
{
    // Shared, not guarded by a lifetime: the connection is the data every executor of it shares, and a lease
    // keeps it for the statement that holds it.
    auto self = shared_from_this();
    SerialQueue::Hold turn = co_await m_turns.turn();
    Lease lease(self, std::move(turn));
    // Checked after the wait, so callers that queued while the first one failed to open get the
    // same error. The throw destroys the lease, which passes the turn on.
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (!m_opened) {
        std::exception_ptr failure;
        try {
            // Counts as opened only once the opener has finished too, so a failed migration is
            // also kept in m_failure and no later call retries it.
            co_await open();
            m_opened = true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            m_failure = failure;
            std::rethrow_exception(failure);
        }
    }
    co_return lease;
}

QCoro::Task<> DatabaseConnection::open()
{
    const QString folder = co_await m_resolveDirectory();
    if (folder.isEmpty())
        throw DatabaseOpenError(QStringLiteral("No folder for the database file [%1]").arg(m_fileName));
    if (!QDir().mkpath(folder))
        throw DatabaseOpenError(QStringLiteral("Could not create the database folder [%1]").arg(folder));
    m_path = QDir(folder).filePath(m_fileName);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    m_db.setDatabaseName(m_path);
    if (!m_db.open())
        throw DatabaseOpenError(
            QStringLiteral("Could not open the database [%1]: %2").arg(m_path, m_db.lastError().text()));
    // The caller of acquire() already holds the turn here, so the opener must not wait for another
    // lease on this connection.
    if (m_opener)
        co_await m_opener();
}

QList<QSqlRecord> DatabaseConnection::runSelect(const QString& sql, const QVariantList& args)
{
    QSqlQuery query = run(m_db, sql, args);
    QList<QSqlRecord> rows;
    while (query.next())
        rows << query.record();
    // next() returns false both at the end and on an error; without this check a partly read
    // result would pass as complete.
    if (query.lastError().isValid())
        throwQueryError(query, sql);
    return rows;
}

DatabaseConnection::WriteResult DatabaseConnection::runWrite(const QString& sql, const QVariantList& args)
{
    QSqlQuery query = run(m_db, sql, args);
    return {query.numRowsAffected(), query.lastInsertId().toLongLong()};
}

void DatabaseConnection::notifyUpdates(const QSet<QString>& tables) const
{
    if (!tables.isEmpty())
        m_tableUpdates.add(tables);
}

QCoro::Task<QString> databaseDirectory()
{
    // The app's own database folder, never the home folder itself.
    QString folder = co_await AppDirectories::getDatabaseDirectory();
    co_return folder;
}

std::shared_ptr<DatabaseConnection> openConnection(QString fileName, DirectoryResolver resolveDirectory)
{
    return std::make_shared<DatabaseConnection>(std::move(fileName), std::move(resolveDirectory));
}

} // namespace zindle
