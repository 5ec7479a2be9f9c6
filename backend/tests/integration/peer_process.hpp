// A peer the service talks to in the tests (a mail server, an S3 server) as a child process: started
// with its arguments, ready once it prints "ready", stopped with SIGTERM at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace itest {

class PeerProcess {
 public:
  // Runs argv[0] (looked up on PATH when it has no slash) with its output in `log`. Null, with a test
  // failure that quotes the output, when it ends or stays silent before saying "ready".
  static std::unique_ptr<PeerProcess> start(const std::vector<std::string>& argv, const std::filesystem::path& log);
  ~PeerProcess();  // SIGTERM, then SIGKILL if it does not end in time
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  std::string output() const;

 private:
  PeerProcess() = default;
  pid_t pid_ = -1;
  std::filesystem::path log_;
};

}  // namespace itest
