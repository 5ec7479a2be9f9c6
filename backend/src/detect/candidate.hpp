// A piece of text one recogniser claims, before overlaps between recognisers are settled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "detect/entity_type.hpp"

namespace brisel::detect {

struct Candidate {
  std::size_t start = 0;
  std::size_t end = 0;
  EntityType type = EntityType::Personne;
  bool validated = false;  // a check rule (key, checksum) holds
  std::uint8_t strength = 0;  // between two claims on the same text, the stronger rule's type wins
};

}  // namespace brisel::detect
