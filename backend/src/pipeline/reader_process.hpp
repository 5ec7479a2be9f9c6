// Reading a document in a child process: a crash, a runaway or a memory blow-up in poppler, libzip,
// pugixml, Leptonica or Tesseract on a hostile file then costs that one document, not the service.
// The child is this very program started as "read-document FORMAT" (see reader_child.hpp).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/document_format.hpp"
#include "pictures/ocr.hpp"
#include "shell/result.hpp"

namespace brisel::pipeline {

inline constexpr unsigned kReaderCpuSeconds = 600;

struct ReaderLimits {
  unsigned memory_mb = 2048;   // the child's address space (RLIMIT_AS)
  // The child's CPU time (RLIMIT_CPU): drawing the pages of a long PDF and reading each scanned one by
  // OCR (a second or two a page).
  unsigned cpu_seconds = kReaderCpuSeconds;
  // Waited beyond the CPU time before the child is killed: a child blocked without using CPU.
  unsigned grace_seconds = 30;
  std::size_t answer_bytes = std::size_t{512} << 20;  // a longer answer is refused
  std::string program;  // the executable that reads; empty: this very program
  std::vector<std::string> environment;  // "NAME=value" entries added to the child's (tests)
};

// The defaults, with BRISEL_READER_MEMORY_MB and BRISEL_READER_SECONDS when they are set; a value
// that is not a positive whole number is logged and the default kept.
ReaderLimits reader_limits_from_environment();

// Whether this program answers "read-document": brisel-server says so at start; other programs
// (the test programs) read in their own process.
void enable_reader_process();
bool reader_process_enabled();

// The path this program's executable is started by.
std::string own_executable();

// A document as read: the reader's Markdown and pictures, and the words OCR read in each picture (or
// why they could not be read) when they were read with it, in the reader process.
struct ReadDocument : formats::Converted {
  std::optional<Result<pictures::PictureWords>> words;
};

// `to_markdown(filename, bytes)` in a child process, which reads the pictures' words by OCR too. The
// reader's own errors come back as they are; a child that dies, runs too long, needs too much memory
// or answers nonsense gives an error text that a user can read, and one log line with the file's
// format and the cause.
Result<ReadDocument> read_in_child(std::string_view filename, std::string_view bytes, const ReaderLimits& limits = {});

}  // namespace brisel::pipeline
