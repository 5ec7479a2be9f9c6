/*
 * Makes the reader process fail in a chosen way, or report what it inherited, when an environment
 * variable asks for it. run_reader_test_hook picks the fault by name; the helpers above it gather
 * descriptors, variable names and limits into one line of text.
 */
#include "pipeline/reader_child_hooks.hpp"

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

extern char** environ;

namespace brisel::pipeline {

namespace {

std::vector<int> open_descriptors(int frame_fd) {
  std::vector<int> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    // Leaves out the standard streams, the answer descriptor and the one opened here to list the
    // directory, so that what remains came from elsewhere.
    if (entry->d_name[0] == '.' || fd <= 2 || fd == frame_fd || fd == ::dirfd(dir)) continue;
    out.push_back(fd);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> environment_names() {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text = *entry;
    // Only the name is kept: "A=1" gives "A", and an entry without "=" is kept whole.
    out.emplace_back(text.substr(0, text.find('=')));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string limit_text(int resource, unsigned shift) {
  rlimit limit{};
  ::getrlimit(resource, &limit);
  if (limit.rlim_cur == RLIM_INFINITY) return "unlimited";
  // The shift sets the unit: 2147483648 bytes shifted by 20 read as 2048 MiB.
  return fmt::format("{}", limit.rlim_cur >> shift);
}

std::string inherited(int frame_fd) {
  return fmt::format("descriptors: [{}]; environment: [{}]; memory: {} MiB; cpu: {} s; file size: {}; core: {}",
                     fmt::join(open_descriptors(frame_fd), " "), fmt::join(environment_names(), " "),
                     limit_text(RLIMIT_AS, 20), limit_text(RLIMIT_CPU, 0), limit_text(RLIMIT_FSIZE, 0),
                     limit_text(RLIMIT_CORE, 0));
}

// Ends only through the std::bad_alloc that `new` throws.
[[noreturn]] void take_all_memory() {
  std::vector<std::unique_ptr<char[]>> taken;
  for (;;) {
    taken.emplace_back(new char[std::size_t{64} << 20]);
    taken.back()[0] = 1;
  }
}

}  // namespace

std::optional<std::string> run_reader_test_hook(int frame_fd) {
  const char* hook = std::getenv("BRISEL_READER_TEST_CRASH");
  if (!hook) return std::nullopt;
  std::string_view name = hook;
  if (name == "segv") {
    ::signal(SIGSEGV, SIG_DFL);  // a sanitizer's handler would turn the signal into an exit status
    ::raise(SIGSEGV);
  } else if (name == "loop") {
    // Volatile, because the compiler may otherwise assume that a loop without side effects ends,
    // and drop it.
    volatile unsigned long spin = 0;
    for (;;) spin = spin + 1;
  } else if (name == "hang") {
    // pause() returns after a handled signal, hence the loop.
    for (;;) ::pause();
  } else if (name == "alloc") {
    take_all_memory();
  } else if (name == "inherited") {
    return inherited(frame_fd);
  }
  return std::nullopt;
}

}  // namespace brisel::pipeline
