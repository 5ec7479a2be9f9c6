// POST /api/sessions/{id}/search: the session's documents that hold the query, with their matches.
#include "api/app.hpp"
#include "api/responses.hpp"
#include "store/search.hpp"
#include "store/sessions.hpp"

namespace brisel::api {

namespace {

// Only the two exact spellings are accepted; there is no default view, so a missing or misspelt
// view_mode ends the request as unprocessable.
Result<store::SearchView> view_member(const nlohmann::json& body) {
  auto mode = string_member(body, "view_mode");
  if (!mode) return brisel::error(mode.error());
  if (*mode == "review") return store::SearchView::Review;
  if (*mode == "anonymized") return store::SearchView::Anonymized;
  return brisel::error("view_mode: \"review\" or \"anonymized\" is expected");
}

// Writes out the listed matches only. Their number is not taken as the match count, which the
// caller reads from the separate count field.
nlohmann::json matches_json(const store::TextMatches& matches) {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& match : matches.listed)
    out.push_back({{"line_number", match.line_number},
                   {"snippet", match.snippet.text},
                   {"match_offset_in_snippet", match.snippet.match_offset},
                   {"match_length", match.snippet.match_length}});
  return out;
}

// The body is checked completely before a database connection is asked for, so a malformed request
// costs no store work.
http::Response search(App& app, http::Request& request) {
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto query = string_member(*body, "query");
  if (!query) return unprocessable(query.error());
  auto view = view_member(*body);
  if (!view) return unprocessable(view.error());

  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The outer result tells whether the lookup worked, the inner one whether the session exists:
  // the first failure is an internal error, the second a 404.
  auto session = store::find_session(**db, *request.param("id"));
  if (!session) return internal_error(session.error());
  if (!*session) return not_found("Session");

  auto found = store::search_session(**db, (*session)->id, store::TextSearch(*query), *view);
  if (!found) return internal_error(found.error());
  nlohmann::json results = nlohmann::json::array();
  // Summed from the documents' counts, not from the snippets sent: documents with counts 3 and 5
  // give total_matches 8, however many matches each one lists.
  std::size_t total = 0;
  for (const auto& document : *found) {
    total += document.matches.count;
    results.push_back({{"document_id", document.document_id},
                       {"filename", document.filename},
                       {"match_count", document.matches.count},
                       {"matches", matches_json(document.matches)}});
  }
  return http::Response::json(200, {{"results", results}, {"total_matches", total}});
}

}  // namespace

void add_search_routes(http::Router& router, App& app) {
  router.add("POST", "/api/sessions/{id}/search", [&app](http::Request& r) { return search(app, r); });
}

}  // namespace brisel::api
