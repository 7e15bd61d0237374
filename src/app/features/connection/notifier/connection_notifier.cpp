#include "features/connection/notifier/connection_notifier.h"

namespace zindle {

bool ConnectionNotifier::build(Ref&)
{
    return false;
}

QCoro::Task<> ConnectionNotifier::reconnect(std::optional<ProfileEntity>)
{
    co_return;
}

const NotifierProvider<ConnectionNotifier> connectionNotifierProvider{"connectionNotifierProvider"};

} // namespace zindle
