/*
 * Tests a folder by checking its path, then creating, writing, syncing and deleting a small
 * temporary file in it, and reports the outcome as a sentence for the user. Free space is looked
 * up last and affects the note alone, not the verdict.
 */
#include "setup/folder_probe.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

namespace brisel::setup {

namespace {

// "12.3 GiB": the largest binary unit that keeps the number at least 1.
std::string readable_size(unsigned long long bytes) {
  constexpr std::array<const char*, 5> kUnits = {"bytes", "KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  // Stops at TiB, so larger sizes show as a big TiB number. For example 1536 is divided once and
  // prints as "1.5 KiB", while 1023 stays "1023 bytes".
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  return unit == 0 ? fmt::format("{} bytes", bytes) : fmt::format("{:.1f} {}", value, kUnits[unit]);
}

}  // namespace

ProbeResult probe_folder(const std::string& directory) {
  if (directory.empty()) return ProbeResult::failure("Enter the folder's path.");
  if (directory.front() != '/') return ProbeResult::failure(fmt::format("{} is not an absolute path (it must start with /).", directory));
  struct stat info {};
  if (::stat(directory.c_str(), &info) != 0) {
    if (errno == ENOENT) return ProbeResult::failure(fmt::format("The folder {} does not exist.", directory));
    return ProbeResult::failure(fmt::format("The folder {} cannot be reached: {}.", directory, std::strerror(errno)));
  }
  if (!S_ISDIR(info.st_mode)) return ProbeResult::failure(fmt::format("{} is not a folder.", directory));

  // Permission bits say little on network shares or read-only mounts: a real file settles it.
  std::string probe = (std::filesystem::path(directory) / ".brisel-write-test-XXXXXX").string();
  // mkostemp replaces the X's in place with a unique suffix, so probe holds the real name for the
  // unlink below and an existing file is not overwritten.
  int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return ProbeResult::failure(fmt::format("The service cannot write in {}: {}.", directory, std::strerror(errno)));
  constexpr std::string_view kProbe = "brisel";
  // fsync brings out errors that a cached write can hide until later, such as a full disk or a
  // network share that refuses the data.
  bool written = ::write(fd, kProbe.data(), kProbe.size()) == static_cast<ssize_t>(kProbe.size()) && ::fsync(fd) == 0;
  // Saved at once because close and unlink may change errno before the message is built.
  int write_error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  if (!written) return ProbeResult::failure(fmt::format("The service cannot write in {}: {}.", directory, std::strerror(write_error)));

  struct statvfs space {};
  if (::statvfs(directory.c_str(), &space) != 0) return ProbeResult::success(fmt::format("{} is writable.", directory));
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; widening first
  // keeps the product in 64 bits.
  const unsigned long long free_bytes = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
  return ProbeResult::success(fmt::format("{} is writable; {} free.", directory, readable_size(free_bytes)));
}

}  // namespace brisel::setup
