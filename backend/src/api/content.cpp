// GET /api/documents/{id}/content: both Markdown texts and one span per occurrence, with offsets in
// UTF-16 code units (the page slices JavaScript strings), and the document's pictures with the boxes
// of the entities found in them.
#include <string_view>

#include "api/app.hpp"
#include "api/document_view.hpp"
#include "api/json_writer.hpp"
#include "api/picture_views.hpp"
#include "api/responses.hpp"
#include "text/offsets.hpp"

namespace brisel::api {

namespace {

// Coordinates are clamped at zero before the cast, because a negative int would turn into a huge
// unsigned number: -1 is written as 0, not as 18446744073709551615.
void append_box(std::string& out, const pictures::Box& box) {
  // Boxes lie inside their picture; a negative number would only come from a damaged row.
  auto number = [&out](int value) { append_json_number(out, static_cast<std::uint64_t>(value < 0 ? 0 : value)); };
  out += "{\"x\":";
  number(box.x);
  out += ",\"y\":";
  number(box.y);
  out += ",\"w\":";
  number(box.w);
  out += ",\"h\":";
  number(box.h);
  out += '}';
}

// Writes one entity with all its boxes in this picture, so an entity found twice in it can be one
// object with two rects. The entity is reached through a pointer, which must still be valid here.
void append_image_span(std::string& out, const store::ImageSpan& span) {
  out += "{\"mapping_id\":";
  append_json_number(out, static_cast<std::uint64_t>(span.entity->id));
  out += ",\"entity_type\":";
  append_json_string(out, span.entity->entity_type);
  out += ",\"original_text\":";
  append_json_string(out, span.entity->original_text);
  out += ",\"pseudonym\":";
  append_json_string(out, span.entity->pseudonym);
  out += ",\"rects\":[";
  for (std::size_t i = 0; i < span.rects.size(); ++i) {
    // The comma goes before every element but the first, so an empty list stays "[]" and no comma
    // trails. The other loops in this file do the same.
    if (i) out += ',';
    append_box(out, span.rects[i]);
  }
  out += "]}";
}

// Every picture of the document, in document order, with the boxes of the hidden entities in it.
void append_images(std::string& out, const PicturesView& view) {
  out += '[';
  for (std::size_t i = 0; i < view.pictures.size(); ++i) {
    const PictureView& item = view.pictures[i];
    if (i) out += ',';
    out += "{\"id\":";
    append_json_string(out, item.picture.picture_id);
    out += ",\"width\":";
    append_json_number(out, static_cast<std::uint64_t>(item.picture.width));
    out += ",\"height\":";
    append_json_number(out, static_cast<std::uint64_t>(item.picture.height));
    out += ",\"version\":";
    append_json_number(out, item.version);
    // The key is part of both literals, so the flag is written as a JSON boolean without a helper.
    out += item.picture.is_page_flip ? ",\"is_page_flip\":true" : ",\"is_page_flip\":false";
    out += ",\"pii_spans\":[";
    for (std::size_t k = 0; k < item.spans.size(); ++k) {
      if (k) out += ',';
      append_image_span(out, item.spans[k]);
    }
    out += "]}";
  }
  out += ']';
}

// Builds the whole answer by hand in one string: both texts, then the spans, then the pictures.
// Nothing is sent until it is complete, so a failure at any step can still answer with an error
// alone.
http::Response content(App& app, http::Request& request) {
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto view = load_document_view(**db, *request.param("id"));
  if (!view) return internal_error(view.error());
  if (!*view) return not_found("Document");
  if ((*view)->text.document.status != "done") return http::Response::error(409, "The document is not processed yet");

  // These refer into the view instead of copying the texts, so the view has to stay alive and
  // unchanged until the answer is written.
  const std::string& original = (*view)->text.original_md;
  const std::string& anonymized = (*view)->anonymized.markdown;
  const auto& spans = (*view)->anonymized.spans;
  // Span offsets count UTF-8 bytes, and each text needs its own index because pseudonyms shift
  // positions. In "né le" the é takes two bytes but one UTF-16 unit, so byte offset 3, just after
  // it, becomes 2.
  text::Utf16Index original_index(original);
  text::Utf16Index anonymized_index(anonymized);

  std::string out;
  // An estimate that spares reallocations, not a limit: two texts of 10,000 bytes and 50 spans
  // reserve 31,256 bytes. Escaping or long names may exceed it, and the string then grows.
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
    // Cut from the document itself, so it shows this occurrence as written there, whatever text
    // the entity record holds. The cut uses the byte offsets; the UTF-16 values written below
    // would land in the wrong place after any non-ASCII character.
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
  out += "],\"images\":";
  auto pictures = load_pictures_view(**db, (*view)->text.document.session_id, (*view)->text.document.id);
  // Returning here drops the half-built JSON, so the client gets a proper error instead of a
  // truncated object.
  if (!pictures) return internal_error(pictures.error());
  append_images(out, *pictures);
  out += '}';
  http::Response response;
  response.body = std::move(out);
  response.set_header("Content-Type", "application/json");
  // The answer carries the original, unpseudonymized text, so no cache may keep a copy.
  response.set_header("Cache-Control", "no-store");
  return response;
}
}  // namespace

// The {id} in the pattern is what content() dereferences without a check, and what the access
// guard compares with the user's own documents.
void add_content_routes(http::Router& router, App& app) {
  router.add("GET", "/api/documents/{id}/content", [&app](http::Request& r) { return content(app, r); });
}

}  // namespace brisel::api
