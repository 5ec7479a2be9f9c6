// The name, place and word lists, looked up by folded key (see text_fold.hpp) in the table of 64-bit
// key hashes compiled into the program; loading only indexes it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "shell/result.hpp"

namespace brisel::detect {

// Which lists a folded key belongs to (a key can be in several); the bits follow the generated table's
// list order, which load() checks.
enum ListFlag : std::uint16_t {
  kFirstName = 1 << 0,
  kLastName = 1 << 1,
  kCommune = 1 << 2,
  kMajorCommune = 1 << 3,
  kRegion = 1 << 4,
  kCountry = 1 << 5,
  kCity = 1 << 6,
  kNationality = 1 << 7,
  kReligion = 1 << 8,
  kCommonWord = 1 << 9,
};

inline constexpr std::uint16_t kPlaceFlags = kCommune | kMajorCommune | kRegion | kCountry | kCity;

std::uint64_t key_hash(std::string_view folded_key);

class Gazetteers {
 public:
  static Result<Gazetteers> load();

  // The lists a folded key is in; 0 when none.
  std::uint16_t flags(std::string_view folded_key) const;
  std::uint16_t flags_of_hash(std::uint64_t hash) const;
  std::size_t size() const { return hashes_.size(); }

 private:
  std::span<const std::uint64_t> hashes_;  // sorted, unique
  std::span<const std::uint16_t> flags_;   // parallel to hashes_
  std::vector<std::uint32_t> bucket_;  // first index of each top-16-bit bucket, plus the end
};

}  // namespace brisel::detect
