// A session of processed documents under review: the edits, selections, propagations, dictionary terms
// and undos of the review endpoints, with the checks every change must pass (each span slices its
// pseudonym and its original text, the anonymized text is the original with its spans replaced, and
// the spans agree with the session's entities).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "server_fixture.hpp"

namespace itest {

class ReviewTest : public ServerTest {
 protected:
  // Creates a session (with these prefixes, when any) and uploads the texts as .txt documents.
  void open_session(const std::vector<std::pair<std::string, std::string>>& texts, const nlohmann::json& prefixes = nullptr);
  // Uploads more documents to the open session; their ids.
  std::vector<std::string> add_documents(const std::vector<std::pair<std::string, std::string>>& texts);

  nlohmann::json content(const std::string& document) const;
  // The session's mappings by original text.
  std::map<std::string, nlohmann::json> mappings() const;
  nlohmann::json mapping(const std::string& original_text) const;
  std::int64_t entity_id(const std::string& original_text) const { return mapping(original_text)["id"].get<std::int64_t>(); }

  // The Edit body as the page sends it: the value member only with its action.
  static nlohmann::json edit_body(const std::string& action, const std::string& value = {}, bool confirm_merge = false,
                                  const nlohmann::json& scope = nullptr);
  HttpResponse edit_span(const std::string& document, std::int64_t span, const nlohmann::json& body) const;
  HttpResponse edit_mapping(std::int64_t mapping, const nlohmann::json& body) const;
  HttpResponse select(const std::string& document, const std::string& text) const;
  HttpResponse propagate(const std::string& original_text, const std::string& pseudonym, const std::string& type) const;
  HttpResponse add_term(const std::string& text, const nlohmann::json& type = nullptr) const;
  HttpResponse undo(const std::string& document) const;

  // Every document's content and the mappings: what a change may alter and an undo must give back.
  nlohmann::json state() const;
  // The span invariants over every document of the session (gtest failures, with the document).
  void expect_consistent() const;

  std::string session;
  std::vector<std::string> documents;
};

// The `detail` object's `code`, or "" when the answer has none.
std::string code_of(const HttpResponse& response);
// The `detail` text, or "" when it is an object.
std::string detail_text(const HttpResponse& response);

}  // namespace itest
