// Configuration files that hold secrets, written whole or not at all.
#pragma once

#include <filesystem>
#include <string_view>

#include "shell/result.hpp"

namespace brisel::setup {

// Writes a temporary file beside `path` (mode 0600), syncs it, renames it over `path` and syncs the
// folder: a reader (the desktop program's watcher) sees the old file or the whole new one.
Status write_private_file(const std::filesystem::path& path, std::string_view text);

}  // namespace brisel::setup
