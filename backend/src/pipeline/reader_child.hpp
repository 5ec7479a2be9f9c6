// The child side of reading a document apart: brisel-server started by the service itself as
//   brisel-server read-document FORMAT [--memory-mb=N] [--cpu-seconds=N]
// limits itself, reads the file from standard input and writes its Markdown and pictures with the
// words OCR reads in them (or the reader's error) as one frame on standard output. It is reached through argv alone, never over
// the network.
#pragma once

namespace brisel::pipeline {

// AddressSanitizer reserves terabytes of address space for its shadow memory: under it the child's
// address space is left unlimited, or the child would stop before main.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kReaderLimitsAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kReaderLimitsAddressSpace = false;
#else
inline constexpr bool kReaderLimitsAddressSpace = true;
#endif
#else
inline constexpr bool kReaderLimitsAddressSpace = true;
#endif

// argv[1] is "read-document". Never returns.
[[noreturn]] void run_reader_child(int argc, char** argv);

}  // namespace brisel::pipeline
