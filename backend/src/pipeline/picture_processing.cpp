#include "pipeline/picture_processing.hpp"

#include "pictures/picture_info.hpp"
#include "pipeline/process_document.hpp"
#include "text/markdown.hpp"

namespace brisel::pipeline {

std::string ocr_text(const std::vector<pictures::OcrWord>& words) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += words[i].line == words[i - 1].line ? ' ' : '\n';
    out += words[i].text;
  }
  return out;
}

Result<store::ProcessedPictures> process_pictures(const detect::Analyzer& analyzer, std::vector<formats::Picture> found,
                                                  const pictures::OcrOptions& options) {
  store::ProcessedPictures out;
  out.pictures.reserve(found.size());
  for (auto& picture : found) {
    auto size = pictures::picture_size(picture.bytes);
    if (!size) return brisel::error(size.error());
    auto words = pictures::read_words(picture.bytes, options);
    if (!words) return brisel::error(words.error());
    // Escaped, the words read as the analyzer's text exactly, whatever punctuation OCR saw.
    for (auto& item : detect_in_markdown(analyzer, text::escape_markdown(ocr_text(*words)))) out.found.push_back(std::move(item));
    out.pictures.push_back(store::PictureRecord{std::move(picture.id), std::move(picture.media_type), size->width,
                                                size->height, picture.is_page_flip, std::move(picture.bytes),
                                                std::move(*words)});
  }
  return out;
}

}  // namespace brisel::pipeline
