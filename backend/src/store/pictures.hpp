// Queries on the pictures of processed documents: written with the document, read by the content and
// picture endpoints.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "pictures/ocr.hpp"
#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

struct PictureRecord {
  std::string picture_id;  // "img-1", "page-2", …
  std::string media_type;
  int width = 0;
  int height = 0;
  bool is_page_flip = false;
  std::string bytes;  // left empty by the listing
  std::vector<pictures::OcrWord> words;
};

// Replaces the document's pictures by these (inside the caller's transaction).
Status replace_pictures(Connection& db, const std::string& document_id, const std::vector<PictureRecord>& pictures);

// The document's pictures in document order, without their bytes.
Result<std::vector<PictureRecord>> list_pictures(Connection& db, const std::string& document_id);
// One picture with its bytes; nothing when the document has no picture of that id.
Result<std::optional<PictureRecord>> find_picture(Connection& db, const std::string& document_id,
                                                  const std::string& picture_id);

// The words as stored, and back; stored words that cannot be read fail.
std::string words_json(const std::vector<pictures::OcrWord>& words);
Result<std::vector<pictures::OcrWord>> words_from_json(std::string_view json);

}  // namespace brisel::store
