/*
 * Copies the original text from left to right, replacing each accepted occurrence; cursor marks
 * the first original byte not yet written.
 */
#include "store/anonymize.hpp"

namespace brisel::store {

AnonymizedDocument anonymize(std::string_view original_md, const std::vector<Occurrence>& occurrences,
                             const std::unordered_map<std::int64_t, EntityRecord>& entities) {
  AnonymizedDocument out;
  out.markdown.reserve(original_md.size());
  std::size_t cursor = 0;
  for (const auto& occ : occurrences) {
    // After an occurrence at 0 to 11, one at 5 to 11 starts before cursor 11 and is skipped.
    if (occ.start < cursor || occ.end <= occ.start || occ.end > original_md.size()) continue;
    auto it = entities.find(occ.entity_id);
    if (it == entities.end()) continue;
    const EntityRecord& entity = it->second;
    out.markdown.append(original_md.substr(cursor, occ.start - cursor));
    if (entity.is_deanonymized) {
      out.markdown.append(original_md.substr(occ.start, occ.end - occ.start));
    } else {
      // Points into the caller's map, which must outlive the result. The end is known only after
      // the pseudonym is appended.
      SpanView span{entity.id, &entity, occ.start, occ.end, out.markdown.size(), 0};
      out.markdown.append(entity.pseudonym);
      span.anonymized_end = out.markdown.size();
      out.spans.push_back(span);
    }
    cursor = occ.end;
  }
  out.markdown.append(original_md.substr(cursor));
  return out;
}

}  // namespace brisel::store
