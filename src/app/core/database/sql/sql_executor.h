#pragma once

// The typed SQL layer: statements with bound values only, typed reads and writes over table descriptors,
// transactions and watched queries.
//
//   const SelectQuery active{.where = Where::equals("active", 1)};
//   QList<ProfileEntry> rows = co_await db.select(db.profileEntries(), active);
//   std::function<QCoro::Task<>(SqlExecutor)> body = [id](SqlExecutor tx) { return moveActive(tx, id); };
//   co_await db.transaction<void>(std::move(body));   // statements on tx
//   (queries and closures are named before the co_await: core/async/COROUTINES.md, rule 2)
//   Broadcast<QList<ProfileEntry>> all = db.watch(db.profileEntries());
//
// Inside a transaction body, run statements on the executor it receives: the database itself waits until the
// transaction ends, so a statement on it from within the body would wait forever.

#include "core/async/broadcast.h"
#include "core/async/stream_error.h"
#include "core/async/task_helpers.h"
#include "core/database/connection/database_connection.h"
#include "core/database/sql/sql_errors.h"
#include "core/database/sql/sql_expression.h"
#include "core/logger/logger.h"

#include <QCoroTask>
#include <QSet>
#include <QSqlRecord>
#include <QStringList>
#include <QTimer>
#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace zindle {

// A table the layer can read: its name, and the mapping of a result row to its record (throws RowReadError).
template <typename T>
concept ReadableTable = requires(const T& t, const QSqlRecord& r)
{
    typename T::Row;
    {
        t.tableName()
        } -> std::convertible_to<QString>;
    {
        t.map(r, QString())
        } -> std::same_as<typename T::Row>;
    // The primary key's text, for log lines about a row that could not be read.
    {
        t.rowKeyText(r)
        } -> std::convertible_to<QString>;
};

// A table the layer can also write through partial rows.
template <typename T>
concept WritableTable = ReadableTable<T> && requires(const T& t, const typename T::Companion& c)
{
    // "<field>: <message>" per failed field, in field order.
    {
        t.validate(c, true)
        } -> std::convertible_to<QStringList>;
    // The present slots as (column, SQL value), in column order.
    {
        t.columnValues(c)
        } -> std::convertible_to<QList<QPair<QString, QVariant>>>;
    {
        c.toString()
        } -> std::convertible_to<QString>;
};

enum class InsertMode { insert, insertOrReplace, insertOrIgnore };

class SqlExecutor
{
public:
    explicit SqlExecutor(std::shared_ptr<DatabaseConnection> connection, Logger* log = nullptr)
        : m_connection(std::move(connection))
        , m_log(log)
    { }
    SqlExecutor(const SqlExecutor& o)
        : m_connection(o.m_connection)
        , m_scope(o.m_scope)
        , m_log(&o.sqlLogger())
    { }
    SqlExecutor& operator=(const SqlExecutor& o)
    {
        m_connection = o.m_connection;
        m_scope = o.m_scope;
        m_log = &o.sqlLogger();
        return *this;
    }
    virtual ~SqlExecutor() = default;

    [[nodiscard]] const std::shared_ptr<DatabaseConnection>& connection() const { return m_connection; }
    [[nodiscard]] bool inTransaction() const { return m_scope && m_scope->transaction; }

    // ---- statements written by hand ----
    QCoro::Task<QList<QSqlRecord>> customSelect(QString sql, QVariantList args = {}) const;
    // Returns the new row's rowid; tables in updates hear of the change once it is committed.
    QCoro::Task<qint64> customInsert(QString sql, QVariantList args, QSet<QString> updates) const;
    // Returns the number of changed rows.
    QCoro::Task<qint64> customUpdate(QString sql, QVariantList args, QSet<QString> updates) const;
    QCoro::Task<> customStatement(QString sql, QVariantList args = {}, QSet<QString> updates = {}) const;

    // ---- transactions ----
    // Runs body with an executor inside one transaction: committed when body returns, rolled back when it
    // throws (the error then reaches the caller). Watchers hear of the changes only after the commit.
    // Within a transaction, a nested one is a savepoint.
    template <typename T> QCoro::Task<T> transaction(std::function<QCoro::Task<T>(SqlExecutor)> body) const
    {
        return runTransaction<T>(*this, std::move(body));
    }

