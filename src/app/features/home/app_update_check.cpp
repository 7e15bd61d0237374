/*
 * Carries out the home page's update check by forwarding it, force flag included, to the
 * app-update notifier, which is looked up in the container on each call.
 */
#include "features/home/app_update_check.h"

#include "features/app_update/notifier/app_update_notifier.h"

namespace zindle {

namespace {

class NotifierUpdateCheck final : public AppUpdateCheck
{
public:
    explicit NotifierUpdateCheck(ProviderContainer& container)
        : m_container(container)
    { }
    QCoro::Task<> check(bool force) override
    {
        co_await m_container.notifier(appUpdateNotifierProvider).check(force);
    }

private:
    // Held by reference, so the container must outlive this object.
    ProviderContainer& m_container;
};

} // namespace

const Provider<std::shared_ptr<AppUpdateCheck>> appUpdateCheckProvider{
    "appUpdateCheckProvider", [](Ref& ref) -> std::shared_ptr<AppUpdateCheck> {
        return std::make_shared<NotifierUpdateCheck>(ref.container());
    }};

} // namespace zindle
