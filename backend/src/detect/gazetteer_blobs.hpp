// The lists compiled into the program: each one Brotli-compressed, newline-separated UTF-8, sorted.
// The source defining them is generated at build time by backend/data/build_gazetteers.mjs.
#pragma once

#include <cstddef>

namespace brisel::detect {

struct CompressedList {
  const char* name;
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;  // bytes once decompressed
  std::size_t count;     // entries
};

extern const CompressedList kCompressedLists[];
extern const std::size_t kCompressedListCount;

}  // namespace brisel::detect
