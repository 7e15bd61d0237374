#pragma once

#include "core/database/app_database.h"
#include "core/providers/provider_container.h"

#include <memory>

namespace zindle {

// The app database over "db.sqlite" in the database folder; opened at its first statement.
std::shared_ptr<AppDatabase> appDatabase();

// The one database object, kept for the life of the process.
inline const Provider<std::shared_ptr<AppDatabase>> appDatabaseProvider{"appDatabaseProvider",
                                                                        [](Ref&) { return appDatabase(); }};

} // namespace zindle
