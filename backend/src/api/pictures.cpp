// GET /api/documents/{id}/images/{imageId}?mode=original|redacted&v=…: a picture of a document, as
// uploaded, or as PNG with the boxes of the session's hidden entities blacked out. The redacted
// picture is made anew on each request, from the current entities: the page asks for it once per
// version (the `v` it sends changes with the boxes) and the browser keeps it.
#include <string>

#include "api/app.hpp"
#include "api/picture_views.hpp"
#include "api/responses.hpp"
#include "pictures/redaction.hpp"
#include "store/documents.hpp"

namespace brisel::api {

namespace {

// The answer is the same for as long as the version stays: a day in the browser's own cache.
constexpr const char* kCacheWhileVersionHolds = "private, max-age=86400";

http::Response picture(App& app, http::Request& request) {
  const std::string& document_id = *request.param("id");
  const std::string& picture_id = *request.param("imageId");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto document = store::find_document(**db, document_id);
  if (!document) return internal_error(document.error());
  if (!*document) return not_found("Document");
  auto view = load_picture_view(**db, (*document)->session_id, document_id, picture_id);
  if (!view) return internal_error(view.error());
  if (!*view) return not_found("Image");

  auto mode = request.query.find("mode");
  const std::string mode_name = mode == request.query.end() ? "" : mode->second;
  if (mode_name != "original" && mode_name != "redacted")
    return unprocessable("mode: \"original\" or \"redacted\" is required");

  const PictureView& item = (*view)->pictures.front();
  http::Response response;
  if (mode_name == "original") {
    response.body = item.picture.bytes;
    response.set_header("Content-Type", item.picture.media_type);
    response.set_header("Cache-Control", kCacheWhileVersionHolds);
    return response;
  }
  auto redacted = pictures::redact(item.picture.bytes, store::redaction_boxes(item.spans));
  if (!redacted) return internal_error("Picture " + picture_id + " of " + document_id + " cannot be redacted: " + redacted.error());
  response.body = std::move(*redacted);
  response.set_header("Content-Type", "image/png");
  // Asked with another version than the current one, the answer must not be kept under that address.
  auto asked = request.query.find("v");
  const bool current = asked != request.query.end() && asked->second == std::to_string(item.version);
  response.set_header("Cache-Control", current ? kCacheWhileVersionHolds : "no-store");
  return response;
}

}  // namespace

void add_picture_routes(http::Router& router, App& app) {
  router.add("GET", "/api/documents/{id}/images/{imageId}", [&app](http::Request& r) { return picture(app, r); });
}

}  // namespace brisel::api
