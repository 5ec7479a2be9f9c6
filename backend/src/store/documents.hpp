// Queries on documents and their original files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// In upload order.
Result<std::vector<DocumentRecord>> list_documents(Connection& db, const std::string& session_id);
Result<std::optional<DocumentRecord>> find_document(Connection& db, const std::string& id);
Result<bool> document_name_taken(Connection& db, const std::string& session_id, const std::string& filename);
// Inserts a queued document with its original file (inside the caller's transaction).
Status insert_document(Connection& db, const DocumentRecord& document, std::string_view bytes);
// Deletes it with its file and occurrences; it reads "Cancelled" from then on. False when unknown.
Result<bool> delete_document(Connection& db, const std::string& id);
Result<bool> is_cancelled(Connection& db, const std::string& id);

// Documents whose processing has not ended, oldest first (resumed at start).
Result<std::vector<std::string>> unsettled_documents(Connection& db);
// Moves a queued document to processing; false when it is no longer queued or gone.
Result<bool> claim_document(Connection& db, const std::string& id);
// Puts documents left "processing" by a stop back into the queue.
Status requeue_processing(Connection& db);
Status set_error(Connection& db, const std::string& id, const std::string& message);

struct DocumentSource {
  std::string session_id;
  std::string filename;
  std::string bytes;
  std::string pseudonym_prefixes;
};
Result<std::optional<DocumentSource>> load_source(Connection& db, const std::string& id);

struct DocumentText {
  DocumentRecord document;
  std::string original_md;
  std::string encoding;
  std::int64_t content_version = 0;
};
Result<std::optional<DocumentText>> load_text(Connection& db, const std::string& id);
Result<std::string> load_original_bytes(Connection& db, const std::string& id);

// Forget cancellation marks older than a day (nobody watches that long).
Status prune_cancelled(Connection& db);

}  // namespace brisel::store
