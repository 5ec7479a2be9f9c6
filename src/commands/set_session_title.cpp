#include "commands/commands.hpp"

namespace brisel {

Result<nlohmann::json> set_session_title(const AppHandle& app, const nlohmann::json& args) {
  auto name = args.find("sessionName");
  if (name == args.end() || !name->is_string())
    return error("invalid args `sessionName` for command `set_session_title`: expected a text");
  auto window = app.get_window(kMainWindow);
  if (!window) return nlohmann::json(nullptr);
  // The name goes in as it is: no trimming, no length limit.
  if (auto set = app.set_window_title(*window, "Brisel — " + name->get<std::string>()); !set) return error(set.error());
  return nlohmann::json(nullptr);
}

}  // namespace brisel
