// Update archives: a gzip-compressed tar whose entries lie below one top-level folder (the bundle);
// everything below that folder becomes the new bundle.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::updater {

enum class EntryKind { Directory, File, Symlink, Hardlink, Other };

// An entry's path below the top-level folder: empty components and "." are skipped, then the first
// component (the top-level folder) is dropped. Absolute paths and ".." components are refused.
Result<std::string> path_in_bundle(std::string_view archive_path);

// Whether an entry may be written into the new bundle: it stays inside it, and so does a link's
// target. A symlink target is relative and may climb with leading ".." no higher than the bundle
// folder, and holds no ".." after its first other component (so no chain of links leads out); a
// hardlink names another entry of the archive. Only folders, files and links are accepted.
Status check_entry(EntryKind kind, std::string_view archive_path, std::string_view link_target);

// Checks every entry first, then writes them below `destination` (an existing, empty folder), with
// their permission bits (set-id bits dropped) and times. Nothing is written when an entry is refused.
Status extract_bundle(std::span<const std::uint8_t> archive, const std::filesystem::path& destination);

}  // namespace brisel::updater
