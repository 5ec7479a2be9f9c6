#include "pipeline/process_document.hpp"

#include "formats/document_format.hpp"
#include "pipeline/reader_process.hpp"
#include "pipeline/picture_processing.hpp"
#include "text/markdown.hpp"
#include "text/normalize.hpp"

namespace brisel::pipeline {

std::vector<store::Detected> detect_in_markdown(const detect::Analyzer& analyzer, std::string_view markdown) {
  text::DetectionView view = text::detection_view(markdown);
  std::vector<store::Detected> found;
  for (const auto& finding : analyzer.analyze(view.text)) {
    if (finding.end <= finding.start || finding.end > view.text.size()) continue;
    store::Detected item;
    item.start = view.source_offset[finding.start];
    item.end = view.source_offset[finding.end];  // after an escaped last character, not inside its escape
    item.entity_type = finding.type;
    item.original_text = view.text.substr(finding.start, finding.end - finding.start);
    item.match_key = text::match_key(item.original_text);
    if (item.match_key.empty()) continue;
    found.push_back(std::move(item));
  }
  return found;
}

namespace {

// Office files, PDFs and pictures go through large parsing libraries: they are read in a child
// process, so that a hostile one costs its own document and not the service.
bool read_apart(formats::Format format) {
  using formats::Format;
  return format == Format::Docx || format == Format::Xlsx || format == Format::Pptx || format == Format::Pdf ||
         format == Format::Image;
}

Result<ReadDocument> read_document(std::string_view filename, std::string_view bytes) {
  if (!reader_process_enabled() || !read_apart(formats::format_of(filename))) {
    auto read = formats::to_markdown(filename, bytes);
    if (!read) return brisel::error(read.error());
    return ReadDocument{std::move(*read), std::nullopt};
  }
  static const ReaderLimits limits = reader_limits_from_environment();
  return read_in_child(filename, bytes, limits);
}

}  // namespace

Result<Processed> process_file(const detect::Analyzer& analyzer, std::string_view filename, std::string_view bytes) {
  auto converted = read_document(filename, bytes);
  if (!converted) return brisel::error(converted.error());
  Processed out;
  // The words the reader process read already (or why it could not); else they are read here.
  if (converted->words && !*converted->words) return brisel::error(converted->words->error());
  auto pictures = converted->words ? process_pictures(analyzer, std::move(converted->pictures), std::move(**converted->words))
                                   : process_pictures(analyzer, std::move(converted->pictures));
  if (!pictures) return brisel::error(pictures.error());
  out.pictures = std::move(*pictures);
  out.found = detect_in_markdown(analyzer, converted->markdown);
  out.markdown = std::move(converted->markdown);
  out.encoding = std::move(converted->encoding);
  return out;
}

}  // namespace brisel::pipeline
