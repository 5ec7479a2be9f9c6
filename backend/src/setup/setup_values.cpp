/*
 * Converts certificate modes to and from the names used in JSON; a new mode must be added to both
 * functions.
 */
#include "setup/setup_values.hpp"

namespace brisel::setup {

std::optional<TlsMode> tls_mode_named(std::string_view name) {
  if (name == "files") return TlsMode::Files;
  if (name == "internal") return TlsMode::Internal;
  if (name == "acme") return TlsMode::Acme;
  if (name == "none") return TlsMode::None;
  return std::nullopt;
}

std::string_view tls_mode_name(TlsMode mode) {
  switch (mode) {
    case TlsMode::Files: return "files";
    case TlsMode::Internal: return "internal";
    case TlsMode::Acme: return "acme";
    case TlsMode::None: return "none";
  }
  // Reached only by a value outside the enum's four.
  return "files";
}

}  // namespace brisel::setup
