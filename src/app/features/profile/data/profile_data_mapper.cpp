/*
 * Translates profiles between the model and the database in both directions. Saving goes through
 * toEntry, which fills a companion according to the entity's kind, and loading goes through
 * toEntity, which picks the kind from the row's type. subInfoPatch prepares a partial update for a
 * remote profile and shares putFigures with toEntry, so both write the subscription figures alike.
 */
#include "features/profile/data/profile_data_mapper.h"

#include <stdexcept>

namespace zindle {

namespace {

void putFigures(ProfileEntriesCompanion& out, const std::optional<SubscriptionInfo>& info)
{
    if (info) {
        out.upload = std::optional<qint64>(info->upload);
        out.download = std::optional<qint64>(info->download);
        out.total = std::optional<qint64>(info->total);
        out.expire = std::optional<QDateTime>(info->expire);
        out.webPageUrl = info->webPageUrl;
        out.supportUrl = info->supportUrl;
    } else {
        // Empty optionals are assigned instead of leaving the slots untouched: a slot that is
        // present but null clears its column, so old figures do not linger once the entity has
        // none.
        out.upload = std::optional<qint64>();
        out.download = std::optional<qint64>();
        out.total = std::optional<qint64>();
        out.expire = std::optional<QDateTime>();
        out.webPageUrl = std::optional<QString>();
        out.supportUrl = std::optional<QString>();
    }
}

} // namespace

ProfileEntriesCompanion ProfileEntityMapper::toEntry(const ProfileEntity& entity)
{
    if (const auto* remote = entity.remote()) {
        ProfileEntriesCompanion rest;
        rest.url = std::optional<QString>(remote->url);
        rest.updateInterval = remote->options
            ? std::optional<Duration>(Duration(remote->options->updateInterval))
            : std::optional<Duration>();
        putFigures(rest, remote->subInfo);
        rest.testUrl = remote->testUrl;
        return ProfileEntriesCompanion::insert(remote->id, ProfileType::remote, remote->active, remote->name,
                                               remote->lastUpdate, rest);
    }
    // Dereferenced without a check because an entity that is not remote is a local one.
    const auto& local = *entity.local();
    return ProfileEntriesCompanion::insert(local.id, ProfileType::local, local.active, local.name,
                                           local.lastUpdate);
}

ProfileEntity ProfileEntryMapper::toEntity(const ProfileEntry& entry)
{
    if (entry.type == ProfileType::local)
        return LocalProfileEntity{entry.id, entry.active, entry.name, entry.lastUpdate, entry.testUrl};

    if (!entry.url)
        throw std::runtime_error("remote profile [" + entry.id.toStdString() + "] has no url");
    std::optional<ProfileOptions> options;
    // duration_cast drops any fraction of a second.
    if (entry.updateInterval)
        options = ProfileOptions{std::chrono::duration_cast<std::chrono::seconds>(*entry.updateInterval)};
    std::optional<SubscriptionInfo> info;
    // The figures count only as a full set of four: with upload, download and total stored but
    // expire null, info stays empty and the two links are left out with it.
    if (entry.upload && entry.download && entry.total && entry.expire)
        info = SubscriptionInfo{*entry.upload, *entry.download,  *entry.total,
                                *entry.expire, entry.webPageUrl, entry.supportUrl};
    return RemoteProfileEntity{entry.id,         entry.active,  entry.name, *entry.url,
                               entry.lastUpdate, entry.testUrl, options,    info};
}

ProfileEntriesCompanion RemoteProfileEntityMapper::subInfoPatch(const RemoteProfileEntity& entity)
{
    // id, name, active and last_update stay absent here, so an edit with this patch leaves them as
    // stored.
    ProfileEntriesCompanion out;
    putFigures(out, entity.subInfo);
    out.testUrl = entity.testUrl;
    return out;
}

} // namespace zindle
