// Drives the deanonymizer for backend/bench/deanonymize.sh:
//   deanonymize-bench PAIRS TEXT OUT
// PAIRS holds one "pseudonym TAB original" a line. Builds the deanonymizer from them, deanonymizes
// TEXT into OUT and prints the CPU time of the build and the speed of the replacement (best of five
// runs, MB of input per second of CPU time on one core).
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "store/deanonymize.hpp"

using bench::read_file;
using bench::thread_cpu_seconds;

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
