/*
 * Defines how a profile row is represented outside the database driver: as a ProfileEntry with all
 * its columns, or as a companion whose slots may each be absent. Reading goes from a query record
 * through map to an entry; writing goes from a companion through validate and columnValues to
 * named column values. Entries also convert to and from JSON, and both types have a text form. A
 * column added to the table has to be carried through every one of these field lists, which must
 * agree on names and order where noted.
 */
#include "features/profile/data/profile_entries_table.h"

#include "core/database/app_schema.h"
#include "core/database/converters/date_time_converter.h"
#include "core/database/sql/column_io.h"
#include "core/database/sql/record_hash.h"
#include "core/database/sql/record_json.h"
#include "core/database/sql/record_text.h"
#include "core/database/sql/sql_errors.h"

#include <QHashFunctions>

namespace zindle {

namespace {

const QString kRequired = QStringLiteral("This value was required, but isn't present");
const QString kTooShort = QStringLiteral("Must at least be 1 characters long.");

QString profileTypeText(ProfileType t)
{
    // The prefixed form, such as "ProfileType.remote", is for toString only; the database and the
    // JSON hold the bare name.
    return QStringLiteral("ProfileType.") + profileTypeName(t);
}

QString stringText(const QString& s)
{
    // Lets plain strings go through valueText, which takes a function that turns a slot's content
    // into text.
    return s;
}

ProfileType readProfileType(const ColumnReader& r)
{
    const QString name = r.text(QStringLiteral("type"));
    // An unknown name raises an error instead of falling back to a default kind, since toEntity
    // decides by this value whether a URL is required.
    if (const auto t = profileTypeFromName(name))
        return *t;
    throw RowReadError(QStringLiteral("column [type] holds no ProfileType: [%1]").arg(name));
}

} // namespace

// ---- ProfileEntry ----

QString ProfileEntry::toString() const
{
    return recordText(QStringLiteral("ProfileEntry"),
                      {{QStringLiteral("id"), id},
                       {QStringLiteral("type"), profileTypeText(type)},
                       {QStringLiteral("active"), fieldText(active)},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("url"), fieldText(url)},
                       {QStringLiteral("lastUpdate"), fieldText(lastUpdate)},
                       {QStringLiteral("updateInterval"), fieldText(updateInterval)},
                       {QStringLiteral("upload"), fieldText(upload)},
                       {QStringLiteral("download"), fieldText(download)},
                       {QStringLiteral("total"), fieldText(total)},
                       {QStringLiteral("expire"), fieldText(expire)},
                       {QStringLiteral("webPageUrl"), fieldText(webPageUrl)},
                       {QStringLiteral("supportUrl"), fieldText(supportUrl)},
                       {QStringLiteral("testUrl"), fieldText(testUrl)}});
}

ProfileEntriesCompanion ProfileEntry::toCompanion() const
{
    // Initialised by position, so the order here must follow the declaration order of the
    // companion's fields; two neighbours of the same type, such as upload and download, would swap
    // without a compile error. The last, empty initialiser is rowid, which an entry does not hold.
    return {id,    type,   active,     name,       url,     lastUpdate, updateInterval, upload, download,
            total, expire, webPageUrl, supportUrl, testUrl, {}};
}

size_t qHash(const ProfileEntry& r, size_t seed)
{
    // Each field's hash is folded into the running value, so entries with equal fields and the
    // same seed get the same result. A field added here must also take part in equality, or equal
    // entries could hash differently.
    size_t h = seed;
    h = combineHash(h, fieldHash(r.id, seed));
    // The enum is hashed as an int, and the :: is needed because the qHash being defined in this
    // namespace hides the global overloads.
    h = combineHash(h, ::qHash(int(r.type), seed));
    h = combineHash(h, fieldHash(r.active, seed));
    h = combineHash(h, fieldHash(r.name, seed));
    h = combineHash(h, fieldHash(r.url, seed));
    h = combineHash(h, fieldHash(r.lastUpdate, seed));
    h = combineHash(h, fieldHash(r.updateInterval, seed));
    h = combineHash(h, fieldHash(r.upload, seed));
    h = combineHash(h, fieldHash(r.download, seed));
    h = combineHash(h, fieldHash(r.total, seed));
    h = combineHash(h, fieldHash(r.expire, seed));
    h = combineHash(h, fieldHash(r.webPageUrl, seed));
    h = combineHash(h, fieldHash(r.supportUrl, seed));
    h = combineHash(h, fieldHash(r.testUrl, seed));
    return h;
}

