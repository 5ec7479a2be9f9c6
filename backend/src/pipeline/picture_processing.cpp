/*
 * Turns the pictures of a document into records ready to store, together with the personal data
 * found in their words. The words come from read_picture_words or from the caller; either way the
 * three-argument process_pictures with ready words does the rest. Pictures and word lists are
 * matched by index alone, and the first failure ends the whole run.
 */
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

Result<pictures::PictureWords> read_picture_words(const std::vector<formats::Picture>& found,
                                                  const pictures::OcrOptions& options) {
  pictures::PictureWords out;
  out.reserve(found.size());
  for (const auto& picture : found) {
    auto words = pictures::read_words(picture.bytes, options);  // checks the size first
    if (!words) return brisel::error(words.error());
    out.push_back(std::move(*words));
  }
  return out;
}

Result<store::ProcessedPictures> process_pictures(const detect::Analyzer& analyzer, std::vector<formats::Picture> found,
                                                  pictures::PictureWords words) {
  // A shorter list would be read past its end below.
  if (words.size() != found.size())
    return brisel::error("the words of " + std::to_string(words.size()) + " pictures came for " + std::to_string(found.size()));
  // The findings of all pictures share one list; their offsets count within the escaped words of
  // their own picture, not within the document's Markdown.
  store::ProcessedPictures out;
  out.pictures.reserve(found.size());
  for (std::size_t i = 0; i < found.size(); ++i) {
    formats::Picture& picture = found[i];
    // From the header alone: the picture itself was decoded where its words were read.
    auto size = pictures::picture_size(picture.bytes);
    if (!size) return brisel::error(size.error());
    // Escaped, the words read as the analyzer's text exactly, whatever punctuation OCR saw.
    for (auto& item : detect_in_markdown(analyzer, text::escape_markdown(ocr_text(words[i])))) out.found.push_back(std::move(item));
    // Last in the loop, because it moves out the bytes and words that the steps above read.
    out.pictures.push_back(store::PictureRecord{std::move(picture.id), std::move(picture.media_type), size->width,
                                                size->height, picture.is_page_flip, std::move(picture.bytes),
                                                std::move(words[i])});
  }
  return out;
}

Result<store::ProcessedPictures> process_pictures(const detect::Analyzer& analyzer, std::vector<formats::Picture> found,
                                                  const pictures::OcrOptions& options) {
  auto words = read_picture_words(found, options);
  if (!words) return brisel::error(words.error());
  return process_pictures(analyzer, std::move(found), std::move(*words));
}

}  // namespace brisel::pipeline
