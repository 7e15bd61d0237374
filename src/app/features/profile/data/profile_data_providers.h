#pragma once

#include "core/providers/provider_container.h"
#include "features/profile/data/profile_data_source.h"
#include "features/profile/data/profile_path_resolver.h"
#include "features/profile/data/profile_repository.h"

#include <memory>

namespace zindle {

// The profile rows of the app database; kept for the process.
extern const Provider<std::shared_ptr<ProfileDataSource>> profileDataSourceProvider;
// Needs the app folders.
extern const Provider<ProfilePathResolver> profilePathResolverProvider;
// The repository once its folder exists; an init failure is the provider's error.
extern const FutureProvider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider;

} // namespace zindle
