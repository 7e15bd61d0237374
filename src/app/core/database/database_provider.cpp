/*
 * Each call makes a separate AppDatabase object; sharing one is left to appDatabaseProvider.
 */
#include "core/database/database_provider.h"

namespace zindle {

std::shared_ptr<AppDatabase> appDatabase()
{
    return std::make_shared<AppDatabase>(openConnection());
}

} // namespace zindle
