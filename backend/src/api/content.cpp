// GET /api/documents/{id}/content: both Markdown texts and one span per occurrence, with offsets in
// UTF-16 code units (the page slices JavaScript strings).
#include <string_view>

#include "api/app.hpp"
#include "api/document_view.hpp"
#include "api/json_writer.hpp"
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
  const auto& spans = (*view)->anonymized.spans;
  text::Utf16Index original_index(original);
  text::Utf16Index anonymized_index(anonymized);

  std::string out;
  out.reserve(original.size() + anonymized.size() + spans.size() * 220 + 256);
  out += "{\"id\":";
  append_json_string(out, (*view)->text.document.id);
  out += ",\"filename\":";
  append_json_string(out, (*view)->text.document.filename);
  out += ",\"original_md\":";
  append_json_string(out, original);
  out += ",\"anonymized_md\":";
  append_json_string(out, anonymized);
  out += ",\"spans\":[";
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const auto& span = spans[i];
    if (i) out += ',';
    out += "{\"id\":";
    append_json_number(out, static_cast<std::uint64_t>(span.entity_id));
    out += ",\"entity_type\":";
    append_json_string(out, span.entity->entity_type);
    out += ",\"original_text\":";
    append_json_string(out, std::string_view(original).substr(span.original_start, span.original_end - span.original_start));
    out += ",\"pseudonym\":";
    append_json_string(out, span.entity->pseudonym);
    out += ",\"original_start\":";
    append_json_number(out, original_index.to_utf16(span.original_start));
    out += ",\"original_end\":";
    append_json_number(out, original_index.to_utf16(span.original_end));
    out += ",\"anonymized_start\":";
    append_json_number(out, anonymized_index.to_utf16(span.anonymized_start));
    out += ",\"anonymized_end\":";
    append_json_number(out, anonymized_index.to_utf16(span.anonymized_end));
    out += '}';
  }
  out += "],\"images\":[]}";
  http::Response response;
  response.body = std::move(out);
  response.set_header("Content-Type", "application/json");
  response.set_header("Cache-Control", "no-store");
  return response;
}
}  // namespace

void add_content_routes(http::Router& router, App& app) {
  router.add("GET", "/api/documents/{id}/content", [&app](http::Request& r) { return content(app, r); });
}

}  // namespace brisel::api
