#include "pipeline/reader_child.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "formats/document_format.hpp"
#include "pipeline/picture_processing.hpp"
#include "pipeline/reader_child_hooks.hpp"
#include "pipeline/reader_process.hpp"
#include "pipeline/reader_frame.hpp"

namespace brisel::pipeline {

namespace {

[[noreturn]] void usage(std::string_view why) {
  std::fprintf(stderr, "brisel-server read-document: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fprintf(stderr, "usage: brisel-server read-document FORMAT [--memory-mb=N] [--cpu-seconds=N] < FILE\n");
  _exit(2);
}

unsigned flag_value(std::string_view argument, std::string_view name) {
  argument.remove_prefix(name.size());
  unsigned value = 0;
  auto [end, ec] = std::from_chars(argument.data(), argument.data() + argument.size(), value);
  if (ec != std::errc() || end != argument.data() + argument.size() || value == 0)
    usage(std::string(name) + " takes a positive whole number");
  return value;
}

void set_limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit limit{soft, hard};
  if (::setrlimit(resource, &limit) != 0) usage(std::string("cannot set a limit: ") + std::strerror(errno));
}

// Set before a byte of the file is read: from then on the process may be under a hostile file's control.
void limit_this_process(unsigned memory_mb, unsigned cpu_seconds) {
  if (kReaderLimitsAddressSpace) set_limit(RLIMIT_AS, rlim_t{memory_mb} << 20, rlim_t{memory_mb} << 20);
  // SIGXCPU at the soft limit; SIGKILL a second later for a process that ignores it.
  set_limit(RLIMIT_CPU, cpu_seconds, cpu_seconds + 1);
  set_limit(RLIMIT_FSIZE, 0, 0);
  set_limit(RLIMIT_CORE, 0, 0);
  // A library that tries to write a file (a font cache) gets an error instead of the signal.
  ::signal(SIGXFSZ, SIG_IGN);
}

std::string read_all(int fd) {
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string read_document(std::string_view format, std::string_view bytes, int frame_fd) {
  try {
    if (auto hooked = run_reader_test_hook(frame_fd)) return encode_reader_frame(error(*hooked));
    auto read = formats::to_markdown("x." + std::string(format), bytes);
    if (!read) return encode_reader_frame(read);
    // Decoding the pictures and reading them by OCR happen here too: a picture crafted against
    // Leptonica or Tesseract then costs this process alone.
    return encode_reader_frame(read, read_picture_words(read->pictures));
  } catch (const std::bad_alloc&) {
    // Leaves at once: the parent tells the user the document needs more memory than allowed.
    _exit(kReaderOutOfMemoryStatus);
  } catch (const std::exception& e) {
    return encode_reader_frame(error(std::string("the document could not be read: ") + e.what()));
  }
}

}  // namespace

void run_reader_child(int argc, char** argv) {
  if (argc < 3) usage("the format is missing");
  std::string_view format = argv[2];
  unsigned memory_mb = 2048, cpu_seconds = kReaderCpuSeconds;
  for (int i = 3; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument.starts_with("--memory-mb=")) memory_mb = flag_value(argument, "--memory-mb=");
    else if (argument.starts_with("--cpu-seconds=")) cpu_seconds = flag_value(argument, "--cpu-seconds=");
    else usage("unknown argument " + std::string(argument));
  }
  // The frame leaves on a descriptor of its own; anything a library prints on standard output goes
  // to standard error instead of into the frame.
  int frame_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (frame_fd < 0 || ::dup2(2, 1) < 0) usage(std::string("cannot set up the output: ") + std::strerror(errno));
  limit_this_process(memory_mb, cpu_seconds);

  std::string bytes = read_all(0);
  std::string frame = read_document(format, bytes, frame_fd);
  bool sent = write_all(frame_fd, frame);
  // No exit handlers: nothing of this process is kept, and the libraries' process-long caches need
  // no teardown.
  _exit(sent ? 0 : 3);
}

}  // namespace brisel::pipeline
