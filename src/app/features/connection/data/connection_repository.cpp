#include "features/connection/data/connection_repository.h"

namespace zindle {

const Provider<std::shared_ptr<ConnectionRepository>> connectionRepositoryProvider{
    "connectionRepositoryProvider", [](Ref&) -> std::shared_ptr<ConnectionRepository> {
        return std::make_shared<ConnectionRepositoryImpl>();
    }};

} // namespace zindle
