#include "features/profile/notifier/active_profile_notifier.h"

#include "features/profile/data/profile_data_providers.h"

#include <memory>

namespace zindle {

const NotifierProvider<ActiveProfile> activeProfileProvider{"activeProfileProvider"};

AsyncValue<std::optional<ProfileEntity>> ActiveProfile::build(Ref& ref)
{
    logger().debug(QStringLiteral("watching active profile"));
    const AsyncValue<std::shared_ptr<ProfileRepository>> repository = ref.watch(profileRepositoryProvider);
    if (const ErrorInfo* e = repository.errorOrNull())
        return AsyncValue<std::optional<ProfileEntity>>::error(*e);
    if (!repository.hasValue())
        return {};

    m_building = true;
    m_delivered.reset();
    const LifetimeToken build = ref.lifetime();
    auto subscription = std::make_shared<Subscription>(
        (*repository.valueOrNull())
            ->watchActiveProfile()
            .listen(
                [this, build](const auto& item) {
                    if (!build)
                        return;
                    if (item)
                        deliver(AsyncValue<ResultType>::data(*item));
                    else
                        deliver(AsyncValue<ResultType>::error(
                            ErrorInfo{std::make_exception_ptr(item.error()), std::nullopt}));
                },
                [this, build](const ErrorInfo& e) {
                    if (build)
                        deliver(AsyncValue<ResultType>::error(e));
                }));
    ref.onDispose([subscription] { subscription->cancel(); });
    m_building = false;
    if (m_delivered)
        return *std::exchange(m_delivered, std::nullopt);
    return {};
}

void ActiveProfile::deliver(AsyncValue<std::optional<ProfileEntity>> value)
{
    if (m_building)
        m_delivered = std::move(value);
    else
        setState(std::move(value));
}

} // namespace zindle