nlohmann::ordered_json toJson(const ProfileEntry& r)
{
    // ordered_json keeps keys in the order they are assigned, so the order of these lines is the
    // order of the output. The keys follow the C++ field names, not the column names: lastUpdate
    // here, last_update in the table.
    nlohmann::ordered_json j;
    j["id"] = r.id.toStdString();
    j["type"] = profileTypeName(r.type).toStdString();
    j["active"] = r.active;
    j["name"] = r.name.toStdString();
    j["url"] = jsonText(r.url);
    j["lastUpdate"] = jsonDate(r.lastUpdate);
    // Written as the same number the database stores, which profileEntryFromJson turns back with
    // fromSql. Both branches are wrapped in ordered_json because the conditional needs one common
    // type.
    j["updateInterval"] = r.updateInterval
        ? nlohmann::ordered_json(DurationTypeConverter::toSql(*r.updateInterval))
        : nlohmann::ordered_json(nullptr);
    j["upload"] = jsonNumber(r.upload);
    j["download"] = jsonNumber(r.download);
    j["total"] = jsonNumber(r.total);
    j["expire"] = jsonDate(r.expire);
    j["webPageUrl"] = jsonText(r.webPageUrl);
    j["supportUrl"] = jsonText(r.supportUrl);
    j["testUrl"] = jsonText(r.testUrl);
    return j;
}

ProfileEntry profileEntryFromJson(const nlohmann::ordered_json& j)
{
    // Reads the keys that toJson writes, so a key renamed in one must be renamed in the other. Any
    // failure leaves by exception, and no partly filled entry is returned.
    ProfileEntry r;
    r.id = textOf(j, "id");
    const auto type = profileTypeFromName(textOf(j, "type"));
    if (!type)
        throw std::invalid_argument("unknown profile type");
    r.type = *type;
    // at() throws when the key is missing, and get<bool> throws when the value is not a boolean,
    // so 0 or 1 is not accepted in its place.
    r.active = j.at("active").get<bool>();
    r.name = textOf(j, "name");
    r.url = optTextOf(j, "url");
    r.lastUpdate = DateTimeConverter::fromSql(textOf(j, "lastUpdate"));
    // The test asks whether a number is there, not whether it is nonzero, so an interval of 0 is
    // kept.
    if (const auto s = optIntOf(j, "updateInterval"))
        r.updateInterval = DurationTypeConverter::fromSql(*s);
    r.upload = optIntOf(j, "upload");
    r.download = optIntOf(j, "download");
    r.total = optIntOf(j, "total");
    r.expire = optDateOf(j, "expire");
    r.webPageUrl = optTextOf(j, "webPageUrl");
    r.supportUrl = optTextOf(j, "supportUrl");
    r.testUrl = optTextOf(j, "testUrl");
    return r;
}

// ---- ProfileEntriesCompanion ----

ProfileEntriesCompanion ProfileEntriesCompanion::insert(QString id, ProfileType type, bool active,
                                                        QString name, QDateTime lastUpdate,
                                                        ProfileEntriesCompanion rest)
{
    // The five arguments are written over rest, so they win over anything rest already holds in
    // those slots. The other slots keep what the caller put there, absent ones included.
    rest.id = std::move(id);
    rest.type = type;
    rest.active = active;
    rest.name = std::move(name);
    rest.lastUpdate = std::move(lastUpdate);
    return rest;
}

ProfileEntriesCompanion ProfileEntriesCompanion::copyWith(const ProfileEntriesCompanion& c) const
{
    ProfileEntriesCompanion r = *this;
    // Generic because the slots have different types. Presence decides, not content: with a stored
    // url of "a", an absent change keeps "a", while a change that is present but null replaces it
    // with null.
    auto take = [](auto& slot, const auto& change) {
        if (change.present())
            slot = change;
    };
    take(r.id, c.id);
    take(r.type, c.type);
    take(r.active, c.active);
    take(r.name, c.name);
    take(r.url, c.url);
    take(r.lastUpdate, c.lastUpdate);
    take(r.updateInterval, c.updateInterval);
    take(r.upload, c.upload);
    take(r.download, c.download);
    take(r.total, c.total);
    take(r.expire, c.expire);
    take(r.webPageUrl, c.webPageUrl);
    take(r.supportUrl, c.supportUrl);
    take(r.testUrl, c.testUrl);
    take(r.rowid, c.rowid);
    return r;
}

