#include "features/config_option/notifier/warp_option_notifier.h"

#include "core/preferences/preferences_provider.h"
#include "singbox/service/singbox_service_provider.h"

#include <stdexcept>

namespace zindle {

const NotifierProvider<WarpOptionNotifier> warpOptionNotifierProvider{"warpOptionNotifierProvider"};

WarpOptions WarpOptionNotifier::build(Ref& ref)
{
    WarpOptions options;
    options.consentGiven
        = ref.read(sharedPreferencesProvider)->getBool(WarpOptions::consentKey).value_or(false);
    return options;
}

QCoro::Task<> WarpOptionNotifier::generateWarpConfig()
{
    return generate(QStringLiteral("warp"));
}

QCoro::Task<> WarpOptionNotifier::generateWarp2Config()
{
    return generate(QStringLiteral("warp2"));
}

QCoro::Task<> WarpOptionNotifier::generate(QString set)
{
    if (state().configGeneration.isLoading())
        co_return;
    const LifetimeToken alive = lifetime();
    WarpOptions next = state();
    next.configGeneration = AsyncValue<QString>::loading();
    setState(next);
    AsyncValue<QString> outcome;
    try {
        const auto service = ref().read(singboxServiceProvider);
        const auto reply = co_await service->generateWarpConfig(QString(), QString(), QString())();
        if (!reply)
            throw std::runtime_error(reply.error().trimmed().toStdString());
        outcome = AsyncValue<QString>::data(reply->log);
    } catch (...) {
        const ErrorInfo error = ErrorInfo::current();
        logger().warning(QStringLiteral("generating the [%1] account failed").arg(set), error);
        outcome = AsyncValue<QString>::error(error);
    }
    if (!alive)
        co_return;
    next = state();
    next.configGeneration = outcome;
    setState(next);
}

} // namespace zindle
