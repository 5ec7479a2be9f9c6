// The pictures of a document read while it is processed: their size checked, their words read by
// OCR (in the reader process, where the document was read; else on the processing thread, which
// keeps its own engine), and the personal data in those words found like the text's, so that it
// becomes an entity of the session even when no text names it.
#pragma once

#include <string>
#include <vector>

#include "detect/analyzer.hpp"
#include "formats/document_format.hpp"
#include "pictures/ocr.hpp"
#include "shell/result.hpp"
#include "store/entities.hpp"

namespace brisel::pipeline {

// The words as text: joined by spaces, lines by line feeds.
std::string ocr_text(const std::vector<pictures::OcrWord>& words);

// The words OCR reads in each picture. Fails with the first picture's failure (too large, damaged, OCR
// unavailable): a picture whose words cannot be read could hold personal data that would then be shown
// unredacted.
Result<pictures::PictureWords> read_picture_words(const std::vector<formats::Picture>& found,
                                                  const pictures::OcrOptions& options = {});

// With the words read already, one list per picture.
Result<store::ProcessedPictures> process_pictures(const detect::Analyzer& analyzer, std::vector<formats::Picture> found,
                                                  pictures::PictureWords words);
// Reads the words here first (read_picture_words).
Result<store::ProcessedPictures> process_pictures(const detect::Analyzer& analyzer, std::vector<formats::Picture> found,
                                                  const pictures::OcrOptions& options = {});

}  // namespace brisel::pipeline
