#pragma once

#include "core/database/converters/duration_converter.h"
#include "core/database/sql/table_shape.h"
#include "core/database/sql/value.h"
#include "features/profile/model/profile_type.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlRecord>
#include <QString>
#include <QVariant>
#include <nlohmann/json.hpp>
#include <optional>

namespace zindle {

struct ProfileEntriesCompanion;

// One row of profile_entries.
struct ProfileEntry
{
    QString id;
    ProfileType type = ProfileType::remote;
    bool active = false;
    QString name;
    std::optional<QString> url;
    QDateTime lastUpdate;
    std::optional<Duration> updateInterval;
    std::optional<qint64> upload;
    std::optional<qint64> download;
    std::optional<qint64> total;
    std::optional<QDateTime> expire;
    std::optional<QString> webPageUrl;
    std::optional<QString> supportUrl;
    std::optional<QString> testUrl;

    bool operator==(const ProfileEntry&) const = default;
    [[nodiscard]] QString toString() const;
    // Every column present, as the row stands.
    [[nodiscard]] ProfileEntriesCompanion toCompanion() const;
};
size_t qHash(const ProfileEntry& row, size_t seed = 0);
nlohmann::ordered_json toJson(const ProfileEntry& row);
ProfileEntry profileEntryFromJson(const nlohmann::ordered_json& json);

// A partial row of profile_entries for inserts and updates: only present slots are written.
struct ProfileEntriesCompanion
{
    Value<QString> id;
    Value<ProfileType> type;
    Value<bool> active;
    Value<QString> name;
    Value<std::optional<QString>> url;
    Value<QDateTime> lastUpdate;
    Value<std::optional<Duration>> updateInterval;
    Value<std::optional<qint64>> upload;
    Value<std::optional<qint64>> download;
    Value<std::optional<qint64>> total;
    Value<std::optional<QDateTime>> expire;
    Value<std::optional<QString>> webPageUrl;
    Value<std::optional<QString>> supportUrl;
    Value<std::optional<QString>> testUrl;
    Value<qint64> rowid;

    // The required columns as values; the optional ones come from rest (absent unless set there).
    static ProfileEntriesCompanion insert(QString id, ProfileType type, bool active, QString name,
                                          QDateTime lastUpdate, ProfileEntriesCompanion rest = {});
    // A copy with every slot that is present in changes replaced.
    [[nodiscard]] ProfileEntriesCompanion copyWith(const ProfileEntriesCompanion& changes) const;

    bool operator==(const ProfileEntriesCompanion&) const = default;
    [[nodiscard]] QString toString() const;
};

// The descriptor of profile_entries for the query layer; its shape is the app database's (core/database).
class ProfileEntriesTable
{
public:
    using Row = ProfileEntry;
    using Companion = ProfileEntriesCompanion;

    explicit ProfileEntriesTable(QString alias = {})
        : m_alias(std::move(alias))
    { }

    [[nodiscard]] static QString tableName() { return QStringLiteral("profile_entries"); }
    [[nodiscard]] QString aliasedName() const { return m_alias.isEmpty() ? tableName() : m_alias; }
    [[nodiscard]] static const TableShape& shape();
    [[nodiscard]] static QStringList primaryKey() { return {QStringLiteral("id")}; }

    [[nodiscard]] ProfileEntry map(const QSqlRecord& record, const QString& prefix) const;
    [[nodiscard]] QString rowKeyText(const QSqlRecord& record) const;
    [[nodiscard]] QStringList validate(const ProfileEntriesCompanion& row, bool inserting) const;
    [[nodiscard]] QList<QPair<QString, QVariant>> columnValues(const ProfileEntriesCompanion& row) const;

    bool operator==(const ProfileEntriesTable&) const = default;

private:
    QString m_alias;
};

} // namespace zindle
