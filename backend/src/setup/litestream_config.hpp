// litestream.yml: the service's database replicated to an S3 bucket or to a folder.
#pragma once

#include <filesystem>
#include <string>

#include "setup/setup_values.hpp"
#include "shell/result.hpp"

namespace brisel::setup {

// Every value is written as a JSON string, which YAML reads as the same double-quoted scalar, so
// that no value can add a key. Fails on text that is not UTF-8.
Result<std::string> render_litestream_config(const std::filesystem::path& database, const Backup& backup);

}  // namespace brisel::setup
