// ZIP archives the server hands back, read for the tests.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <string>
#include <vector>

namespace itest {

struct ZipEntry {
  std::string name;  // bytes as stored
  bool utf8_flag = false;  // general purpose bit 11: the name is UTF-8
  std::string data;
};

inline std::uint32_t little_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The archive's entries: names and flags from the central directory (what unzip tools go by), data
// through libarchive. Empty when the data is not a readable ZIP archive.
inline std::vector<ZipEntry> read_zip(const std::string& bytes) {
  std::vector<ZipEntry> entries;
  auto end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos || end + 22 > bytes.size()) return entries;
  std::size_t count = little_endian(bytes, end + 10, 2);
  std::size_t at = little_endian(bytes, end + 16, 4);
  for (std::size_t i = 0; i < count; ++i) {
    if (at + 46 > bytes.size() || little_endian(bytes, at, 4) != 0x02014b50) return {};
    std::size_t name_length = little_endian(bytes, at + 28, 2);
    ZipEntry entry;
    entry.utf8_flag = little_endian(bytes, at + 8, 2) & 0x800;
    entry.name = bytes.substr(at + 46, name_length);
    entries.push_back(entry);
    at += 46 + name_length + little_endian(bytes, at + 30, 2) + little_endian(bytes, at + 32, 2);
  }
  archive* zip = archive_read_new();
  archive_read_support_format_zip(zip);
  std::size_t index = 0;
  if (archive_read_open_memory(zip, bytes.data(), bytes.size()) == ARCHIVE_OK) {
    archive_entry* entry = nullptr;
    // A UTF-8 name in a C locale reads with a warning, not an error.
    for (; index < entries.size() && archive_read_next_header(zip, &entry) >= ARCHIVE_WARN; ++index) {
      char buffer[8192];
      la_ssize_t n;
      while ((n = archive_read_data(zip, buffer, sizeof buffer)) > 0)
        entries[index].data.append(buffer, static_cast<std::size_t>(n));
    }
  }
  archive_read_free(zip);
  if (index != entries.size()) return {};
  return entries;
}

}  // namespace itest