QString ProfileEntriesCompanion::toString() const
{
    // Covers the slots whose content fieldText can print; the type slot needs profileTypeText to
    // get its prefixed name.
    auto plain = [](const auto& v) { return fieldText(v); };
    return recordText(QStringLiteral("ProfileEntriesCompanion"),
                      {{QStringLiteral("id"), valueText(id, stringText)},
                       {QStringLiteral("type"), valueText(type, profileTypeText)},
                       {QStringLiteral("active"), valueText(active, plain)},
                       {QStringLiteral("name"), valueText(name, stringText)},
                       {QStringLiteral("url"), valueText(url, plain)},
                       {QStringLiteral("lastUpdate"), valueText(lastUpdate, plain)},
                       {QStringLiteral("updateInterval"), valueText(updateInterval, plain)},
                       {QStringLiteral("upload"), valueText(upload, plain)},
                       {QStringLiteral("download"), valueText(download, plain)},
                       {QStringLiteral("total"), valueText(total, plain)},
                       {QStringLiteral("expire"), valueText(expire, plain)},
                       {QStringLiteral("webPageUrl"), valueText(webPageUrl, plain)},
                       {QStringLiteral("supportUrl"), valueText(supportUrl, plain)},
                       {QStringLiteral("testUrl"), valueText(testUrl, plain)},
                       {QStringLiteral("rowid"), valueText(rowid, plain)}});
}

// ---- ProfileEntriesTable ----

const TableShape& ProfileEntriesTable::shape()
{
    return profileEntriesShape();
}

ProfileEntry ProfileEntriesTable::map(const QSqlRecord& record, const QString& prefix) const
{
    // The required columns use the plain readers and the nullable ones the opt readers, which
    // matches the optional fields of ProfileEntry. The column names must stay the same as those in
    // columnValues, or a written value would not be read back.
    const ColumnReader r(record, prefix);
    return {
        .id = r.text(QStringLiteral("id")),
        .type = readProfileType(r),
        .active = r.boolean(QStringLiteral("active")),
        .name = r.text(QStringLiteral("name")),
        .url = r.optText(QStringLiteral("url")),
        .lastUpdate = r.dateTime(QStringLiteral("last_update")),
        .updateInterval = r.optDuration(QStringLiteral("update_interval")),
        .upload = r.optInteger(QStringLiteral("upload")),
        .download = r.optInteger(QStringLiteral("download")),
        .total = r.optInteger(QStringLiteral("total")),
        .expire = r.optDateTime(QStringLiteral("expire")),
        .webPageUrl = r.optText(QStringLiteral("web_page_url")),
        .supportUrl = r.optText(QStringLiteral("support_url")),
        .testUrl = r.optText(QStringLiteral("test_url")),
    };
}

QString ProfileEntriesTable::rowKeyText(const QSqlRecord& record) const
{
    // Looks up "id" without the prefix that map accepts, so the record has to carry the column
    // under its bare name. With no such column Qt returns an invalid value and the key becomes an
    // empty string.
    return record.value(QStringLiteral("id")).toString();
}

QStringList ProfileEntriesTable::validate(const ProfileEntriesCompanion& row, bool inserting) const
{
    // Failures are collected, not thrown at the first one: inserting an empty companion reports
    // four, for id, active, name and lastUpdate. In an update an absent slot is no failure,
    // because it means the column is not being changed.
    QStringList failures;
    if (inserting && !row.id.present())
        failures << QStringLiteral("id: ") + kRequired;
    if (inserting && !row.active.present())
        failures << QStringLiteral("active: ") + kRequired;
    if (row.name.present()) {
        // Checked for updates too, so a rename cannot blank a name. Only the length counts: a
        // single space passes.
        if (row.name.value().isEmpty())
            failures << QStringLiteral("name: ") + kTooShort;
    } else if (inserting) {
        failures << QStringLiteral("name: ") + kRequired;
    }
    if (inserting && !row.lastUpdate.present())
        failures << QStringLiteral("lastUpdate: ") + kRequired;
    return failures;
}

QList<QPair<QString, QVariant>> ProfileEntriesTable::columnValues(const ProfileEntriesCompanion& row) const
{
    QList<QPair<QString, QVariant>> out;
    addSlot(out, QStringLiteral("rowid"), row.rowid);
    addSlot(out, QStringLiteral("id"), row.id);
    // The enum has no column type of its own, so it is stored as its bare name, the form
    // readProfileType looks up when the row is read.
    addSlot(out, QStringLiteral("type"), row.type,
            [](ProfileType t) { return QVariant(profileTypeName(t)); });
    addSlot(out, QStringLiteral("active"), row.active);
    addSlot(out, QStringLiteral("name"), row.name);
    addSlot(out, QStringLiteral("url"), row.url);
    addSlot(out, QStringLiteral("last_update"), row.lastUpdate);
    addSlot(out, QStringLiteral("update_interval"), row.updateInterval);
    addSlot(out, QStringLiteral("upload"), row.upload);
    addSlot(out, QStringLiteral("download"), row.download);
    addSlot(out, QStringLiteral("total"), row.total);
    addSlot(out, QStringLiteral("expire"), row.expire);
    addSlot(out, QStringLiteral("web_page_url"), row.webPageUrl);
    addSlot(out, QStringLiteral("support_url"), row.supportUrl);
    addSlot(out, QStringLiteral("test_url"), row.testUrl);
    return out;
}

} // namespace zindle
