// A processed document as the API shows it: original and anonymized Markdown with its spans.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "shell/result.hpp"
#include "store/anonymize.hpp"
#include "store/documents.hpp"
#include "store/sqlite.hpp"

namespace brisel::api {

struct DocumentView {
  store::DocumentText text;
  std::unordered_map<std::int64_t, store::EntityRecord> entities;
  store::AnonymizedDocument anonymized;  // its spans point into `entities`
};

// Nothing when the document does not exist.
Result<std::optional<DocumentView>> load_document_view(store::Connection& db, const std::string& document_id);

}  // namespace brisel::api