    // ---- watched queries ----
    // A stream of query's results: the first arrives asynchronously after the first listener comes, and the
    // query runs again after every committed change of one of tables. Errors arrive as error events.
    // The latest result is replayed to later listeners; when the last one leaves, the stream goes idle.
    template <typename T>
    Broadcast<T> watchQuery(QSet<QString> tables, std::function<QCoro::Task<T>(SqlExecutor)> query) const;

    // ---- typed operations ----
    template <ReadableTable Table>
    QCoro::Task<QList<typename Table::Row>> select(const Table& table, SelectQuery query = {}) const
    {
        return selectRows<Table>(*this, table, std::move(query));
    }
    // At most one row; more than one is an error.
    template <ReadableTable Table>
    QCoro::Task<std::optional<typename Table::Row>> selectSingleOrNull(const Table& table,
                                                                       SelectQuery query) const
    {
        return selectSingle<Table>(*this, table, std::move(query));
    }
    template <ReadableTable Table>
    Broadcast<QList<typename Table::Row>> watch(const Table& table, SelectQuery query = {}) const
    {
        return watchQuery<QList<typename Table::Row>>({table.tableName()}, [table, query](SqlExecutor ex) {
            return selectRows<Table>(ex, table, query);
        });
    }
    template <ReadableTable Table>
    Broadcast<std::optional<typename Table::Row>> watchSingleOrNull(const Table& table,
                                                                    SelectQuery query) const
    {
        return watchQuery<std::optional<typename Table::Row>>(
            {table.tableName()},
            [table, query](SqlExecutor ex) { return selectSingle<Table>(ex, table, query); });
    }
    template <ReadableTable Table>
    QCoro::Task<qint64> count(const Table& table, std::optional<Where> where = std::nullopt) const
    {
        return countRows(*this, table.tableName(), std::move(where));
    }
    // Validates row, then inserts it; returns the new rowid. Absent slots take the column defaults.
    template <WritableTable Table>
    QCoro::Task<qint64> insert(const Table& table, typename Table::Companion row,
                               InsertMode mode = InsertMode::insert) const
    {
        return insertRow<Table>(*this, table, std::move(row), mode);
    }
    // Validates row, then writes its present slots into every row matching where (all rows when none);
    // returns the number of changed rows. A row without present slots writes nothing and gives 0.
    template <WritableTable Table>
    QCoro::Task<qint64> update(const Table& table, typename Table::Companion row,
                               std::optional<Where> where) const
    {
        return updateRows<Table>(*this, table, std::move(row), std::move(where));
    }
    template <ReadableTable Table>
    QCoro::Task<qint64> deleteWhere(const Table& table, std::optional<Where> where) const
    {
        return deleteRows(*this, table.tableName(), std::move(where));
    }

protected:
    virtual Logger& sqlLogger() const { return m_log ? *m_log : Logger::get(QStringLiteral("SqlExecutor")); }

private:
    struct Scope
    {
        bool transaction = false; // false: the connection is held for opening and migration
        bool active = true;
        int depth = 0;
        QSet<QString> changed;
    };
    SqlExecutor(std::shared_ptr<DatabaseConnection> c, std::shared_ptr<Scope> scope, Logger* log)
        : m_connection(std::move(c))
        , m_scope(std::move(scope))
        , m_log(log)
    { }
    friend class GeneratedDatabase;
    // An executor for the holder of the connection (opening and migration): statements run at once.
    [[nodiscard]] SqlExecutor heldExecutor() const
    {
        return {m_connection, std::make_shared<Scope>(), &sqlLogger()};
    }

    void checkActive() const
    {
        if (m_scope && !m_scope->active)
            throw DatabaseError(QStringLiteral("This transaction has already ended"));
    }

    static QCoro::Task<DatabaseConnection::WriteResult> write(SqlExecutor ex, QString sql, QVariantList args,
                                                              QSet<QString> updates, bool onlyWhenChanged);
    static QCoro::Task<qint64> countRows(SqlExecutor ex, QString table, std::optional<Where> where);
    static QCoro::Task<qint64> deleteRows(SqlExecutor ex, QString table, std::optional<Where> where);
    static void throwIfInvalid(const QStringList& failures, const QString& rowText);
    void warnUnreadable(const QString& table, const QString& key, const QString& reason) const;

    template <ReadableTable Table>
    QList<typename Table::Row> mapRows(const Table& table, const QList<QSqlRecord>& records) const
    {
        QList<typename Table::Row> rows;
        rows.reserve(records.size());
        for (const QSqlRecord& r : records) {
            // One unreadable row must not hide all the others.
            try {
                rows.push_back(table.map(r, QString()));
            } catch (const std::exception& e) {
                warnUnreadable(table.tableName(), table.rowKeyText(r), QString::fromUtf8(e.what()));
            }
        }
        return rows;
    }

