// A change the service refuses for a reason the user can act on: an HTTP status and the `detail` the
// page reads (a text, or an object with a `code`). Internal failures stay errors of a Result.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace brisel::store {

struct Refusal {
  unsigned status = 409;
  nlohmann::json detail;
};

// Either what the change gives back, or why it was refused (and nothing was changed).
template <class T>
using Outcome = std::variant<T, Refusal>;

inline Refusal refuse(unsigned status, std::string detail) { return Refusal{status, std::move(detail)}; }

// A text occurs as plain text in a document, so readers could not tell it from a pseudonym.
struct DriftOffender {
  std::string pseudonym;
  std::string document_id;
  std::string filename;
};

inline Refusal regeneration_drift(const std::vector<DriftOffender>& offenders) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& o : offenders)
    list.push_back({{"pseudonym", o.pseudonym}, {"document_id", o.document_id}, {"filename", o.filename}});
  nlohmann::json detail = {{"code", "regeneration_refused_drift"}, {"offenders", list}};
  if (!offenders.empty()) detail["document_id"] = offenders.front().document_id;
  return Refusal{409, std::move(detail)};
}

inline Refusal undo_drift(const std::string& pseudonym, const std::optional<std::string>& document_id) {
  nlohmann::json detail = {{"code", "undo_refused_drift"}, {"pseudonym", pseudonym}};
  if (document_id) detail["document_id"] = *document_id;
  return Refusal{409, std::move(detail)};
}

}  // namespace brisel::store
