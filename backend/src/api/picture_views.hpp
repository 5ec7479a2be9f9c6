// A document's pictures as the API shows them: each with the spans of the session's hidden entities
// in its words and the version of those boxes, read from one snapshot of the database.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/result.hpp"
#include "store/image_spans.hpp"
#include "store/pictures.hpp"
#include "store/sqlite.hpp"

namespace brisel::api {

struct PictureView {
  store::PictureRecord picture;
  std::vector<store::ImageSpan> spans;  // point into PicturesView::rows
  std::uint64_t version = 0;
};

struct PicturesView {
  std::vector<store::EntityRecord> rows;  // the session's entities; never changed after the spans are made
  std::vector<PictureView> pictures;
};

// Every picture of the document, without the bytes.
Result<PicturesView> load_pictures_view(store::Connection& db, const std::string& session_id,
                                        const std::string& document_id);
// One picture with its bytes; nothing when the document has none of that id.
Result<std::optional<PicturesView>> load_picture_view(store::Connection& db, const std::string& session_id,
                                                      const std::string& document_id, const std::string& picture_id);

}  // namespace brisel::api