    template <ReadableTable Table>
    static QCoro::Task<QList<typename Table::Row>> selectRows(SqlExecutor ex, Table table, SelectQuery query)
    {
        QVariantList args;
        const QString sql
            = QStringLiteral("SELECT * FROM ") + quoteIdentifier(table.tableName()) + query.clauses(args);
        const QList<QSqlRecord> records = co_await ex.customSelect(sql, args);
        co_return ex.mapRows(table, records);
    }

    template <ReadableTable Table>
    static QCoro::Task<std::optional<typename Table::Row>> selectSingle(SqlExecutor ex, Table table,
                                                                        SelectQuery query)
    {
        QList<typename Table::Row> rows = co_await selectRows<Table>(ex, table, std::move(query));
        if (rows.size() > 1)
            throw DatabaseError(QStringLiteral("Expected at most one row of [%1], found %2")
                                    .arg(table.tableName())
                                    .arg(rows.size()));
        if (rows.isEmpty())
            co_return std::nullopt;
        co_return std::move(rows.front());
    }

    template <WritableTable Table>
    static QCoro::Task<qint64> insertRow(SqlExecutor ex, Table table, typename Table::Companion row,
                                         InsertMode mode)
    {
        throwIfInvalid(table.validate(row, true), row.toString());
        const QList<QPair<QString, QVariant>> columns = table.columnValues(row);
        QString verb = QStringLiteral("INSERT");
        if (mode == InsertMode::insertOrReplace)
            verb = QStringLiteral("INSERT OR REPLACE");
        else if (mode == InsertMode::insertOrIgnore)
            verb = QStringLiteral("INSERT OR IGNORE");
        QString sql = verb + QStringLiteral(" INTO ") + quoteIdentifier(table.tableName());
        QVariantList args;
        if (columns.isEmpty()) {
            sql += QStringLiteral(" DEFAULT VALUES");
        } else {
            QStringList names, marks;
            for (const auto& [name, value] : columns) {
                names << quoteIdentifier(name);
                marks << QStringLiteral("?");
                args << value;
            }
            sql += QStringLiteral(" (%1) VALUES (%2)")
                       .arg(names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
        }
        QSet<QString> updates;
        updates.insert(table.tableName());
        const auto result = co_await write(ex, sql, args, updates, true);
        co_return result.lastInsertId;
    }

    template <WritableTable Table>
    static QCoro::Task<qint64> updateRows(SqlExecutor ex, Table table, typename Table::Companion row,
                                          std::optional<Where> where)
    {
        throwIfInvalid(table.validate(row, false), row.toString());
        const QList<QPair<QString, QVariant>> columns = table.columnValues(row);
        if (columns.isEmpty())
            co_return 0;
        QStringList sets;
        QVariantList args;
        for (const auto& [name, value] : columns) {
            sets << quoteIdentifier(name) + QStringLiteral(" = ?");
            args << value;
        }
        const QString sql = QStringLiteral("UPDATE %1 SET %2")
                                .arg(quoteIdentifier(table.tableName()), sets.join(QStringLiteral(", ")))
            + Where::clause(where, args);
        QSet<QString> updates;
        updates.insert(table.tableName());
        const auto result = co_await write(ex, sql, args, updates, true);
        co_return result.rowsAffected;
    }

    template <typename T>
    static QCoro::Task<T> runTransaction(SqlExecutor outer, std::function<QCoro::Task<T>(SqlExecutor)> body);

    template <typename T> struct WatchState;
    template <typename T>
    static QCoro::Task<> runWatch(std::shared_ptr<WatchState<T>> state, quint64 session);

    std::shared_ptr<DatabaseConnection> m_connection;
    std::shared_ptr<Scope> m_scope; // none: each statement waits for the connection itself
    Logger* m_log = nullptr;
};

// ---- implementation of the templates ----

template <typename T>
QCoro::Task<T> SqlExecutor::runTransaction(SqlExecutor outer, std::function<QCoro::Task<T>(SqlExecutor)> body)
{
    DatabaseConnection::Lease lease;
    if (!outer.m_scope)
        lease = co_await outer.m_connection->acquire();
    outer.checkActive();
    DatabaseConnection& connection = *outer.m_connection;
    const bool nested = outer.inTransaction();
    auto scope = std::make_shared<Scope>();
    scope->transaction = true;
    scope->depth = nested ? outer.m_scope->depth + 1 : 0;
    const QString savepoint = QStringLiteral("zindle_savepoint_%1").arg(scope->depth);
    connection.runWrite(nested ? QStringLiteral("SAVEPOINT ") + savepoint : QStringLiteral("BEGIN"));

    SqlExecutor inner(outer.m_connection, scope, &outer.sqlLogger());
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body(inner);
            result.emplace(true);
        } else {
            result.emplace(co_await body(inner));
        }
        connection.runWrite(nested ? QStringLiteral("RELEASE ") + savepoint : QStringLiteral("COMMIT"));
    } catch (...) {
        failure = std::current_exception();
    }
    scope->active = false;
    if (failure) {
        try {
            if (nested) {
                connection.runWrite(QStringLiteral("ROLLBACK TO ") + savepoint);
                connection.runWrite(QStringLiteral("RELEASE ") + savepoint);
            } else {
                connection.runWrite(QStringLiteral("ROLLBACK"));
            }
        } catch (const std::exception& e) {
            outer.sqlLogger().warning(QStringLiteral("rolling back failed"), QString::fromUtf8(e.what()));
        }
        lease.release();
        std::rethrow_exception(failure);
    }
    lease.release();
    if (outer.m_scope)
        outer.m_scope->changed += scope->changed;
    else
        connection.notifyUpdates(scope->changed);
    if constexpr (!std::is_void_v<T>)
        co_return std::move(*result);
}

