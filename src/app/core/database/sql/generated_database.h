#pragma once

#include "core/async/lifetime.h"
#include "core/database/sql/migrator.h"
#include "core/database/sql/sql_executor.h"
#include "core/logger/layer_loggers.h"

#include <memory>
#include <optional>

namespace zindle {

// A database of the typed SQL layer over one connection. At the first statement the file is brought to
// schemaVersion(): a new file (user_version 0) is created by the strategy's onCreate, an older one upgraded
// by its onUpgrade, and a file of a newer version than this build knows is refused and left untouched.
class GeneratedDatabase
    : public SqlExecutor
    , public InfraLogger
{
public:
    explicit GeneratedDatabase(std::shared_ptr<DatabaseConnection> connection);
    ~GeneratedDatabase() override;
    GeneratedDatabase(const GeneratedDatabase&) = delete;
    GeneratedDatabase& operator=(const GeneratedDatabase&) = delete;

    [[nodiscard]] virtual int schemaVersion() const = 0;
    // Every table of the current schema, in creation order.
    [[nodiscard]] virtual QList<TableShape> allTables() const = 0;
    // Built once per database object. The default creates every table on a new file and refuses any other
    // version than the current one.
    [[nodiscard]] virtual MigrationStrategy migration();

protected:
    Logger& sqlLogger() const override { return logger(); }
    // Migration steps that touch the database after a co_await check this first.
    [[nodiscard]] LifetimeToken lifetime() const { return m_lifetime.token(); }
    // Creates every table of allTables().
    QCoro::Task<> createAll(Migrator m) const;

private:
    QCoro::Task<> openAndMigrate();
    static QCoro::Task<> createAndStamp(std::function<QCoro::Task<>(Migrator)> onCreate, SqlExecutor tx,
                                        int version);

    std::optional<MigrationStrategy> m_strategy;
    Lifetime m_lifetime; // last: ends before the members it guards
};

} // namespace zindle
