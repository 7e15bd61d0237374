#pragma once

#include "core/async/broadcast.h"
#include "core/async/serial_queue.h"

#include <QCoroTask>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <exception>
#include <functional>
#include <memory>

namespace zindle {

// Gives the folder that holds the database files (awaited at the first statement).
using DirectoryResolver = std::function<QCoro::Task<QString>()>;

// One SQLite file, opened at its first statement: the folder is asked for, created when missing, and the file
// opened (created when missing) in the calling thread. Statements take turns: each one, and each transaction
// as a whole, holds the connection until it ends. A failure while opening is kept and raised again for every
// later statement.
class DatabaseConnection : public std::enable_shared_from_this<DatabaseConnection>
{
public:
    DatabaseConnection(QString fileName, DirectoryResolver resolveDirectory);
    ~DatabaseConnection();
    DatabaseConnection(const DatabaseConnection&) = delete;
    DatabaseConnection& operator=(const DatabaseConnection&) = delete;

    // Runs once, right after the file opened and before the first statement, with the connection held
    // (the database's schema check and migration).
    void setOpener(std::function<QCoro::Task<>()> opener) { m_opener = std::move(opener); }

    [[nodiscard]] const QString& fileName() const { return m_fileName; }
    // The file's path, once it was asked for.
    [[nodiscard]] const QString& filePath() const { return m_path; }
    [[nodiscard]] bool isOpen() const { return m_opened; }

    // The names of the tables changed by each committed write (never by rolled-back work).
    [[nodiscard]] const Broadcast<QSet<QString>>& tableUpdates() const { return m_tableUpdates; }

    // The connection held by one statement or transaction; releasing it lets the next one run.
    class Lease
    {
    public:
        Lease() = default;
        Lease(std::shared_ptr<DatabaseConnection> connection, SerialQueue::Hold turn)
            : m_connection(std::move(connection))
            , m_turn(std::move(turn))
        { }
        Lease(Lease&& o) noexcept = default;
        Lease& operator=(Lease&& o) noexcept
        {
            release();
            m_connection = std::move(o.m_connection);
            m_turn = std::move(o.m_turn);
            return *this;
        }
        ~Lease() { release(); }
        void release()
        {
            m_turn.release();
            m_connection.reset();
        }

    private:
        std::shared_ptr<DatabaseConnection> m_connection;
        SerialQueue::Hold m_turn;
    };

    // Waits for the connection, opening the file on first use. Throws the opening failure.
    QCoro::Task<Lease> acquire();

    // With the connection held: runs one statement with its values bound. Throw SqliteError.
    QList<QSqlRecord> runSelect(const QString& sql, const QVariantList& args);
    struct WriteResult
    {
        qint64 rowsAffected = 0;
        qint64 lastInsertId = 0;
    };
    WriteResult runWrite(const QString& sql, const QVariantList& args = {});

    void notifyUpdates(const QSet<QString>& tables) const;

private:
    QCoro::Task<> open();

    QString m_fileName;
    DirectoryResolver m_resolveDirectory;
    std::function<QCoro::Task<>()> m_opener;
    QString m_connectionName;
    QString m_path;
    QSqlDatabase m_db;
    SerialQueue m_turns;
    bool m_opened = false;
    std::exception_ptr m_failure;
    Broadcast<QSet<QString>> m_tableUpdates;
};

// The folder of the app's database files.
QCoro::Task<QString> databaseDirectory();

// A lazily opening connection to fileName in the database folder.
std::shared_ptr<DatabaseConnection> openConnection(QString fileName = QStringLiteral("db.sqlite"),
                                                   DirectoryResolver resolveDirectory = databaseDirectory);

} // namespace zindle
