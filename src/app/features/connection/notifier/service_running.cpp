#include "features/connection/notifier/service_running.h"

namespace zindle {

const FutureProvider<bool> serviceRunningProvider{"serviceRunningProvider",
                                                  [](Ref) -> QCoro::Task<bool> { co_return false; }};

} // namespace zindle
