/*
 * Answers which lists a folded key is in, from a compiled, sorted table of key hashes. load()
 * checks that table against the bit order this code assumes and indexes it in buckets by the
 * hashes' top bits; a look-up then hashes the key and searches one bucket. The key text is not
 * kept, so only hashes are compared.
 */
#include "detect/gazetteers.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "detect/gazetteer_blobs.hpp"

namespace brisel::detect {
namespace {

constexpr int kBucketBits = 16;

// The list names in the order of their bits in ListFlag.
constexpr std::string_view kListOrder[] = {"first_names", "last_names", "communes",      "major_communes",
                                           "regions",     "countries",  "cities",        "nationalities",
                                           "religions",   "common_words"};

}  // namespace

// The compiled table must hold hashes made by this same computation; changing a constant here
// alone would make look-ups miss.
std::uint64_t key_hash(std::string_view folded_key) {
  // FNV-1a, then a finaliser so that the top bits (the bucket) are well spread.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : folded_key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return h;
}

Result<Gazetteers> Gazetteers::load() {
  if (kGazetteerListCount != std::size(kListOrder)) return error("the compiled lists are not the expected ones");
  for (std::size_t i = 0; i < kGazetteerListCount; ++i) {
    if (kListOrder[i] != kGazetteerLists[i]) {
      return error(std::string("the compiled list ") + kGazetteerLists[i] + " is not where it is expected");
    }
  }
  Gazetteers g;
  g.hashes_ = std::span<const std::uint64_t>(brisel_gazetteer_hashes, kGazetteerEntryCount);
  g.flags_ = std::span<const std::uint16_t>(brisel_gazetteer_flags, kGazetteerEntryCount);
  if (!std::is_sorted(g.hashes_.begin(), g.hashes_.end())) return error("the compiled list table is not sorted");
  // One slot more than the 65536 buckets, so that b + 1 is valid for the last bucket and gives the
  // table's end.
  g.bucket_.assign((std::size_t{1} << kBucketBits) + 1, 0);
  std::size_t index = 0;
  for (std::size_t b = 0; b < (std::size_t{1} << kBucketBits); ++b) {
    // An empty bucket gets the same start as the next one, hence an empty range.
    g.bucket_[b] = static_cast<std::uint32_t>(index);
    while (index < g.hashes_.size() && (g.hashes_[index] >> (64 - kBucketBits)) == b) ++index;
  }
  g.bucket_.back() = static_cast<std::uint32_t>(g.hashes_.size());
  return g;
}

std::uint16_t Gazetteers::flags_of_hash(std::uint64_t hash) const {
  // A default-made object has no index yet and knows no key.
  if (bucket_.empty()) return 0;
  const std::size_t b = hash >> (64 - kBucketBits);
  const auto first = hashes_.begin() + bucket_[b];
  const auto last = hashes_.begin() + bucket_[b + 1];
  const auto it = std::lower_bound(first, last, hash);
  return it != last && *it == hash ? flags_[static_cast<std::size_t>(it - hashes_.begin())] : 0;
}

std::uint16_t Gazetteers::flags(std::string_view folded_key) const {
  return flags_of_hash(key_hash(folded_key));
}

}  // namespace brisel::detect
