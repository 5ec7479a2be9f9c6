// The message a reader process sends back on its standard output: what `formats::to_markdown` gave,
// its Markdown and pictures (with the words OCR read in each, when they were read there) or its error
// text. Lengths are fixed-width little-endian integers; the
// reading side trusts none of them, since the process that wrote them has just parsed a hostile file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "pictures/ocr.hpp"
#include "shell/result.hpp"

namespace brisel::pipeline {

// A reader process that runs out of memory leaves with this status instead of a message.
inline constexpr int kReaderOutOfMemoryStatus = 86;

// `words`: one list per picture of `read`, or why they could not be read; nothing when they were not.
std::string encode_reader_frame(const Result<formats::Converted>& read,
                                const std::optional<Result<pictures::PictureWords>>& words = std::nullopt);

// The reader's outcome: its Markdown and pictures with their words (or why those could not be read)
// when the reader read them, or the error text it gave for the file.
struct ReaderAnswer {
  formats::Converted converted;
  std::optional<Result<pictures::PictureWords>> words;
  std::optional<std::string> reader_error;
};

// Fails (with the reason, for the log) when the frame is cut short, has bytes after its end, or a
// length, count, picture id, media type, flag, box or line that cannot be right.
Result<ReaderAnswer> decode_reader_frame(std::string_view frame);

}  // namespace brisel::pipeline
