// Replacing the running bundle with the one in a verified update archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "shell/result.hpp"

namespace brisel::updater {

// The bundle that holds the executable: the folder ending in ".app" above "Contents/MacOS", or
// "Failed to determine updater package extract path.".
Result<std::filesystem::path> extract_path_of(const std::filesystem::path& executable);

// The file-system steps of an install; tests replace one to make it fail.
struct InstallSteps {
  // Swap two entries at once; 0 or errno (renameat2 RENAME_EXCHANGE, renamex_np RENAME_SWAP).
  std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)> exchange;
  // rename(2); 0 or errno.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Used when moving the running bundle is refused for lack of permission.
  std::function<Status(const std::filesystem::path& new_bundle, const std::filesystem::path& bundle,
                       const std::filesystem::path& old_place)>
      move_with_admin_rights;
  // Tells the system that the bundle changed ("touch"); its outcome does not matter.
  std::function<void(const std::filesystem::path& bundle)> touch;
};

InstallSteps system_install_steps();

// Unpacks the archive into a staging folder beside the bundle (same file system: every move is a
// rename) and swaps it with the bundle in one step. Where the system cannot swap, the bundle is moved
// aside first and put back if the new one cannot take its place. One install runs at a time in the
// process; another one meanwhile fails. Whatever fails, the bundle is left as it was.
Status install_bundle(std::span<const std::uint8_t> archive, const std::filesystem::path& bundle,
                      const InstallSteps& steps = system_install_steps());

}  // namespace brisel::updater
