#include "updater/update_command.hpp"

namespace brisel {

Result<std::optional<std::string>> run_update_routine(const AppHandle&) {
  return error("Updates are not available in this build");
}

Result<nlohmann::json> check_and_install_update(const AppHandle& app, const nlohmann::json&) {
  auto outcome = run_update_routine(app);
  if (!outcome) return error(outcome.error());
  if (!outcome.value()) return nlohmann::json{{"status", "no-update"}};
  return nlohmann::json{{"status", "installed"}, {"version", *outcome.value()}};
}

}  // namespace brisel
