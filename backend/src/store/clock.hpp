// Time stamps and identifiers for new rows.
#pragma once

#include <string>

namespace brisel::store {

// UTC, "2026-12-16T14:28:39Z".
std::string now_iso8601();
// A random version-4 UUID in its text form.
std::string new_id();

}  // namespace brisel::store
