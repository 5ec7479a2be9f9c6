/*
 * Formats log records and writes them to standard output and, once open_file has succeeded, to a
 * file of limited size. write does the work for the info, warn and error templates. One mutex
 * guards the file's descriptor and path and also keeps lines from different threads whole and in
 * the same order in both places.
 */
#include "shell/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>

#include "shell/text.hpp"

namespace brisel::log {

namespace {

struct FileSink {
  std::mutex mutex;
  int fd = -1;
  std::filesystem::path path;
};

FileSink& sink() {
  // Built on first use, so logging works even from the initialisers of other static objects.
  static FileSink instance;
  return instance;
}

const char* level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
  }
  return "INFO";
}

void write_all(int fd, std::string_view bytes) {
  // write may take only part of the bytes, so the rest is tried again. On an error other than
  // EINTR the remainder is dropped without a report.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

int open_append(const std::filesystem::path& path) {
  // Without O_TRUNC the lines of earlier runs are kept, and O_APPEND puts each write at the
  // current end.
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

}  // namespace

std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000-01.
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900, utc.tm_mon + 1,
                     utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target, level_name(level), message);
}

bool file_must_restart(std::uint64_t current_size, std::uint64_t batch_size) {
  // 39950 + 50 = 40000 still fits, while 39950 + 51 restarts the file. An empty file takes a line
  // of any length, as restarting would gain nothing.
  return current_size > 0 && current_size + batch_size > kFileSizeLimit;
}

Status open_file(const std::filesystem::path& directory, const std::string& file_name) {
  std::error_code ec;
  std::filesystem::create_directories(directory, ec);
  if (ec) return brisel::error(fmt::format("cannot create log directory {}: {}", in_quotes(directory), os_error_text(ec.value())));
  auto path = directory / file_name;
  // Opened before the old file is closed, so a failure leaves the current log in use.
  int fd = open_append(path);
  if (fd < 0) return brisel::error(fmt::format("cannot open log file {}: {}", in_quotes(path), os_error_text(errno)));
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = fd;
  s.path = path;
  return {};
}

void close_file() {
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
}

void write(Level level, std::string_view target, std::string_view message) {
  // The levels are ordered from Error to Trace, so greater means less important: Debug and Trace
  // stop here.
  if (level > Level::Info) return;
  std::string line = format_line(level, target, message, std::chrono::system_clock::now());
  auto& s = sink();
  std::lock_guard lock(s.mutex);
  write_all(STDOUT_FILENO, line);
  if (s.fd < 0) return;
  struct stat st {};
  // The size is asked of the file itself, so lines from earlier runs count too. If fstat fails,
  // the line is simply appended.
  if (::fstat(s.fd, &st) == 0 && file_must_restart(static_cast<std::uint64_t>(st.st_size), line.size())) {
    ::close(s.fd);
    ::unlink(s.path.c_str());
    // If this fails, the descriptor is -1 and later lines go to standard output only, until
    // open_file is called again.
    s.fd = open_append(s.path);
    if (s.fd < 0) return;
  }
  write_all(s.fd, line);
}

}  // namespace brisel::log
