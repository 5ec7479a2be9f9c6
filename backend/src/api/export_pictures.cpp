/*
 * Lists the document's pictures with their spans, loads each one's stored bytes and redacts them
 * into a map by picture id. The first error ends the work, so a partial map is not returned.
 */
#include "api/export_pictures.hpp"

#include "api/picture_views.hpp"
#include "pictures/redaction.hpp"

namespace brisel::api {

Result<std::map<std::string, std::string>> redacted_pictures_by_id(store::Connection& db, const DocumentView& view) {
  const auto& document = view.text.document;
  // The boxes of every picture come from one snapshot of the entities; the bytes never change.
  auto listed = load_pictures_view(db, document.session_id, document.id);
  if (!listed) return brisel::error(listed.error());
  std::map<std::string, std::string> out;
  for (const PictureView& item : listed->pictures) {
    const std::string& id = item.picture.picture_id;
    auto stored = store::find_picture(db, document.id, id);
    if (!stored) return brisel::error(stored.error());
    // A listed picture with no stored row is skipped and has no entry.
    if (!*stored) continue;
    auto redacted = pictures::redact((*stored)->bytes, store::redaction_boxes(item.spans));
    if (!redacted) return brisel::error("the picture " + id + " cannot be redacted: " + redacted.error());
    out.emplace(id, std::move(*redacted));
  }
  return out;
}

}  // namespace brisel::api
