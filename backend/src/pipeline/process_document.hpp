// What processing makes of one uploaded file: its Markdown, how it was decoded, what the analyzer
// found in it (as ranges of that Markdown), and its pictures with what was found in their words.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "detect/analyzer.hpp"
#include "shell/result.hpp"
#include "store/entities.hpp"

namespace brisel::pipeline {

struct Processed {
  std::string markdown;
  std::string encoding;
  std::vector<store::Detected> found;
  store::ProcessedPictures pictures;
};

Result<Processed> process_file(const detect::Analyzer& analyzer, std::string_view filename, std::string_view bytes);

// The analyzer's findings in a Markdown text, mapped back from the text it reads (escapes removed)
// to the Markdown's own byte ranges.
std::vector<store::Detected> detect_in_markdown(const detect::Analyzer& analyzer, std::string_view markdown);

}  // namespace brisel::pipeline
