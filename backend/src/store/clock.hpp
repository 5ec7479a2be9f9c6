// Time stamps and identifiers for new rows.
#pragma once

#include <chrono>
#include <string>

namespace brisel::store {

// UTC, "2026-12-16T14:28:39Z": texts that sort as the times they name.
std::string now_iso8601();
std::string iso8601(std::chrono::system_clock::time_point when);
// A random version-4 UUID in its text form.
std::string new_id();

}  // namespace brisel::store
