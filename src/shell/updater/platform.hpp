// What the updater needs to know about the platform it was built for, and the two file-system
// operations that differ between platforms.
#pragma once

#include <filesystem>

#include "shell/result.hpp"

namespace brisel::updater {

#if defined(__APPLE__)
inline constexpr const char* kTarget = "darwin";
#elif defined(__linux__)
inline constexpr const char* kTarget = "linux";
#else
#error "unsupported operating system"
#endif

#if defined(__aarch64__) || defined(__arm64__)
inline constexpr const char* kArch = "aarch64";
#elif defined(__x86_64__)
inline constexpr const char* kArch = "x86_64";
#else
#error "unsupported processor"
#endif

// The program runs from an application bundle ("Name.app/Contents/MacOS/executable") everywhere.
inline constexpr const char* kBundleType = "app";

// Swaps two directory entries in one step (renameat2 RENAME_EXCHANGE, renamex_np RENAME_SWAP).
// Returns 0, or the errno value; on failure neither entry has changed.
int exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b);

// Moves `new_bundle` to `bundle` with an administrator's rights, after asking for them. On macOS an
// AppleScript asks for the credentials; the old bundle is moved to `old_place` and put back when
// the new one cannot be moved in. Elsewhere there is no such prompt and this fails.
Status move_with_admin_rights(const std::filesystem::path& new_bundle, const std::filesystem::path& bundle,
                              const std::filesystem::path& old_place);

}  // namespace brisel::updater
