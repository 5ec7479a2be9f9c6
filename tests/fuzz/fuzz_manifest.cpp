// The manifest reader on arbitrary bytes: JSON first, then the manifest, its platform entry and the
// version rule, as a check does with an answer.
#include <cstddef>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "shell/updater/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::updater;
  auto json = nlohmann::json::parse(data, data + size, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return 0;
  auto manifest = read_manifest(json);
  if (!manifest) return 0;
  (void)select_platform(*manifest, fallback_platform_keys());
  (void)select_explicit_platform(*manifest, "darwin-aarch64");
  static const Version current = Version::parse("1.2.4").value();
  volatile bool newer = manifest->version > current;
  (void)newer;
  return 0;
}
