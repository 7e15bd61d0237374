#include "features/profile/notifier/active_profile_notifier.h"

#include "core/async/broadcast_transform.h"
#include "features/profile/data/profile_data_providers.h"

namespace zindle {

Broadcast<std::optional<ProfileEntity>> ActiveProfile::buildStream(Ref& ref)
{
    logger().debug(QStringLiteral("watching active profile"));
    const std::shared_ptr<ProfileRepository> repository = ref.watch(profileRepositoryProvider).requireValue();
    using Item = Result<std::optional<ProfileEntity>, ProfileFailure>;
    return transformBroadcast<std::optional<ProfileEntity>>(
        repository->watchActiveProfile(),
        [](const Broadcast<std::optional<ProfileEntity>>& out, const Item& item) {
            if (item)
                out.add(*item);
            else
                out.addError(ErrorInfo{std::make_exception_ptr(item.error()), std::nullopt});
        },
        [](const Broadcast<std::optional<ProfileEntity>>& out, const ErrorInfo& e) { out.addError(e); });
}

const NotifierProvider<ActiveProfile> activeProfileProvider{"activeProfileProvider"};

} // namespace zindle
