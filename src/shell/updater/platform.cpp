#include "shell/updater/platform.hpp"

#include <cerrno>
#include <cstdio>

#if defined(__linux__)
#include <fcntl.h>
#endif

#include "shell/process.hpp"

namespace brisel::updater {

int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
#if defined(__APPLE__)
  if (::renamex_np(a.c_str(), b.c_str(), RENAME_SWAP) == 0) return 0;
#else
  if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return 0;
#endif
  return errno;
}

#if defined(__APPLE__)

// One shell command run as root: the old bundle goes aside, the new one takes its place, and the old
// one comes back if that fails. The paths reach the shell through `quoted form of`, so no character
// in them is interpreted.
static const char* const kAdminScript[] = {
    "on run argv",
    "set newBundle to quoted form of item 1 of argv",
    "set bundle to quoted form of item 2 of argv",
    "set oldPlace to quoted form of item 3 of argv",
    "do shell script \"mv -f \" & bundle & \" \" & oldPlace & \" && (mv -f \" & newBundle & \" \" & bundle & "
    "\" || (mv -f \" & oldPlace & \" \" & bundle & \"; exit 1))\" with administrator privileges",
    "end run",
};

Status move_with_admin_rights(const std::filesystem::path& new_bundle, const std::filesystem::path& bundle,
                              const std::filesystem::path& old_place) {
  std::vector<std::string> args;
  for (const char* line : kAdminScript) {
    args.push_back("-e");
    args.push_back(line);
  }
  args.push_back(new_bundle.string());
  args.push_back(bundle.string());
  args.push_back(old_place.string());
  auto run = run_captured("osascript", args);
  if (!run || !run->status.success()) return error("Failed to move the new app into place");
  return {};
}

#else

Status move_with_admin_rights(const std::filesystem::path&, const std::filesystem::path&,
                              const std::filesystem::path&) {
  return error("Failed to move the new app into place");
}

#endif

}  // namespace brisel::updater
