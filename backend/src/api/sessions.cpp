// GET/POST /api/sessions, PATCH/DELETE /api/sessions/{id}.
#include <fmt/format.h>

#include "api/app.hpp"
#include "api/responses.hpp"
#include "detect/analyzer.hpp"
#include "store/clock.hpp"
#include "store/sessions.hpp"

namespace brisel::api {

namespace {

// Both limits are compared with std::string::size, so they count UTF-8 bytes: a name in a
// non-Latin script reaches its limit with fewer characters.
constexpr std::size_t kMaxNameBytes = 200;
constexpr std::size_t kMaxPrefixBytes = 32;

// For "  Case 4 \n" first is 2 and last is 7, so 7 - 2 + 1 = 6 characters remain. Blank text must
// return early, since substr would throw on npos.
std::string trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// Shared by create and rename, so both keep the same rules. Trimming comes first: a line break at
// the end is dropped, one inside the name is refused.
Result<std::string> session_name(const nlohmann::json& body) {
  auto name = string_member(body, "name");
  if (!name) return name;
  std::string trimmed = trim(*name);
  if (trimmed.empty()) return brisel::error("name: must not be empty");
  if (trimmed.size() > kMaxNameBytes) return brisel::error(fmt::format("name: at most {} bytes", kMaxNameBytes));
  // The unsigned type matters: where char is signed, the bytes of a non-ASCII letter would be
  // negative, fall below 0x20 and be refused as control characters.
  for (unsigned char c : trimmed)
    if (c < 0x20 || c == 0x7f) return brisel::error("name: control characters are not allowed");
  return trimmed;
}

// Known entity types only; prefixes of A–Z, 0–9 and "_".
Result<std::string> prefixes_member(const nlohmann::json& body) {
  auto it = body.find("pseudonym_prefixes");
  // A missing member and an explicit null both mean no custom prefixes, stored as an empty JSON
  // object.
  if (it == body.end() || it->is_null()) return std::string("{}");
  if (!it->is_object()) return brisel::error("pseudonym_prefixes: an object from entity type to prefix is expected");
  nlohmann::json clean = nlohmann::json::object();
  // The first bad entry refuses the whole request. The accepted values are gathered in a fresh
  // object, so what is stored holds the trimmed prefixes and not the text as sent.
  for (const auto& [type, prefix] : it->items()) {
    if (!detect::is_entity_type(type)) return brisel::error(fmt::format("pseudonym_prefixes: unknown entity type \"{}\"", type));
    if (!prefix.is_string()) return brisel::error(fmt::format("pseudonym_prefixes.{}: a text is expected", type));
    std::string value = trim(prefix.get<std::string>());
    // Size counts bytes, but the loop below admits ASCII only, so for an accepted prefix bytes and
    // characters are the same.
    if (value.empty() || value.size() > kMaxPrefixBytes)
      return brisel::error(fmt::format("pseudonym_prefixes.{}: 1 to {} characters", type, kMaxPrefixBytes));
    for (char c : value)
      if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'))
        return brisel::error(fmt::format("pseudonym_prefixes.{}: only A–Z, 0–9 and _ are allowed", type));
    clean[type] = value;
  }
  return clean.dump();
}

// The list is asked for with the request's user_id, the same value create passes when it inserts a
// session.
http::Response list(App& app, http::Request& request) {
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto sessions = store::list_sessions(**db, request.user_id);
  if (!sessions) return internal_error(sessions.error());
  nlohmann::json out = nlohmann::json::array();
  for (const auto& s : *sessions) out.push_back(session_json(s));
  return http::Response::json(200, out);
}

http::Response create(App& app, http::Request& request) {
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto name = session_name(*body);
  if (!name) return unprocessable(name.error());
  auto prefixes = prefixes_member(*body);
  if (!prefixes) return unprocessable(prefixes.error());
  // The id and the time are made here, and the same record is inserted and answered, so the caller
  // gets both without a second read.
  store::SessionRecord session{store::new_id(), *name, *prefixes, store::now_iso8601(), 0};
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  if (auto st = store::insert_session(**db, session, request.user_id); !st) return internal_error(st.error());
  return http::Response::json(201, session_json(session));
}

http::Response rename(App& app, http::Request& request) {
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto name = session_name(*body);
  if (!name) return unprocessable(name.error());
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The route's pattern contains {id}, which is why the parameter is dereferenced without a test.
  const std::string& id = *request.param("id");
  auto renamed = store::rename_session(**db, id, *name);
  if (!renamed) return internal_error(renamed.error());
  // False means that no session had this id, which is a 404 and not a failure.
  if (!*renamed) return not_found("Session");
  // Only the name is known here, while the answer shows the full session, so the record is read
  // back after the change.
  auto session = store::find_session(**db, id);
  if (!session || !*session) return not_found("Session");
  return http::Response::json(200, session_json(**session));
}

http::Response remove(App& app, http::Request& request) {
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  auto gone = store::delete_session(**db, *request.param("id"));
  if (!gone) return internal_error(gone.error());
  if (!*gone) return not_found("Session");
  // Cancelled only after the deletion succeeded: a failed or unmatched delete returns above and
  // leaves the pipeline's work running. What to cancel comes from delete_session's own result, as
  // the rows can no longer be asked.
  app.pipeline.cancel(**gone);
  return http::Response::no_content();
}

}  // namespace

void add_session_routes(http::Router& router, App& app) {
  router.add("GET", "/api/sessions", [&app](http::Request& r) { return list(app, r); });
  router.add("POST", "/api/sessions", [&app](http::Request& r) { return create(app, r); });
  router.add("PATCH", "/api/sessions/{id}", [&app](http::Request& r) { return rename(app, r); });
  router.add("DELETE", "/api/sessions/{id}", [&app](http::Request& r) { return remove(app, r); });
}

}  // namespace brisel::api
