// What the review endpoints (entity edits, selection, propagation, dictionary, undo) share: the
// Mapping record, refusals as answers, and the lookups every one of them starts with.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "api/app.hpp"
#include "api/responses.hpp"
#include "http/message.hpp"
#include "shell/result.hpp"
#include "store/change_set.hpp"
#include "store/refusal.hpp"
#include "store/sqlite.hpp"

namespace brisel::api {

// {id, entity_type, original_text, pseudonym, is_deanonymized, is_manual}
nlohmann::json mapping_json(const store::EntityRow& row);

// 4xx with the refusal's detail, a text or an object with its code.
http::Response refusal_answer(const store::Refusal& refusal);

// The answer of a store change: its value turned into an answer, or the refusal; a 404 refusal names
// `what` was not found ("Span", "Mapping").
template <class T, class Answer>
http::Response outcome_answer(const Result<store::Outcome<T>>& outcome, std::string_view what, Answer answer);

// An entity type member: a known type, or nullopt for null and absent (the caller detects the type).
Result<std::optional<std::string>> entity_type_member(const nlohmann::json& body, std::string_view name);

// The type of a text the user marked: what the analyzer recognises, else PERSONNE.
std::string classify(App& app, std::string_view text);

// The checks every review request starts with: nothing when the session exists, else the answer.
std::optional<http::Response> session_missing(store::Connection& db, const std::string& session_id);
// The session of the document, or the answer when there is no such document.
std::variant<std::string, http::Response> document_session(store::Connection& db, const std::string& document_id);

// An id from the path, or nullopt when it is not a positive number.
std::optional<std::int64_t> id_param(const http::Request& request, const std::string& name);

// --- template definition

template <class T, class Answer>
http::Response outcome_answer(const Result<store::Outcome<T>>& outcome, std::string_view what, Answer answer) {
  if (!outcome) return internal_error(outcome.error());
  if (const auto* refusal = std::get_if<store::Refusal>(&*outcome)) {
    if (refusal->status == 404) return not_found(what);
    return refusal_answer(*refusal);
  }
  return answer(std::get<T>(*outcome));
}

}  // namespace brisel::api
