/*
 * Converts between the enum and the API names through one table, where a name's position is the
 * enum's numeric value; entity_types and is_entity_type serve the string side from that same
 * table.
 */
#include "detect/entity_type.hpp"

#include <array>
#include <string>
#include <vector>

#include "detect/analyzer.hpp"

namespace brisel::detect {
namespace {

// Must follow the enum's order: a type inserted in the middle of only one of the two would shift
// the later names.
constexpr std::array<std::string_view, kEntityTypeCount> kNames = {
    "PERSONNE", "ORGANISATION", "NRP",  "LIEU", "ADRESSE", "TELEPHONE", "SIREN", "SIRET", "IBAN",
    "NIR",      "RCS",          "DATE_TIME", "TVA", "ORIAS", "EMAIL", "URL", "ADRESSE_IP"};

}  // namespace

std::string_view type_name(EntityType type) { return kNames[static_cast<std::size_t>(type)]; }

std::optional<EntityType> type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<EntityType>(i);
  }
  return std::nullopt;
}

const std::vector<std::string>& entity_types() {
  static const std::vector<std::string> names(kNames.begin(), kNames.end());
  return names;
}

bool is_entity_type(std::string_view name) { return type_from_name(name).has_value(); }

}  // namespace brisel::detect
