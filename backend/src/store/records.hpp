// Rows of the service's tables as the rest of the service sees them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace brisel::store {

struct SessionRecord {
  std::string id;
  std::string name;
  std::string pseudonym_prefixes = "{}";  // JSON object: entity type → prefix
  std::string created_at;
  std::int64_t document_count = 0;
};

struct DocumentRecord {
  std::string id;
  std::string session_id;
  std::string filename;
  std::string format;
  std::string status;  // queued, processing, done, error
  std::optional<std::string> error_message;
  std::string created_at;
};

struct EntityRecord {
  std::int64_t id = 0;
  std::string session_id;
  std::string entity_type;
  std::string original_text;
  std::string pseudonym;
  bool is_deanonymized = false;
  bool is_manual = false;
};

// Where an entity stands in a document's original Markdown (UTF-8 bytes).
struct Occurrence {
  std::int64_t entity_id = 0;
  std::size_t start = 0;
  std::size_t end = 0;
};

}  // namespace brisel::store
