/*
 * Turns a document's view into the replacements an in-place rewrite applies: text pairs cut from
 * the original and anonymized Markdown at each span's offsets, and pictures paired with their
 * redacted version. Both work from hidden entities, and a failure to load or redact a picture
 * fails the whole set.
 */
#include "api/export_inputs.hpp"

#include <set>
#include <string_view>

#include "api/picture_views.hpp"
#include "pictures/redaction.hpp"
#include "store/deanonymize.hpp"
#include "text/markdown.hpp"

namespace brisel::api {

text::TokenReplacer pseudonyms_of(const DocumentView& view) {
  std::vector<text::Replacement> pairs;
  std::set<std::string> seen;
  const std::string_view original = view.text.original_md;
  const std::string_view anonymized = view.anonymized.markdown;
  for (const store::SpanView& span : view.anonymized.spans) {
    // Spans without an entity or shown in clear keep their text, so they give no pair.
    if (span.entity == nullptr || span.entity->is_deanonymized) continue;
    std::string from = text::unescape_markdown(original.substr(span.original_start, span.original_end - span.original_start));
    std::string to =
        text::unescape_markdown(anonymized.substr(span.anonymized_start, span.anonymized_end - span.anonymized_start));
    // An empty text has nothing to match, and for a repeated original the first pseudonym found is
    // kept.
    if (from.empty() || !seen.insert(from).second) continue;
    pairs.push_back({std::move(from), std::move(to)});
  }
  return store::pseudonym_replacer(std::move(pairs));
}

Result<std::vector<formats::RedactedPicture>> redacted_pictures(store::Connection& db, const DocumentView& view) {
  const auto& document = view.text.document;
  auto listed = load_pictures_view(db, document.session_id, document.id);
  if (!listed) return brisel::error(listed.error());
  std::vector<formats::RedactedPicture> out;
  for (const PictureView& item : listed->pictures) {
    // Pictures without boxes are left out; the rest are loaded one by one for their bytes.
    if (item.spans.empty()) continue;
    auto one = load_picture_view(db, document.session_id, document.id, item.picture.picture_id);
    if (!one) return brisel::error(one.error());
    if (!*one || (*one)->pictures.empty()) continue;
    const PictureView& full = (*one)->pictures.front();
    auto redacted = pictures::redact(full.picture.bytes, store::redaction_boxes(full.spans));
    if (!redacted) return brisel::error("the picture " + item.picture.picture_id + " cannot be redacted: " + redacted.error());
    // The pair carries the stored bytes, not the picture's id.
    out.push_back({full.picture.bytes, std::move(*redacted)});
  }
  return out;
}

}  // namespace brisel::api
