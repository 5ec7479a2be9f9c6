// Words in a picture, read by Tesseract, each with the box where it stands, so that the personal
// data found in the words can be blacked out in the picture.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "pictures/picture_info.hpp"
#include "shell/result.hpp"

namespace brisel::pictures {

struct OcrWord {
  std::string text;  // UTF-8
  Box box;           // in pixels of the picture
  int line = 0;      // the line's index in reading order, from 0
  float confidence = 0;  // Tesseract's, 0 to 100
  int paragraph = 0;     // the paragraph's index in reading order, from 0 (a new block starts one too)
};

// The words of each picture of a document, in the pictures' order.
using PictureWords = std::vector<std::vector<OcrWord>>;

struct OcrOptions {
  std::string languages = "fra+eng";  // Tesseract's names, from the system's tessdata
};

// The words in reading order. Checks `picture_size` first. Each thread keeps one Tesseract engine
// for the languages it last used: loading them takes far longer than reading a page.
Result<std::vector<OcrWord>> read_words(std::string_view bytes, const OcrOptions& options = {});

}  // namespace brisel::pictures
