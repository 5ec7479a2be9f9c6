// PATCH /api/documents/{id}/spans/{spanId} and PATCH /api/sessions/{id}/mappings/{mappingId}: one edit
// of an entity behind both (a span's id is its entity's). An edit from a span is a step of its
// document for undo; an edit from the dictionary belongs to the session.
#include <fmt/format.h>

#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/review.hpp"
#include "store/entity_edits.hpp"

namespace brisel::api {

namespace {

// An absent or null member reads as false, so a client may leave the flag out. A value of another
// type, such as 1 or "true" in quotes, is an error that names the member instead of being taken
// for false.
Result<bool> flag_member(const nlohmann::json& body, std::string_view name) {
  auto it = body.find(name);
  if (it == body.end() || it->is_null()) return false;
  if (!it->is_boolean()) return brisel::error(fmt::format("{}: true or false is expected", name));
  return it->get<bool>();
}

// Absent and null both give Ask, so a client that has not chosen yet need not send the member.
Result<store::DeanonymizeScope> scope_member(const nlohmann::json& body) {
  auto it = body.find("scope");
  if (it == body.end() || it->is_null()) return store::DeanonymizeScope::Ask;
  // Comparing a JSON value with a text gives false for a number or an object, so those fall
  // through to the error at the end too.
  if (*it == "string") return store::DeanonymizeScope::String;
  if (*it == "entity") return store::DeanonymizeScope::Entity;
  return brisel::error("scope: \"string\", \"entity\" or null is expected");
}

// The Edit body: `action` with its value, `confirm_merge`, `scope`.
Result<store::EditRequest> edit_request(const http::Request& request) {
  // Each failure returns at once with the message for the client; `edit` sends it as
  // unprocessable, so no half-filled request gets to the store.
  auto body = json_object(request);
  if (!body) return brisel::error(body.error());
  auto action = string_member(*body, "action");
  if (!action) return brisel::error(action.error());
  store::EditRequest edit;
  if (*action == "change_pseudonym") {
    edit.action = store::EditAction::ChangePseudonym;
    auto pseudonym = string_member(*body, "new_pseudonym");
    if (!pseudonym) return brisel::error(pseudonym.error());
    edit.new_pseudonym = std::move(*pseudonym);
  } else if (*action == "change_type") {
    edit.action = store::EditAction::ChangeType;
    auto type = entity_type_member(*body, "new_entity_type");
    if (!type) return brisel::error(type.error());
    // `entity_type_member` can succeed without a value. A change of type would then have nothing
    // to set, so it is refused here, while adding a term in mappings.cpp falls back to `classify`.
    if (!*type) return brisel::error("new_entity_type: a value is required");
    edit.new_entity_type = std::move(**type);
  } else if (*action == "deanonymize") {
    edit.action = store::EditAction::Deanonymize;
  } else {
    return brisel::error("action: \"change_pseudonym\", \"change_type\" or \"deanonymize\" is expected");
  }
  // The flag and the scope are read whatever the action is, so a malformed `scope` is refused even
  // on a "change_type".
  auto confirm = flag_member(*body, "confirm_merge");
  if (!confirm) return brisel::error(confirm.error());
  edit.confirm_merge = *confirm;
  auto scope = scope_member(*body);
  if (!scope) return brisel::error(scope.error());
  edit.scope = *scope;
  return edit;
}

// The common end of both routes. A given `document_id` ties the edit to that document, nullopt
// leaves it to the session; `what` is the noun handed to `outcome_answer`.
http::Response edit(store::Connection& db, const http::Request& request, const std::string& session_id, std::int64_t entity_id,
                    const std::optional<std::string>& document_id, std::string_view what) {
  auto edit = edit_request(request);
  if (!edit) return unprocessable(edit.error());
  auto outcome = store::edit_entity(db, session_id, entity_id, *edit, document_id);
  return outcome_answer(outcome, what, [](const store::EntityRow& row) { return http::Response::json(200, mapping_json(row)); });
}

http::Response edit_span(App& app, http::Request& request) {
  const std::string& document_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  // The store edits by session, so the document is first resolved to its session. The variant
  // holds either that session's id or a finished answer, which is passed on unchanged.
  auto session = document_session(**db, document_id);
  if (auto* answer = std::get_if<http::Response>(&session)) return std::move(*answer);
  auto span = id_param(request, "spanId");
  // A span id that `id_param` cannot read is answered as not found, before the body is looked at.
  if (!span) return not_found("Span");
  return edit(**db, request, std::get<std::string>(session), *span, document_id, "Span");
}

http::Response edit_mapping(App& app, http::Request& request) {
  const std::string& session_id = *request.param("id");
  auto db = app.store.connection();
  if (!db) return internal_error(db.error());
  if (auto missing = session_missing(**db, session_id)) return std::move(*missing);
  auto mapping = id_param(request, "mappingId");
  if (!mapping) return not_found("Mapping");
  return edit(**db, request, session_id, *mapping, std::nullopt, "Mapping");
}

}  // namespace

// The handlers hold `app` by reference, so it must outlive the router.
void add_entity_edit_routes(http::Router& router, App& app) {
  router.add("PATCH", "/api/documents/{id}/spans/{spanId}", [&app](http::Request& r) { return edit_span(app, r); });
  router.add("PATCH", "/api/sessions/{id}/mappings/{mappingId}", [&app](http::Request& r) { return edit_mapping(app, r); });
}

}  // namespace brisel::api
