// The analyzer on arbitrary bytes: findings stay inside the text, sorted, apart, opening on a character,
// of known types; classify always answers a type.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "detect/analyzer.hpp"

namespace {

bool continuation(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto analyzer = brisel::detect::Analyzer::load();
  if (!analyzer) std::abort();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t previous_end = 0;
  for (const auto& f : analyzer->analyze(text)) {
    if (f.start >= f.end || f.end > text.size() || f.start < previous_end) std::abort();
    if (!brisel::detect::is_entity_type(f.type)) std::abort();
    // A finding opens on a character, never inside one (even in broken UTF-8).
    if (continuation(text, f.start)) std::abort();
    previous_end = f.end;
  }
  if (!brisel::detect::is_entity_type(analyzer->classify(text))) std::abort();
  return 0;
}
