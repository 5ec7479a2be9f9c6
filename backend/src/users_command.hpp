// `brisel-server users …`: the server's users from its own command line, for the administrator of the
// machine (adding the first colleagues, removing someone who left, or an administrator who lost access).
#pragma once

#include <filesystem>
#include <ostream>
#include <span>
#include <string>

namespace brisel::server {

// `args` are the words after "users". Writes what was done to `out` and refusals to `err`; returns 0
// on success, 1 for a refused action, 2 for a usage error.
int run_users_command(std::span<const std::string> args, const std::filesystem::path& data_dir, std::ostream& out,
                      std::ostream& err);

}  // namespace brisel::server
