// The message a reader process sends back on its standard output: what `formats::to_markdown` gave,
// its Markdown and pictures or its error text. Lengths are fixed-width little-endian integers; the
// reading side trusts none of them, since the process that wrote them has just parsed a hostile file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "shell/result.hpp"

namespace brisel::pipeline {

// A reader process that runs out of memory leaves with this status instead of a message.
inline constexpr int kReaderOutOfMemoryStatus = 86;

std::string encode_reader_frame(const Result<formats::Converted>& read);

// The reader's outcome: its Markdown and pictures, or the error text it gave for the file.
struct ReaderAnswer {
  formats::Converted converted;
  std::optional<std::string> reader_error;
};

// Fails (with the reason, for the log) when the frame is cut short, has bytes after its end, or a
// length, count, picture id, media type or flag that cannot be right.
Result<ReaderAnswer> decode_reader_frame(std::string_view frame);

}  // namespace brisel::pipeline
