// The database's schema, versioned by PRAGMA user_version and brought up to date by migrations that run
// in one transaction each.
#pragma once

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// The version this build writes.
int schema_version();

// Applies the missing migrations; refuses a database written by a newer version.
Status migrate(Connection& connection);

}  // namespace brisel::store
