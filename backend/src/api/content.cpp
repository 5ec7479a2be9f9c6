// GET /api/documents/{id}/content: both Markdown texts and one span per occurrence, with offsets in
// UTF-16 code units (the page slices JavaScript strings).
#include "api/app.hpp"
#include "api/document_view.hpp"
#include "api/responses.hpp"
#include "text/offsets.hpp"

namespace brisel::api {

namespace {

http::Response content(App& app, http::Request& request) {
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto view = load_document_view(**db, *request.param("id"));
  if (!view) return internal_error(view.error());
  if (!*view) return not_found("Document");
  if ((*view)->text.document.status != "done") return http::Response::error(409, "The document is not processed yet");

  const std::string& original = (*view)->text.original_md;
  const std::string& anonymized = (*view)->anonymized.markdown;
  text::Utf16Index original_index(original);
  text::Utf16Index anonymized_index(anonymized);
  nlohmann::json spans = nlohmann::json::array();
  for (const auto& span : (*view)->anonymized.spans) {
    spans.push_back({{"id", span.entity_id},
                     {"entity_type", span.entity->entity_type},
                     {"original_text", original.substr(span.original_start, span.original_end - span.original_start)},
                     {"pseudonym", span.entity->pseudonym},
                     {"original_start", original_index.to_utf16(span.original_start)},
                     {"original_end", original_index.to_utf16(span.original_end)},
                     {"anonymized_start", anonymized_index.to_utf16(span.anonymized_start)},
                     {"anonymized_end", anonymized_index.to_utf16(span.anonymized_end)}});
  }
  nlohmann::json out = {{"id", (*view)->text.document.id},
                        {"filename", (*view)->text.document.filename},
                        {"original_md", original},
                        {"anonymized_md", anonymized},
                        {"spans", std::move(spans)},
                        {"images", nlohmann::json::array()}};
  return http::Response::json(200, out);
}

}  // namespace

void add_content_routes(http::Router& router, App& app) {
  router.add("GET", "/api/documents/{id}/content", [&app](http::Request& r) { return content(app, r); });
}

}  // namespace brisel::api
