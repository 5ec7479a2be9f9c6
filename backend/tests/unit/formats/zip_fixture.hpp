// Builds a ZIP archive in memory for the tests of the Office readers.
#pragma once

#include <zip.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace brisel::formats::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline std::string make_zip(const ZipEntries& entries) {
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &failure);
  zip_t* zip = zip_open_from_source(buffer, ZIP_TRUNCATE, &failure);
  if (zip == nullptr) throw std::runtime_error("zip_open_from_source");
  // zip_close gives up the archive's reference to the source, so this extra one keeps the buffer
  // readable afterwards; zip_source_free drops it at the end.
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : entries) {
    // The final 0 leaves ownership of the bytes with entries: libzip takes no copy and reads them
    // during zip_close, so entries must stay unchanged until then.
    zip_source_t* part = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    if (part == nullptr || zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add " + name);
    }
  }
  if (zip_close(zip) != 0) throw std::runtime_error("zip_close");
  zip_source_open(buffer);
  // The position at the end is the archive's size, which sizes out; reading needs the seek back to
  // 0.
  zip_source_seek(buffer, 0, SEEK_END);
  std::string out(static_cast<std::size_t>(zip_source_tell(buffer)), '\0');
  zip_source_seek(buffer, 0, SEEK_SET);
  zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  zip_error_fini(&failure);
  return out;
}

}  // namespace brisel::formats::testing
