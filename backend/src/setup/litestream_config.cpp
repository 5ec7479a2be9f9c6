/*
 * Builds the YAML text for one database with one replica. The backup choice is first turned into
 * an ordered list of keys and values, then each value is quoted by yaml_string and written on its
 * own line. The first value that cannot be quoted ends the rendering with an error, so no partial
 * text is returned.
 */
#include "setup/litestream_config.hpp"

#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace brisel::setup {

namespace {

// The key is a view of a string literal, while the value is a copy that does not depend on the
// settings.
struct Entry {
  std::string_view key;
  std::string value;
};

Result<std::string> yaml_string(const std::string& value, std::string_view what) {
  // DEL has no escape in JSON and is not a character YAML accepts raw.
  if (value.find('\x7f') != std::string::npos) return brisel::error(fmt::format("{}: control characters are not allowed", what));
  try {
    // ASCII only: any character beyond it becomes a \u escape, which YAML reads back the same.
    return nlohmann::json(value).dump(-1, ' ', true);
  } catch (const nlohmann::json::exception&) {
    return brisel::error(fmt::format("{}: the text is not valid UTF-8", what));
  }
}

// An empty endpoint or region is left out instead of being written as an empty string.
std::vector<Entry> replica_entries(const Backup& backup) {
  if (const auto* folder = std::get_if<FolderSettings>(&backup)) return {{"type", "file"}, {"path", folder->directory}};
  const auto& bucket = std::get<BucketSettings>(backup);
  std::vector<Entry> entries = {{"type", "s3"}, {"bucket", bucket.bucket}, {"path", bucket.path}};
  if (!bucket.endpoint.empty()) entries.push_back({"endpoint", bucket.endpoint});
  if (!bucket.region.empty()) entries.push_back({"region", bucket.region});
  entries.push_back({"access-key-id", bucket.access_key_id});
  entries.push_back({"secret-access-key", bucket.secret_access_key});
  return entries;
}

}  // namespace

Result<std::string> render_litestream_config(const std::filesystem::path& database, const Backup& backup) {
  auto db = yaml_string(database.string(), "database path");
  if (!db) return db;
  std::string text = fmt::format("# Written by Brisel's first-run setup.\ndbs:\n  - path: {}\n    replicas:\n", *db);
  bool first = true;
  for (const auto& entry : replica_entries(backup)) {
    // The key serves as the label in an error, so a bad secret is reported by its key and not by
    // its content.
    auto value = yaml_string(entry.value, entry.key);
    if (!value) return value;
    // Both prefixes are eight characters wide: the first opens the list item with "- ", and the
    // others align under its key so that YAML reads them as one mapping.
    text += fmt::format("{}{}: {}\n", first ? "      - " : "        ", entry.key, *value);
    first = false;
  }
  return text;
}

}  // namespace brisel::setup
