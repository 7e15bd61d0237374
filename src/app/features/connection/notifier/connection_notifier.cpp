#include "features/connection/notifier/connection_notifier.h"

namespace zindle {

const NotifierProvider<ConnectionNotifier> connectionNotifierProvider{"connectionNotifierProvider"};

QCoro::Task<> ConnectionNotifier::reconnect(std::optional<ProfileEntity> profile)
{
    ++reconnectRequests;
    logger().info(QStringLiteral("reconnect requested [") + (profile ? profile->id() : QStringLiteral("none"))
                  + u']');
    co_return;
}

} // namespace zindle
