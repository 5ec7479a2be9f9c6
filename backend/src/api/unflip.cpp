// POST /api/documents/{id}/images/{imageId}/unflip: a page shown as a picture (its text layer was
// unusable) is shown as the text OCR read in it from then on. The reviewer was told that this text
// may be imperfect and that the change cannot be undone; the redactions stay in place.
#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/review.hpp"
#include "pipeline/process_document.hpp"
#include "store/unflip.hpp"

namespace brisel::api {

namespace {

http::Response unflip(App& app, http::Request& request) {
  const std::string& document_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto session = document_session(**db, document_id);
  if (auto* answer = std::get_if<http::Response>(&session)) return std::move(*answer);
  const detect::Analyzer* analyzer = app.pipeline.analyzer();
  if (!analyzer) return http::Response::error(503, "The detector is still loading; try again in a moment");

  auto outcome = store::restore_page_text(**db, document_id, *request.param("imageId"), [analyzer](std::string_view markdown) {
    return pipeline::detect_in_markdown(*analyzer, markdown);
  });
  if (!outcome) return internal_error(outcome.error());
  if (const auto* refusal = std::get_if<store::Refusal>(&*outcome)) return refusal_answer(*refusal);
  return http::Response::no_content();
}

}  // namespace

void add_unflip_routes(http::Router& router, App& app) {
  router.add("POST", "/api/documents/{id}/images/{imageId}/unflip", [&app](http::Request& r) { return unflip(app, r); });
}

}  // namespace brisel::api
