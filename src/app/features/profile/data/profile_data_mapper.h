#pragma once

#include "features/profile/data/profile_entries_table.h"
#include "features/profile/model/profile_entity.h"

namespace zindle {

// Profile entity to the value set that stores it.
class ProfileEntityMapper
{
public:
    // Remote: every column present. Local: only id, type, active, name and last_update present.
    [[nodiscard]] static ProfileEntriesCompanion toEntry(const ProfileEntity& entity);
};

// Stored row to profile entity.
class ProfileEntryMapper
{
public:
    // Throws std::runtime_error for a remote row without a URL.
    [[nodiscard]] static ProfileEntity toEntity(const ProfileEntry& entry);
};

class RemoteProfileEntityMapper
{
public:
    // Exactly the figures, the two links and test_url present (null where the entity has none).
    [[nodiscard]] static ProfileEntriesCompanion subInfoPatch(const RemoteProfileEntity& entity);
};

} // namespace zindle
