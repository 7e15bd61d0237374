#pragma once

#include <QString>
#include <stdexcept>

namespace zindle {

class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
};

// SQLite refused a statement. The text names the statement but never its bound values.
class SqliteError : public DatabaseError
{
public:
    SqliteError(const QString& driverText, const QString& nativeCode, const QString& statement)
        : DatabaseError(
            QStringLiteral("SqliteException(%1): %2, while running: %3")
                .arg(nativeCode.isEmpty() ? QStringLiteral("?") : nativeCode, driverText, statement))
        , m_nativeCode(nativeCode.toInt())
    { }
    // SQLite's result code; 0 when the driver gave none.
    [[nodiscard]] int nativeCode() const { return m_nativeCode; }

private:
    int m_nativeCode;
};

// The file could not be opened or brought to this build's schema.
class DatabaseOpenError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// A partial row failed its checks; nothing was written.
class InvalidDataError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

// A stored row holds something its record cannot carry (an unknown enumeration name, a date that does not
// parse, NULL in a required column).
class RowReadError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

} // namespace zindle
