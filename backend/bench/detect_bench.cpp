// Drives the analyzer for backend/bench/detect.sh:
//   detect-bench score CORPUS_FILE...   precision and recall per type against the marked entities
//   detect-bench speed FILE              load time, resident memory, MB/s of CPU time on one core over FILE
//   detect-bench strip CORPUS_FILE...    the corpus texts without their marks, on standard output
//   detect-bench show FILE               the findings, one a line (for looking at what it does)
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/corpus/corpus_loader.hpp"
#include "bench_support.hpp"
#include "detect/analyzer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using bench::read_file;
using bench::thread_cpu_seconds;

// Finds the line starting with "VmRSS:" and parses what follows those six characters; std::stol
// skips the padding and stops at the unit, so the result is in kB. It is -1 when no such line can
// be read.
long resident_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Tallies for one entity type. A finding with the right span but the wrong type counts twice: a
// false positive under the type found and a false negative under the type marked.
struct Counts {
  int true_positive = 0;
  int false_positive = 0;
  int false_negative = 0;
};

// Compares findings with marks as exact (start, end, type) triples, so near misses earn nothing: a
// mark at 10–20 found as 10–19 is one false positive and one false negative. Counts add up over
// all the files; a file whose marks do not parse ends the run with 1 before any table is printed.
int score(int argc, char** argv, const brisel::detect::Analyzer& analyzer, bool verbose) {
  std::map<std::string, Counts> counts;
  for (int a = 2; a < argc; ++a) {
    const auto labelled = brisel::corpus::strip_marks(read_file(argv[a]));
    if (!labelled.error.empty()) {
      std::cerr << argv[a] << ": " << labelled.error << "\n";
      return 1;
    }
    // Sets make lookup by triple simple, collapse duplicates and keep the misses listed in text
    // order.
    std::set<std::tuple<std::size_t, std::size_t, std::string>> expected;
    for (const auto& e : labelled.entities) expected.emplace(e.start, e.end, e.type);
    std::set<std::tuple<std::size_t, std::size_t, std::string>> got;
    for (const auto& f : analyzer.analyze(labelled.text)) got.emplace(f.start, f.end, f.type);
    auto show = [&](const char* what, const auto& item) {
      if (!verbose) return;
      const auto& [s, e, t] = item;
      // Offsets are unsigned, so s - 40 would wrap near the start of the text: s = 25 begins at 0,
      // s = 100 at 60.
      const std::size_t from = s > 40 ? s - 40 : 0;
      std::string before = labelled.text.substr(from, s - from);
      std::string piece = labelled.text.substr(s, e - s);
      std::string after = labelled.text.substr(e, 40);
      // Line breaks become spaces so that each miss stays on one output line.
      for (auto* shown : {&before, &piece, &after}) std::replace(shown->begin(), shown->end(), '\n', ' ');
      std::cout << what << " " << t << " [" << piece << "] … " << before << "⟦" << piece << "⟧" << after << "\n";
    };
    for (const auto& item : got) {
      if (expected.count(item)) {
        ++counts[std::get<2>(item)].true_positive;
      } else {
        ++counts[std::get<2>(item)].false_positive;
        show("FP", item);
      }
    }
    for (const auto& item : expected) {
      if (!got.count(item)) {
        ++counts[std::get<2>(item)].false_negative;
        show("FN", item);
      }
    }
  }
  std::printf("%-14s %9s %9s %6s %6s %6s\n", "type", "precision", "recall", "tp", "fp", "fn");
  Counts all;
  // A ratio with nothing to divide by prints as 1.000: a type that was only missed shows precision
  // 1.000 beside recall 0.000.
  for (const auto& [type, c] : counts) {
    const int found = c.true_positive + c.false_positive;
    const int wanted = c.true_positive + c.false_negative;
    std::printf("%-14s %9.3f %9.3f %6d %6d %6d\n", type.c_str(),
                found ? double(c.true_positive) / found : 1.0, wanted ? double(c.true_positive) / wanted : 1.0,
                c.true_positive, c.false_positive, c.false_negative);
    all.true_positive += c.true_positive;
    all.false_positive += c.false_positive;
    all.false_negative += c.false_negative;
  }
  // The last row is computed from the summed counts, not averaged over the types, so frequent
  // types weigh more. With no counts at all, max(1, …) makes it 0.000.
  std::printf("%-14s %9.3f %9.3f %6d %6d %6d\n", "all",
              double(all.true_positive) / std::max(1, all.true_positive + all.false_positive),
              double(all.true_positive) / std::max(1, all.true_positive + all.false_negative), all.true_positive,
              all.false_positive, all.false_negative);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: " << argv[0] << " score|errors|speed|strip|show FILE...\n";
    return 2;
  }
  const std::string mode = argv[1];
  // Stripping needs no analyzer, so it is done before the load.
  if (mode == "strip") {
    for (int a = 2; a < argc; ++a) {
      const auto labelled = brisel::corpus::strip_marks(read_file(argv[a]));
      std::cout << labelled.text << "\n\n";
    }
    return 0;
  }
  // The baseline must be read before the load, since the memory figures below are differences from
  // it.
  const long rss_before = resident_kb();
  const double load_cpu_start = thread_cpu_seconds();
  const auto load_start = Clock::now();
  const auto analyzer = brisel::detect::Analyzer::load();
  const double load_s = std::chrono::duration<double>(Clock::now() - load_start).count();
  const double load_cpu_s = thread_cpu_seconds() - load_cpu_start;
  if (!analyzer) {
    std::cerr << "the analyzer does not load\n";
    return 1;
  }
  const long rss_loaded = resident_kb();
  // Only these two modes take several files; the ones below read just the first.
  if (mode == "score" || mode == "errors") return score(argc, argv, *analyzer, mode == "errors");
  const std::string text = read_file(argv[2]);
  if (mode == "show") {
    for (const auto& f : analyzer->analyze(text)) {
      std::string piece = text.substr(f.start, f.end - f.start);
      std::replace(piece.begin(), piece.end(), '\n', ' ');
      std::cout << f.type << "\t" << piece << "\n";
    }
    return 0;
  }
  if (mode == "speed") {
    analyzer->analyze(text.substr(0, 100000));  // warm the regular expressions' caches
    // Higher than any real round, so the first one replaces it. The fastest round counts because
    // disturbances only add time.
    double best = 1e9;
    std::size_t findings = 0;
    for (int round = 0; round < 5; ++round) {
      const double start = thread_cpu_seconds();
      findings = analyzer->analyze(text).size();
      best = std::min(best, thread_cpu_seconds() - start);
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    malloc_trim(0);  // freed buffers of the analyses go back to the system first
    const long rss_after = resident_kb();
    std::printf("load_seconds %.3f\n", load_s);
    std::printf("load_cpu_seconds %.3f\n", load_cpu_s);
    std::printf("loaded_rss_mb %.1f\n", (rss_loaded - rss_before) / 1024.0);
    // Linux gives ru_maxrss in kB. This peak is for the whole process, baseline and text included,
    // unlike the two differences around it.
    std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
    // The analyzer once it has worked (its regular expressions' caches filled), the text excluded.
    std::printf("used_rss_mb %.1f\n", (rss_after - rss_before) / 1024.0 - text.size() / 1048576.0);
    std::printf("analyze_seconds %.3f\n", best);
    // Here a megabyte is 1e6 bytes: 5,000,000 bytes in 0.5 s print as 10.0.
    std::printf("analyze_mb_per_s %.1f\n", text.size() / 1e6 / best);
    std::printf("findings %zu\n", findings);
    return 0;
  }
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
