#pragma once

#include "core/async/broadcast.h"
#include "core/database/app_database.h"
#include "core/logger/layer_loggers.h"
#include "features/profile/data/profile_entries_table.h"
#include "features/profile/model/profile_sort_enum.h"

#include <QCoroTask>
#include <map>
#include <memory>
#include <optional>

namespace zindle {

// The profile rows of the app database. Every operation raises the database's error.
class ProfileDataSource
{
public:
    virtual ~ProfileDataSource() = default;

    virtual QCoro::Task<std::optional<ProfileEntry>> getById(QString id) = 0;
    // The row whose URL equals url, both trimmed.
    virtual QCoro::Task<std::optional<ProfileEntry>> getByUrl(QString url) = 0;
    // The first row with exactly that name.
    virtual QCoro::Task<std::optional<ProfileEntry>> getByName(QString name) = 0;
    // The active row or none; again after every committed change.
    virtual Broadcast<std::optional<ProfileEntry>> watchActiveProfile() = 0;
    // Active first, usable (allowance left and not expired) next, then by sort in mode's direction.
    virtual Broadcast<QList<ProfileEntry>> watchAll(ProfilesSort sort, SortMode mode) = 0;
    // Both make the row the only active one when entry sets active to true. Date-times are stored to the
    // whole second; edit changes last_update only when entry carries one.
    virtual QCoro::Task<> insert(ProfileEntriesCompanion entry) = 0;
    virtual QCoro::Task<> edit(QString id, ProfileEntriesCompanion entry) = 0;
    virtual QCoro::Task<> deleteById(QString id) = 0;
};

inline const std::map<SortMode, bool> orderMap{{SortMode::ascending, false}, {SortMode::descending, true}};

class ProfileDao
    : public ProfileDataSource
    , public InfraLogger
{
public:
    explicit ProfileDao(std::shared_ptr<AppDatabase> db)
        : m_db(std::move(db))
    { }

    QCoro::Task<std::optional<ProfileEntry>> getById(QString id) override;
    QCoro::Task<std::optional<ProfileEntry>> getByUrl(QString url) override;
    QCoro::Task<std::optional<ProfileEntry>> getByName(QString name) override;
    Broadcast<std::optional<ProfileEntry>> watchActiveProfile() override;
    Broadcast<QList<ProfileEntry>> watchAll(ProfilesSort sort, SortMode mode) override;
    QCoro::Task<> insert(ProfileEntriesCompanion entry) override;
    QCoro::Task<> edit(QString id, ProfileEntriesCompanion entry) override;
    QCoro::Task<> deleteById(QString id) override;

private:
    std::shared_ptr<AppDatabase> m_db;
};

} // namespace zindle
