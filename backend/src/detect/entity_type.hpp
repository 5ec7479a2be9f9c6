// The entity types as an enum inside the analyzer; their API names at the edges.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace brisel::detect {

enum class EntityType : std::uint8_t {
  Personne,
  Organisation,
  Nrp,
  Lieu,
  Adresse,
  Telephone,
  Siren,
  Siret,
  Iban,
  Nir,
  Rcs,
  DateTime,
  Tva,
  Orias,
  Email,
  Url,
  AdresseIp,
};

inline constexpr std::size_t kEntityTypeCount = 17;

std::string_view type_name(EntityType type);
std::optional<EntityType> type_from_name(std::string_view name);

}  // namespace brisel::detect
