#include "features/auto_start/notifier/auto_start_notifier.h"

#include "core/logger/logger.h"

namespace zindle {

const NotifierProvider<AutoStartNotifier> autoStartNotifierProvider{"autoStartNotifierProvider"};

QCoro::Task<bool> AutoStartNotifier::buildAsync(Ref)
{
    Logger::bootstrap().info(QStringLiteral("auto start is [Disabled]"));
    co_return false;
}

QCoro::Task<> AutoStartNotifier::enable()
{
    setState(AsyncValue<bool>::data(true));
    co_return;
}

QCoro::Task<> AutoStartNotifier::disable()
{
    setState(AsyncValue<bool>::data(false));
    co_return;
}

} // namespace zindle
