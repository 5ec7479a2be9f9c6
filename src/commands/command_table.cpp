/*
 * Pairs the command names that the page uses with their handler functions, in a table built anew
 * on each call.
 */
#include "commands/commands.hpp"
#include "menu/app_menu.hpp"
#include "updater/update_command.hpp"

namespace brisel {

CommandTable native_commands() {
  return {
      {"get_backend_url", get_backend_url},
      {"set_menu_locale", set_menu_locale},
      {"check_and_install_update", check_and_install_update},
      {"set_session_title", set_session_title},
  };
}

}  // namespace brisel