template <typename T> struct SqlExecutor::WatchState : std::enable_shared_from_this<WatchState<T>>
{
    SqlExecutor root;
    QSet<QString> tables;
    std::function<QCoro::Task<T>(SqlExecutor)> query;
    typename Broadcast<T>::WeakRef weak;
    std::optional<Broadcast<T>> live; // held only while someone listens
    Subscription updates;
    quint64 session = 0;
    bool scheduled = false;
    bool running = false;
    bool again = false;

    WatchState(SqlExecutor r, QSet<QString> t, std::function<QCoro::Task<T>(SqlExecutor)> q)
        : root(std::move(r))
        , tables(std::move(t))
        , query(std::move(q))
    { }

    void start()
    {
        live = weak.lock();
        std::weak_ptr<WatchState> self = this->weak_from_this();
        updates = root.connection()->tableUpdates().listen([self](const QSet<QString>& changed) {
            if (auto s = self.lock(); s && s->tables.intersects(changed))
                s->schedule();
        });
        schedule();
    }
    void stop()
    {
        updates.cancel();
        ++session;
        scheduled = false;
        again = false;
        if (live)
            live->resetLatest();
        live.reset();
    }
    void schedule()
    {
        if (scheduled)
            return;
        scheduled = true;
        std::weak_ptr<WatchState> self = this->weak_from_this();
        const quint64 current = session;
        QTimer::singleShot(0, [self, current] {
            auto s = self.lock();
            if (!s || s->session != current)
                return;
            s->scheduled = false;
            if (!s->live)
                return;
            if (s->running) {
                s->again = true;
                return;
            }
            s->running = true;
            detached(runWatch<T>(s, current));
        });
    }
};

template <typename T>
QCoro::Task<> SqlExecutor::runWatch(std::shared_ptr<WatchState<T>> state, quint64 session)
{
    std::optional<T> value;
    std::optional<ErrorInfo> error;
    try {
        value.emplace(co_await state->query(state->root));
    } catch (...) {
        error = ErrorInfo::current();
    }
    state->running = false;
    const bool rerun = std::exchange(state->again, false);
    if (session == state->session && state->live) {
        // A copy keeps the stream alive while delivering, even if the last listener leaves in its callback.
        Broadcast<T> out = *state->live;
        if (value)
            out.add(std::move(*value));
        else
            out.addError(std::move(*error));
    }
    if (rerun && state->live)
        state->schedule();
}

template <typename T>
Broadcast<T> SqlExecutor::watchQuery(QSet<QString> tables,
                                     std::function<QCoro::Task<T>(SqlExecutor)> query) const
{
    Broadcast<T> out(Replay::Latest);
    auto state = std::make_shared<WatchState<T>>(SqlExecutor(m_connection, &sqlLogger()), std::move(tables),
                                                 std::move(query));
    state->weak = out.weakRef();
    out.setOnListen([state] { state->start(); });
    out.setOnCancel([state] { state->stop(); });
    return out;
}

} // namespace zindle
