/*
 * Hands out the constant kBackendUrl as JSON; neither parameter is read.
 */
#include "commands/commands.hpp"

namespace brisel {

Result<nlohmann::json> get_backend_url(const AppHandle&, const nlohmann::json&) { return nlohmann::json(kBackendUrl); }

}  // namespace brisel
