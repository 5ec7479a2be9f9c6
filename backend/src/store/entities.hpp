// Queries on entities and their occurrences.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/result.hpp"
#include "store/pictures.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

// What processing found in a document: a range of its original Markdown, the type, the text as read
// (escapes removed) and its match key.
struct Detected {
  std::size_t start = 0;
  std::size_t end = 0;
  std::string entity_type;
  std::string original_text;
  std::string match_key;
};

// The prefix of a type in a session: the session's own choice, else the type's name.
std::string pseudonym_prefix(const std::string& prefixes_json, const std::string& entity_type);

// The next "{prefix}_{n}" of that type in the session: n counts per session and type, is never reused,
// and skips pseudonyms already taken in the session. Call inside a write transaction.
Result<std::string> allocate_pseudonym(Connection& db, const std::string& session_id, const std::string& entity_type,
                                       const std::string& prefix);

// The session's entity with that match key, created (with a new pseudonym) when there is none.
Result<std::int64_t> find_or_create_entity(Connection& db, const std::string& session_id, const std::string& prefixes_json,
                                           const Detected& detected);

// What processing found in a document's pictures: the pictures with their words, and the findings in
// those words. Such findings become entities of the session but occurrences of none: they stand in no
// Markdown (their places in the pictures are derived on read).
struct ProcessedPictures {
  std::vector<PictureRecord> pictures;
  std::vector<Detected> found;
};

// Stores a processed document in one transaction: its Markdown, its occurrences (entities found or
// created, the session's dictionary terms placed ahead of detection), its pictures and status "done".
// False when the document was deleted or is no longer being processed.
Result<bool> save_processed(Connection& db, const std::string& document_id, const std::string& original_md,
                            const std::string& encoding, const std::vector<Detected>& found,
                            const ProcessedPictures& pictures = {});

// Occurrences of a document, ordered by start.
Result<std::vector<Occurrence>> document_occurrences(Connection& db, const std::string& document_id);
// The entities those occurrences belong to, by id.
Result<std::unordered_map<std::int64_t, EntityRecord>> document_entities(Connection& db, const std::string& document_id);

}  // namespace brisel::store
