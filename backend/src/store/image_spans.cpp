#include "store/image_spans.hpp"

#include <string>

#include "store/term_match.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"

namespace brisel::store {

namespace {

struct WordPlace {
  std::size_t start = 0;
  std::size_t end = 0;
};

// The words as one text the term finder reads (words joined by spaces, lines by line feeds), each
// word escaped so that a backslash read by OCR stays a backslash, with the byte range of each word.
std::string picture_text(const std::vector<pictures::OcrWord>& words, std::vector<WordPlace>& places) {
  std::string out;
  places.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += words[i].line == words[i - 1].line ? ' ' : '\n';
    const std::size_t start = out.size();
    out += text::escape_markdown(words[i].text);
    places.push_back({start, out.size()});
  }
  return out;
}

}  // namespace

std::vector<ImageSpan> image_spans(const std::vector<pictures::OcrWord>& words, const std::vector<EntityRecord>& rows) {
  std::vector<ImageSpan> spans;
  if (words.empty()) return spans;
  std::vector<WordPlace> places;
  const TermFinder finder(picture_text(words, places));
  for (const auto& row : rows) {
    if (row.is_deanonymized) continue;
    const std::string key = text::match_key(row.original_text);
    if (key.empty()) continue;
    for (const TextRange& range : finder.find(key)) {
      // The words the range touches: from the first that ends after its start to the last that
      // starts before its end.
      std::size_t first = 0;
      while (first < places.size() && places[first].end <= range.start) ++first;
      std::size_t last = first;
      while (last + 1 < places.size() && places[last + 1].start < range.end) ++last;
      if (first >= places.size() || words[first].line != words[last].line) continue;
      ImageSpan span{&row, {}};
      for (std::size_t i = first; i <= last; ++i) span.rects.push_back(words[i].box);
      spans.push_back(std::move(span));
    }
  }
  return spans;
}

std::uint64_t picture_version(const std::vector<ImageSpan>& spans) {
  // FNV-1a over the boxes in order, cut to 53 bits.
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&hash](std::int64_t value) {
    for (int i = 0; i < 8; ++i) {
      hash ^= static_cast<std::uint64_t>(value >> (8 * i)) & 0xFFu;
      hash *= 1099511628211ull;
    }
  };
  for (const auto& span : spans)
    for (const auto& box : span.rects) {
      mix(box.x);
      mix(box.y);
      mix(box.w);
      mix(box.h);
    }
  return hash & ((std::uint64_t{1} << 53) - 1);
}

std::vector<pictures::Box> redaction_boxes(const std::vector<ImageSpan>& spans) {
  std::vector<pictures::Box> boxes;
  for (const auto& span : spans) boxes.insert(boxes.end(), span.rects.begin(), span.rects.end());
  return boxes;
}

}  // namespace brisel::store
