// The update manifest: the JSON a manifest URL answers with, and the choice of its platform entry.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/result.hpp"
#include "shell/updater/version.hpp"

namespace brisel::updater {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;  // RFC 3339, as sent
  // Static form: platform key -> entry. Flat form: one entry that serves every platform key.
  std::variant<std::map<std::string, PlatformEntry>, PlatformEntry> platforms;
  nlohmann::json json;  // the manifest as received
};

// `version` (or `name`; leading "v"s dropped), `notes`, `pub_date`, then `platforms` or, when that is
// absent or null, the flat form's `url` and `signature`. Unknown fields are ignored.
Result<Manifest> read_manifest(const nlohmann::json& json);

// The platform keys tried in order: "{target}-{arch}-{bundle type}", then "{target}-{arch}".
std::vector<std::string> fallback_platform_keys();

// The entry of the first key present, or the error naming the tried keys. With an explicit target,
// only that key is tried.
Result<PlatformEntry> select_platform(const Manifest& manifest, const std::vector<std::string>& keys);
Result<PlatformEntry> select_explicit_platform(const Manifest& manifest, const std::string& target);

}  // namespace brisel::updater
