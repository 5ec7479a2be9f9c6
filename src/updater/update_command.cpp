#include "updater/update_command.hpp"

namespace brisel {

Result<nlohmann::json> check_and_install_update(const AppHandle&, const nlohmann::json&) {
  return error("Updates are not available in this build");
}

}  // namespace brisel
