#pragma once

#include "core/providers/provider_container.h"
#include "features/log/data/log_path_resolver.h"
#include "features/log/data/log_repository.h"

#include <memory>

namespace zindle {

// Over the working folder of the app's directories.
extern const Provider<LogPathResolver> logPathResolverProvider;
// The log repository, once its init has prepared the files; fails with the LogFailure otherwise.
extern const FutureProvider<std::shared_ptr<LogRepository>> logRepositoryProvider;

} // namespace zindle
