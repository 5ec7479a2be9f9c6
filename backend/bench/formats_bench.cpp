// Drives backend/bench/formats.sh: wall-clock medians of the service's own readers, to be printed
// beside the command-line tools that do the same work.
//   formats-bench read FILE RUNS   prints "ms X" and "markdown_bytes N" (to_markdown in process)
//   formats-bench ocr IMAGE RUNS   prints "first_ms X" (the engine's languages loaded too, as a
//                                  command pays each time) and "ms Y" (engine kept) and "words N"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "formats/document_format.hpp"
#include "pictures/ocr.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds of one call; a failure ends the run, since a figure of failed work means nothing.
template <class Work>
double timed_ms(Work work) {
  auto started = Clock::now();
  auto result = work();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!result) {
    std::fprintf(stderr, "failed: %s\n", result.error().c_str());
    std::exit(1);
  }
  return ms;
}

template <class Work>
double median_ms(int runs, Work work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(timed_ms(work));
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s read|ocr FILE RUNS\n", argv[0]);
    return 2;
  }
  const std::string_view mode = argv[1];
  const std::string filename = argv[2];
  const std::string bytes = bench::read_file(argv[2]);
  const int runs = std::max(1, std::atoi(argv[3]));

  if (mode == "read") {
    auto once = brisel::formats::to_markdown(filename, bytes);
    if (!once) {
      std::fprintf(stderr, "reading failed: %s\n", once.error().c_str());
      return 1;
    }
    double ms = median_ms(runs, [&] { return brisel::formats::to_markdown(filename, bytes); });
    std::printf("ms %.2f\nmarkdown_bytes %zu\n", ms, once->markdown.size());
    return 0;
  }
  if (mode == "ocr") {
    double first = timed_ms([&] { return brisel::pictures::read_words(bytes); });
    auto words = brisel::pictures::read_words(bytes);
    double ms = median_ms(runs, [&] { return brisel::pictures::read_words(bytes); });
    std::printf("first_ms %.2f\nms %.2f\nwords %zu\n", first, ms, words ? words->size() : 0);
    return 0;
  }
  std::fprintf(stderr, "unknown mode %s\n", argv[1]);
  return 2;
}
