// The lists compiled into the program, as one table: the sorted 64-bit hashes of the folded keys
// (see text_fold.hpp, key_hash in gazetteers.hpp) and, for each, a bit per list holding that key.
// The source defining them is generated at build time by backend/data/build_gazetteers.mjs.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" const std::uint64_t brisel_gazetteer_hashes[];
extern "C" const std::uint16_t brisel_gazetteer_flags[];

namespace brisel::detect {

extern const char* const kGazetteerLists[];  // list names, in the order of their bits
extern const std::size_t kGazetteerListCount;
extern const std::size_t kGazetteerEntryCount;

}  // namespace brisel::detect
