// Drives the deanonymizer for backend/bench/deanonymize.sh:
//   deanonymize-bench PAIRS TEXT OUT
// PAIRS holds one "pseudonym TAB original" a line. Builds the deanonymizer from them, deanonymizes
// TEXT into OUT and prints the CPU time of the build and the speed of the replacement (best of five
// runs, MB of input per second of CPU time on one core).
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "store/deanonymize.hpp"

namespace {

// CPU time of this thread: on a shared machine, wall time would count other processes' turns.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: deanonymize-bench PAIRS TEXT OUT\n";
    return 2;
  }
  std::vector<brisel::store::PseudonymOriginal> pairs;
  std::istringstream lines(read_file(argv[1]));
  for (std::string line; std::getline(lines, line);) {
    auto tab = line.find('\t');
    if (tab != std::string::npos) pairs.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  const std::string text = read_file(argv[2]);

  double started = thread_cpu_seconds();
  const brisel::store::Deanonymizer clear(pairs);
  const double build_seconds = thread_cpu_seconds() - started;

  std::string result;
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    started = thread_cpu_seconds();
    result = clear.apply(text);
    best = std::min(best, thread_cpu_seconds() - started);
  }
  std::ofstream(argv[3], std::ios::binary) << result;
  std::printf("pseudonyms %zu\nbuild_ms %.2f\nmb_per_s %.1f\n", pairs.size(), build_seconds * 1e3,
              static_cast<double>(text.size()) / 1e6 / std::max(best, 1e-9));
  return 0;
}
