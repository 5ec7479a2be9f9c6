// Drives backend/bench/reader_isolation.sh: the wall-clock time to read one document in this
// process and through a reader child process (brisel-server read-document), median of RUNS each.
//   reader-isolation-bench SERVER_BIN FILE RUNS
// prints "in_process_ms X", "child_ms Y" and "markdown_bytes N".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "formats/document_format.hpp"
#include "pipeline/reader_process.hpp"

namespace {

using Clock = std::chrono::steady_clock;

template <class Read>
double median_ms(int runs, Read read) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto started = Clock::now();
    auto converted = read();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    if (!converted) {
      std::fprintf(stderr, "reading failed: %s\n", converted.error().c_str());
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SERVER_BIN FILE RUNS\n", argv[0]);
    return 2;
  }
  std::string bytes = bench::read_file(argv[2]);
  std::string filename = argv[2];
  int runs = std::max(1, std::atoi(argv[3]));
  brisel::pipeline::ReaderLimits limits;
  limits.program = argv[1];

  auto once = brisel::formats::to_markdown(filename, bytes);
  if (!once) {
    std::fprintf(stderr, "reading failed: %s\n", once.error().c_str());
    return 1;
  }
  double in_process = median_ms(runs, [&] { return brisel::formats::to_markdown(filename, bytes); });
  double child = median_ms(runs, [&] { return brisel::pipeline::read_in_child(filename, bytes, limits); });
  std::printf("in_process_ms %.2f\nchild_ms %.2f\nmarkdown_bytes %zu\n", in_process, child, once->markdown.size());
  return 0;
}
