// Where the session's hidden entities stand in a picture, derived from the words OCR read in it on
// every read, like the anonymized Markdown: a rename, a merge or a row put in clear shows at once.
#pragma once

#include <cstdint>
#include <vector>

#include "pictures/ocr.hpp"
#include "store/records.hpp"

namespace brisel::store {

struct ImageSpan {
  const EntityRecord* entity = nullptr;  // points into the rows given
  std::vector<pictures::Box> rects;      // one per word
};

// For every row not in clear, each run of consecutive words on one line that reads as the row's text
// (same match key, whole words: punctuation around a word may stand inside its box) gives a span with
// the boxes of those words. In row order, then word order.
std::vector<ImageSpan> image_spans(const std::vector<pictures::OcrWord>& words, const std::vector<EntityRecord>& rows);

// A number that changes when the boxes to black out change (a stable hash of them, within the integers
// a JavaScript number holds exactly), so that the page fetches the redacted picture again.
std::uint64_t picture_version(const std::vector<ImageSpan>& spans);

// Every rect of every span.
std::vector<pictures::Box> redaction_boxes(const std::vector<ImageSpan>& spans);

}  // namespace brisel::store
