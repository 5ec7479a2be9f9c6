// Log targets: the module that emits a line.
#pragma once

namespace brisel::target {
inline constexpr const char* kLib = "brisel_desktop_lib";
inline constexpr const char* kFastapi = "brisel_desktop_lib::fastapi";
inline constexpr const char* kServer = "brisel_desktop_lib::server";
inline constexpr const char* kUpdater = "brisel_desktop_lib::updater";
}  // namespace brisel::target
