// The anonymized Markdown of a document, derived from its original Markdown and its occurrences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/records.hpp"

namespace brisel::store {

// One occurrence as shown: byte ranges in the original and in the anonymized Markdown.
struct SpanView {
  std::int64_t entity_id = 0;
  const EntityRecord* entity = nullptr;
  std::size_t original_start = 0, original_end = 0;
  std::size_t anonymized_start = 0, anonymized_end = 0;
};

struct AnonymizedDocument {
  std::string markdown;
  std::vector<SpanView> spans;
};

// Occurrences sorted by start; one that overlaps an earlier one, lies outside the text or belongs to an
// unknown entity is left out. An entity shown in clear keeps its original text and has no span.
AnonymizedDocument anonymize(std::string_view original_md, const std::vector<Occurrence>& occurrences,
                             const std::unordered_map<std::int64_t, EntityRecord>& entities);

}  // namespace brisel::store
