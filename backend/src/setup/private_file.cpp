/*
 * Replaces a file by way of a temporary one in the same folder. Each step runs only while the
 * earlier ones succeeded, and a failure before or at the rename removes the temporary file and
 * leaves the old one untouched.
 */
#include "setup/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fmt/format.h>

namespace brisel::setup {

namespace {

// Takes the error code as an argument so that errno is read before the formatting can change it.
Status failure(const std::filesystem::path& path, std::string_view step, int code) {
  return brisel::error(fmt::format("cannot {} {}: {}", step, path.string(), std::strerror(code)));
}

Status write_all(int fd, std::string_view text) {
  // write may take just part of the text, so the loop goes on with the rest. An interrupted call
  // is repeated, and a return of 0 counts as an I/O error so the loop cannot spin.
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return brisel::error(std::strerror(written < 0 ? errno : EIO));
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace

Status write_private_file(const std::filesystem::path& path, std::string_view text) {
  // A bare file name has an empty parent path, which stands for the current folder. Sharing the
  // target's folder keeps the rename within one file system in the ordinary case, as rename
  // requires.
  const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);  // created 0600
  if (fd < 0) return failure(path, "create a temporary file for", errno);
  Status written = write_all(fd, text);
  if (written && ::fchmod(fd, 0600) != 0) written = failure(path, "set the mode of", errno);
  if (written && ::fsync(fd) != 0) written = failure(path, "sync", errno);
  // close runs even after a failure, but its own error does not replace an earlier one.
  if (::close(fd) != 0 && written) written = failure(path, "close", errno);
  if (written && ::rename(temporary.c_str(), path.c_str()) != 0) written = failure(path, "rename into", errno);
  if (!written) {
    ::unlink(temporary.c_str());
    return brisel::error(fmt::format("writing {} failed: {}", path.string(), written.error()));
  }
  // The rename itself lasts only once the folder is on disk.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so a folder that cannot be opened does not turn the result
  // into a failure.
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace brisel::setup
