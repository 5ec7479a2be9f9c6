// A ZIP package built from a fuzz input that lists its parts as text, so that mutations land in the
// XML the readers walk instead of in compressed bytes whose checksums then fail:
//
//   @@ word/document.xml
//   <w:document …>…</w:document>
//   @@ word/_rels/document.xml.rels
//   …
//
// A part runs from the line after its "@@ name" line up to the line end before the next "@@ " line.
// The parts are stored uncompressed: deflating every input would only slow the fuzzer down.
#pragma once

#include <zip.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brisel::fuzz {

// More parts than any seed has; a longer list would only make one input slow.
inline constexpr std::size_t max_parts = 64;

using Parts = std::vector<std::pair<std::string, std::string_view>>;

inline Parts split_parts(std::string_view input) {
  constexpr std::string_view marker = "\n@@ ";
  Parts parts;
  // The first marker may open the input itself, without a line end before it.
  std::size_t at = input.starts_with(marker.substr(1)) ? 0 : input.find(marker);
  while (at != std::string_view::npos && parts.size() < max_parts) {
    const std::size_t name_begin = at + (input[at] == '\n' ? marker.size() : marker.size() - 1);
    const std::size_t name_end = input.find('\n', name_begin);
    if (name_end == std::string_view::npos) break;
    const std::size_t next = input.find(marker, name_end);
    const std::size_t content_end = next == std::string_view::npos ? input.size() : next;
    parts.emplace_back(std::string(input.substr(name_begin, name_end - name_begin)),
                       input.substr(name_end + 1, content_end - std::min(content_end, name_end + 1)));
    at = next;
  }
  return parts;
}

// The parts zipped in order; a part libzip refuses (an empty or repeated name) is left out.
inline std::string zip_parts(const Parts& parts) {
  zip_error_t failure;
  zip_error_init(&failure);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &failure);
  zip_t* zip = buffer == nullptr ? nullptr : zip_open_from_source(buffer, ZIP_TRUNCATE, &failure);
  zip_error_fini(&failure);
  if (zip == nullptr) {
    zip_source_free(buffer);
    return {};
  }
  zip_source_keep(buffer);
  for (const auto& [name, bytes] : parts) {
    if (name.empty()) continue;
    zip_source_t* part = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
    if (part == nullptr) continue;
    const zip_int64_t index = zip_file_add(zip, name.c_str(), part, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(part);
      continue;
    }
    zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  std::string out;
  if (zip_close(zip) != 0) {
    zip_discard(zip);
  } else if (zip_source_open(buffer) == 0) {
    zip_source_seek(buffer, 0, SEEK_END);
    out.resize(static_cast<std::size_t>(zip_source_tell(buffer)));
    zip_source_seek(buffer, 0, SEEK_SET);
    if (zip_source_read(buffer, out.data(), out.size()) != static_cast<zip_int64_t>(out.size())) out.clear();
    zip_source_close(buffer);
  }
  zip_source_free(buffer);
  return out;
}

inline std::string package_from_parts(std::string_view input) { return zip_parts(split_parts(input)); }

}  // namespace brisel::fuzz
