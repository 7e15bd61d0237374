/*
 * Wires the log objects together: the working folder gives the path resolver, which joins the
 * singbox service in the repository.
 */
#include "features/log/data/log_data_providers.h"

#include "core/directories/app_directories.h"
#include "singbox/service/singbox_service_provider.h"

namespace zindle {

const Provider<LogPathResolver> logPathResolverProvider{
    "logPathResolverProvider",
    [](Ref& ref) { return LogPathResolver(ref.watch(appDirectoriesProvider).workingDir); }};

namespace {

QCoro::Task<std::shared_ptr<LogRepository>> buildLogRepository(Ref ref)
{
    std::shared_ptr<LogRepository> repository = std::make_shared<LogRepositoryImpl>(
        ref.watch(singboxServiceProvider), ref.watch(logPathResolverProvider));
    // The repository is handed out only after init succeeded. A failed init is thrown, as the
    // task's value has no room for a LogFailure.
    auto result = co_await repository->init();
    if (!result)
        throw result.error();
    co_return repository;
}

} // namespace

const FutureProvider<std::shared_ptr<LogRepository>> logRepositoryProvider{"logRepositoryProvider",
                                                                           &buildLogRepository};

} // namespace zindle
