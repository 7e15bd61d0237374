/*
 * Runs SQL statements on a shared connection and announces the tables they change. Inserts,
 * updates, deletes and free statements all pass through one write path, while counting goes
 * through the raw select. Without a scope, each call waits for its own lease on the connection;
 * with one, the connection is already held, so statements run at once and changed table names
 * collect in the scope.
 */
#include "core/database/sql/sql_executor.h"

namespace zindle {

QCoro::Task<QList<QSqlRecord>> SqlExecutor::customSelect(QString sql, QVariantList args) const
{
    // Copies, so that a temporary executor may start the statement.
    SqlExecutor ex = *this;
    ex.checkActive();
    if (ex.m_scope)
        co_return ex.m_connection->runSelect(sql, args);
    // The lease must stay a named local: it holds the connection until the rows have been read.
    auto lease = co_await ex.m_connection->acquire();
    co_return ex.m_connection->runSelect(sql, args);
}

QCoro::Task<qint64> SqlExecutor::customInsert(QString sql, QVariantList args, QSet<QString> updates) const
{
    const auto result = co_await write(*this, std::move(sql), std::move(args), std::move(updates), false);
    co_return result.lastInsertId;
}

QCoro::Task<qint64> SqlExecutor::customUpdate(QString sql, QVariantList args, QSet<QString> updates) const
{
    const auto result = co_await write(*this, std::move(sql), std::move(args), std::move(updates), true);
    co_return result.rowsAffected;
}

QCoro::Task<> SqlExecutor::customStatement(QString sql, QVariantList args, QSet<QString> updates) const
{
    co_await write(*this, std::move(sql), std::move(args), std::move(updates), false);
}

// Takes the executor by value so the copy lives in the coroutine frame across the wait. With
// onlyWhenChanged, a write that touches 0 rows announces nothing, so watchers don't rerun
// needlessly.
QCoro::Task<DatabaseConnection::WriteResult> SqlExecutor::write(SqlExecutor ex, QString sql,
                                                                QVariantList args, QSet<QString> updates,
                                                                bool onlyWhenChanged)
{
    ex.checkActive();
    if (ex.m_scope) {
        const auto result = ex.m_connection->runWrite(sql, args);
        // Only recorded here; a transaction passes the set on after it succeeds, so rolled back
        // changes are not announced.
        if (!onlyWhenChanged || result.rowsAffected != 0)
            ex.m_scope->changed += updates;
        co_return result;
    }
    DatabaseConnection::WriteResult result;
    {
        // The inner block ends the lease before listeners are notified.
        auto lease = co_await ex.m_connection->acquire();
        result = ex.m_connection->runWrite(sql, args);
    }
    if (!onlyWhenChanged || result.rowsAffected != 0)
        ex.m_connection->notifyUpdates(updates);
    co_return result;
}

QCoro::Task<qint64> SqlExecutor::countRows(SqlExecutor ex, QString table, std::optional<Where> where)
{
    QVariantList args;
    const QString sql
        = QStringLiteral("SELECT COUNT(*) FROM ") + quoteIdentifier(table) + Where::clause(where, args);
    const QList<QSqlRecord> rows = co_await ex.customSelect(sql, args);
    co_return rows.isEmpty() ? 0 : rows.front().value(0).toLongLong();
}

QCoro::Task<qint64> SqlExecutor::deleteRows(SqlExecutor ex, QString table, std::optional<Where> where)
{
    QVariantList args;
    // Where::clause appends its values to args, so args is complete only after this line.
    const QString sql = QStringLiteral("DELETE FROM ") + quoteIdentifier(table) + Where::clause(where, args);
    const auto result = co_await write(ex, sql, args, QSet<QString>() << table, true);
    co_return result.rowsAffected;
}

void SqlExecutor::throwIfInvalid(const QStringList& failures, const QString& rowText)
{
    if (failures.isEmpty())
        return;
    QString text = QStringLiteral("Sorry, %1 cannot be used for that because: \n").arg(rowText);
    for (const QString& f : failures)
        text += QStringLiteral("• ") + f + u'\n';
    throw InvalidDataError(text);
}

void SqlExecutor::warnUnreadable(const QString& table, const QString& key, const QString& reason) const
{
    sqlLogger().warning([&] {
        return QStringLiteral("skipping a row of [%1] that cannot be read, id [%2]: %3")
            .arg(table, key, reason);
    });
}

} // namespace zindle
