// The per-user launch agent: launchd starts the program at login and again after any unsuccessful exit.
#pragma once

#include <string>
#include <string_view>

namespace brisel {

// "&", "<" and ">" escaped, in that order; everything else as it is.
std::string xml_escape(std::string_view text);

// The agent's property list for this label and program path (the path is escaped here).
std::string launch_agent_plist(std::string_view label, std::string_view program_path);

// Writes and loads the agent unless an identical one is installed; every outcome is a log line.
void ensure_launch_agent();

}  // namespace brisel
