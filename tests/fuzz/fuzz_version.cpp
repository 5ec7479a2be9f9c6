// The version reader on arbitrary text. A version that is read writes back to the same text, reads
// back to an equal version, and orders consistently against a few fixed ones.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/updater/version.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::updater;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lenient = Version::parse_lenient(text);
  auto version = Version::parse(text);
  if (!version) return 0;
  if (!lenient || !(*lenient == *version)) __builtin_trap();
  if (version->to_string() != text) __builtin_trap();
  auto again = Version::parse(version->to_string());
  if (!again || !(*again == *version)) __builtin_trap();

  static const Version fixed[] = {Version::parse("1.2.4").value(), Version::parse("1.2.4-rc.1").value(),
                                  Version::parse("1.2.4+7").value(), Version::parse("0.0.0-0").value()};
  for (const auto& other : fixed) {
    auto forward = *version <=> other;
    auto backward = other <=> *version;
    if ((forward < 0) != (backward > 0) || (forward == 0) != (backward == 0)) __builtin_trap();
  }
  return 0;
}
