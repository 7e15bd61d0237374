#pragma once

#include "core/logger/layer_loggers.h"
#include "core/preferences/preferences_store.h"

#include <QCoroTask>
#include <memory>
#include <vector>

namespace zindle {

// One step of the preferences schema: brings the store from one version to the next.
class PreferencesMigrationStep : public InfraLogger
{
public:
    explicit PreferencesMigrationStep(std::shared_ptr<PreferencesStore> sharedPreferences)
        : sharedPreferences(std::move(sharedPreferences))
    { }
    virtual QCoro::Task<> migrate() = 0;

protected:
    // A write that could not be persisted fails the step.
    static void require(bool written);

    std::shared_ptr<PreferencesStore> sharedPreferences;
};

// Version 1: renames old option keys, rewrites old option values, drops obsolete keys.
class PreferencesVersion1Migration final : public PreferencesMigrationStep
{
public:
    using PreferencesMigrationStep::PreferencesMigrationStep;
    QCoro::Task<> migrate() override;

    static QString _ipv6Mapper(const QString& persisted);
    static QString _domainStrategyMapper(const QString& persisted);
};

// Version 2: nothing to change.
class PreferencesVersion2Migration final : public PreferencesMigrationStep
{
public:
    using PreferencesMigrationStep::PreferencesMigrationStep;
    QCoro::Task<> migrate() override;
};

// Brings a store written by an older app up to the current version ("preferences_version"), one step per
// version. Throws whatever a step or the store throws; the version then stays at the last completed step.
class PreferencesMigration : public InfraLogger
{
public:
    static constexpr qint64 currentVersion = 2;
    static inline const QString versionKey = QStringLiteral("preferences_version");

    explicit PreferencesMigration(std::shared_ptr<PreferencesStore> sharedPreferences);
    QCoro::Task<> migrate();

private:
    std::shared_ptr<PreferencesStore> m_sharedPreferences;
};

} // namespace zindle
