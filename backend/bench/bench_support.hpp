// What the benchmark drivers share: CPU time of the calling thread and whole files.
#pragma once

#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

// CPU time of this thread: on a shared machine, wall time would count other processes' turns.
inline double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

inline std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace bench
