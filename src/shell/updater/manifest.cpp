/*
 * Turns the parsed JSON of an update manifest into a Manifest and picks the download entry for a
 * platform. read_manifest checks the fields in a fixed order and stops at the first bad one, so a
 * caller gets either a complete Manifest or one error text. The platforms variant it fills decides
 * how the later lookup behaves: a map is searched by key, while a single entry answers for every
 * key. Both select functions go through the same lookup and return a copy, so the result does not
 * depend on the Manifest staying alive.
 */
#include "shell/updater/manifest.hpp"

#include <fmt/format.h>

#include "shell/log.hpp"
#include "shell/updater/endpoints.hpp"
#include "shell/updater/platform.hpp"
#include "shell/updater/rfc3339.hpp"

namespace brisel::updater {

namespace {

constexpr const char* kLogTarget = "brisel_shell::updater";

using json = nlohmann::json;

// The wording used for the found type in error texts. All three JSON number kinds read as "a
// number", so 1, -1 and 1.5 are reported alike.
const char* type_name(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    default: return "an unexpected value";
  }
}

// Builds texts such as "invalid type for `notes`: a number, expected a string or null".
Error wrong_type(std::string_view field, const json& value, std::string_view expected) {
  return error(fmt::format("invalid type for `{}`: {}, expected {}", field, type_name(value), expected));
}

// Null means the key is absent; a key whose value is JSON null still gives a pointer. Callers that
// treat both alike must also test is_null(). The pointer refers into the object and lasts only as
// long as it does.
const json* find(const json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A field that may be absent, null or a string.
Result<std::optional<std::string>> optional_string(const json& object, const char* key) {
  const json* value = find(object, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return wrong_type(key, *value, "a string or null");
  return std::optional<std::string>(value->get<std::string>());
}

// The type check has to come first, because get_ref throws when the value is not a string.
Result<std::string> url_field(const json& value, std::string_view field) {
  if (!value.is_string()) return wrong_type(field, value, "a URL string");
  return parse_url(value.get_ref<const std::string&>());
}

Result<PlatformEntry> read_entry(const std::string& key, const json& value) {
  // Puts the platform key before every error of this entry, for example "platform `linux-x86_64`:
  // missing field `url`", so a bad entry can be found in a manifest that lists many.
  auto fail = [&](const std::string& why) { return error(fmt::format("platform `{}`: {}", key, why)); };
  if (!value.is_object()) return fail(fmt::format("{}, expected an object", type_name(value)));
  const json* url = find(value, "url");
  if (!url) return fail("missing field `url`");
  const json* signature = find(value, "signature");
  if (!signature) return fail("missing field `signature`");
  auto parsed = url_field(*url, "url");
  if (!parsed) return fail(parsed.error());
  if (!signature->is_string()) return fail(wrong_type("signature", *signature, "a string").text);
  return PlatformEntry{std::move(parsed.value()), signature->get<std::string>()};
}

}  // namespace

// The argument is copied into the result, so unknown fields remain available there although
// nothing here reads them.
Result<Manifest> read_manifest(const json& manifest_json) {
  if (!manifest_json.is_object())
    return error(fmt::format("invalid type: {}, expected an update manifest object", type_name(manifest_json)));

  const json* version = find(manifest_json, "version");
  const json* name = find(manifest_json, "name");
  // `name` is another spelling of `version`, so having both counts as a duplicate even if they
  // agree or one is null.
  if (version && name) return error("duplicate field `version`");
  if (!version) version = name;
  if (!version) return error("missing field `version`");
  if (!version->is_string()) return wrong_type("version", *version, "a version string");
  auto parsed_version = Version::parse_lenient(version->get_ref<const std::string&>());
  if (!parsed_version) return error(parsed_version.error());

  // The platforms variant starts as an empty map, its first alternative, and is replaced below by
  // one of the two forms.
  Manifest manifest{std::move(parsed_version.value()), {}, {}, {}, manifest_json};

  auto notes = optional_string(manifest_json, "notes");
  if (!notes) return error(notes.error());
  manifest.notes = std::move(notes.value());

  auto pub_date = optional_string(manifest_json, "pub_date");
  if (!pub_date) return error(pub_date.error());
  // Two different questions: the Result says whether the field had a usable type, the optional
  // inside it whether there was a value. An absent or null date skips the format check.
  if (pub_date.value() && !is_rfc3339(*pub_date.value()))
    return error(fmt::format("invalid `pub_date` `{}`: not an RFC 3339 date-time", *pub_date.value()));
  manifest.pub_date = std::move(pub_date.value());

  const json* platforms = find(manifest_json, "platforms");
  // An empty `platforms` object still selects the static form: the top-level `url` and `signature`
  // are then not read, and a later lookup finds nothing.
  if (platforms && !platforms->is_null()) {
    if (!platforms->is_object()) return wrong_type("platforms", *platforms, "an object or null");
    std::map<std::string, PlatformEntry> entries;
    for (const auto& [key, value] : platforms->items()) {
      auto entry = read_entry(key, value);
      // One malformed entry rejects the whole manifest, even when it belongs to a platform other
      // than the running one.
      if (!entry) return error(entry.error());
      entries.emplace(key, std::move(entry.value()));
    }
    manifest.platforms = std::move(entries);
    return manifest;
  }

  const json* url = find(manifest_json, "url");
  if (!url || url->is_null()) return error("the `url` field was not set on the updater response");
  const json* signature = find(manifest_json, "signature");
  if (!signature || signature->is_null()) return error("the `signature` field was not set on the updater response");
  auto parsed_url = url_field(*url, "url");
  if (!parsed_url) return error(parsed_url.error());
  if (!signature->is_string()) return wrong_type("signature", *signature, "a string");
  // Assigning a PlatformEntry switches the variant from the map to the flat form, which is what
  // lookup tests for.
  manifest.platforms = PlatformEntry{std::move(parsed_url.value()), signature->get<std::string>()};
  return manifest;
}

// From most to least specific, since select_platform takes the first hit. On 64-bit x86 Linux this
// gives "linux-x86_64-app", then "linux-x86_64".
std::vector<std::string> fallback_platform_keys() {
  return {fmt::format("{}-{}-{}", kTarget, kArch, kBundleType), fmt::format("{}-{}", kTarget, kArch)};
}

namespace {

// The returned pointer refers into the manifest, and null means the key is not in the map. In the
// flat form the key is only logged.
const PlatformEntry* lookup(const Manifest& manifest, const std::string& key) {
  log::write(log::Level::Debug, kLogTarget, fmt::format("Searching for updater target '{}' in release data", key));
  if (const auto* flat = std::get_if<PlatformEntry>(&manifest.platforms)) return flat;
  const auto& entries = std::get<std::map<std::string, PlatformEntry>>(manifest.platforms);
  auto it = entries.find(key);
  return it == entries.end() ? nullptr : &it->second;
}

}  // namespace

Result<PlatformEntry> select_platform(const Manifest& manifest, const std::vector<std::string>& keys) {
  for (const auto& key : keys)
    if (const PlatformEntry* entry = lookup(manifest, key)) return *entry;
  std::string list;
  // The separator depends on whether the list is still empty, giving "linux-x86_64-app",
  // "linux-x86_64" with no leading comma.
  for (const auto& key : keys) list += fmt::format("{}\"{}\"", list.empty() ? "" : ", ", key);
  return error(fmt::format("None of the fallback platforms `[{}]` were found in the response `platforms` object", list));
}

Result<PlatformEntry> select_explicit_platform(const Manifest& manifest, const std::string& target) {
  if (const PlatformEntry* entry = lookup(manifest, target)) return *entry;
  return error(fmt::format("the platform `{}` was not found in the response `platforms` object", target));
}

}  // namespace brisel::updater
