/*
 * Builds the profile data layer from the app's database, folders, HTTP client and singbox service.
 * The repository provider obtains the data source and the path resolver through ref.watch, then
 * awaits init before it hands anything out, so whoever awaits the provider gets an initialised
 * repository or an error.
 */
#include "features/profile/data/profile_data_providers.h"

#include "core/database/database_provider.h"
#include "core/directories/app_directories.h"
#include "core/http_client/http_client_provider.h"
#include "singbox/service/singbox_service_provider.h"

namespace zindle {

const Provider<std::shared_ptr<ProfileDataSource>> profileDataSourceProvider{
    "profileDataSourceProvider", [](Ref& ref) -> std::shared_ptr<ProfileDataSource> {
        return std::make_shared<ProfileDao>(ref.watch(appDatabaseProvider));
    }};

const Provider<ProfilePathResolver> profilePathResolverProvider{
    "profilePathResolverProvider",
    [](Ref& ref) { return ProfilePathResolver(ref.watch(appDirectoriesProvider).workingDir); }};

namespace {

QCoro::Task<std::shared_ptr<ProfileRepository>> buildProfileRepository(Ref ref)
{
    auto repository = std::make_shared<ProfileRepositoryImpl>(
        ref.watch(profileDataSourceProvider), ref.watch(profilePathResolverProvider),
        ref.watch(singboxServiceProvider), ref.watch(configOptionRepositoryProvider),
        ref.watch(httpClientProvider));
    const ProfileResult result = co_await repository->init().run();
    // Thrown so that the future fails; the repository whose init failed is never returned.
    if (!result)
        throw result.error();
    // Converted first, so that co_return hands over exactly the interface type the task declares.
    std::shared_ptr<ProfileRepository> built = repository;
    co_return built;
}

} // namespace

const FutureProvider<std::shared_ptr<ProfileRepository>> profileRepositoryProvider{
    "profileRepositoryProvider", &buildProfileRepository};

} // namespace zindle
