#include "detect/gazetteers.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "detect/gazetteer_blobs.hpp"
#include "detect/text_fold.hpp"

namespace brisel::detect {
namespace {

constexpr int kBucketBits = 16;

struct NamedFlag {
  std::string_view list;
  std::uint16_t flag;
};

constexpr NamedFlag kListFlags[] = {
    {"first_names", kFirstName}, {"last_names", kLastName},     {"communes", kCommune},
    {"major_communes", kMajorCommune}, {"regions", kRegion},     {"countries", kCountry},
    {"cities", kCity},           {"nationalities", kNationality}, {"religions", kReligion},
    {"common_words", kCommonWord},
};

Result<std::string> decompress(const CompressedList& list) {
  std::string raw(list.raw_size, '\0');
  std::size_t decoded = raw.size();
  const auto status = BrotliDecoderDecompress(list.size, list.data, &decoded,
                                              reinterpret_cast<std::uint8_t*>(raw.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != list.raw_size) {
    return error(std::string("the compiled list ") + list.name + " does not decompress");
  }
  return raw;
}

}  // namespace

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
  std::size_t total = 0;
  for (std::size_t i = 0; i < kCompressedListCount; ++i) total += kCompressedLists[i].count;

  std::vector<std::pair<std::uint64_t, std::uint16_t>> entries;
  entries.reserve(total);
  std::string key;
  for (std::size_t i = 0; i < kCompressedListCount; ++i) {
    const CompressedList& list = kCompressedLists[i];
    const auto named = std::find_if(std::begin(kListFlags), std::end(kListFlags),
                                    [&](const NamedFlag& f) { return f.list == list.name; });
    if (named == std::end(kListFlags)) continue;  // a list this version does not use
    auto raw = decompress(list);
    if (!raw) return error(raw.error());
    std::string_view rest = raw.value();
    while (!rest.empty()) {
      const std::size_t eol = std::min(rest.find('\n'), rest.size());
      key.clear();
      append_folded(key, rest.substr(0, eol));
      if (!key.empty()) entries.emplace_back(key_hash(key), named->flag);
      rest.remove_prefix(std::min(eol + 1, rest.size()));
    }
  }
  std::sort(entries.begin(), entries.end());

  Gazetteers g;
  g.hashes_.reserve(entries.size());
  g.flags_.reserve(entries.size());
  for (const auto& [hash, flag] : entries) {
    if (!g.hashes_.empty() && g.hashes_.back() == hash) {
      g.flags_.back() |= flag;
    } else {
      g.hashes_.push_back(hash);
      g.flags_.push_back(flag);
    }
  }
  g.hashes_.shrink_to_fit();
  g.flags_.shrink_to_fit();
  g.bucket_.assign((std::size_t{1} << kBucketBits) + 1, 0);
  std::size_t index = 0;
  for (std::size_t b = 0; b < (std::size_t{1} << kBucketBits); ++b) {
    g.bucket_[b] = static_cast<std::uint32_t>(index);
    while (index < g.hashes_.size() && (g.hashes_[index] >> (64 - kBucketBits)) == b) ++index;
  }
  g.bucket_.back() = static_cast<std::uint32_t>(g.hashes_.size());
  return g;
}

std::uint16_t Gazetteers::flags_of_hash(std::uint64_t hash) const {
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
