/*
 * Runs a helper program as a child process for the tests and waits until it is usable. The child's
 * stdout and stderr go to a log file, and start() polls that file through output() until the text
 * "ready" turns up. pid_ ties the steps together: a positive value means a child is still to be
 * stopped and reaped, which the destructor does, also when start() gives up early.
 */
#include "peer_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "server_harness.hpp"

namespace itest {
namespace {

using Clock = std::chrono::steady_clock;

// Generous: a loaded two-core machine starts Node or Python slowly; this only bounds a hang.
constexpr auto kReadyDeadline = std::chrono::seconds(60);
constexpr auto kStopDeadline = std::chrono::seconds(20);

// True once the child ended (and was reaped) before the deadline.
bool reaped(pid_t pid, Clock::duration deadline) {
  const auto until = Clock::now() + deadline;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // With WNOHANG, 0 means the child still runs; an error other than EINTR, such as ECHILD,
    // leaves nothing to wait for and counts as ended.
    if (r == pid || (r < 0 && errno != EINTR)) return true;
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::unique_ptr<PeerProcess> PeerProcess::start(const std::vector<std::string>& argv, const std::filesystem::path& log) {
  std::unique_ptr<PeerProcess> peer(new PeerProcess());
  peer->log_ = log;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of stdout, since it copies that descriptor; both streams then share one
  // file offset and do not overwrite each other.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  // posix_spawnp takes mutable char pointers, so they point into this copy, which must stay
  // unchanged until the call returns.
  std::vector<std::string> arguments = argv;
  std::vector<char*> pointers;
  for (auto& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  const int rc = posix_spawnp(&peer->pid_, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(rc);
    return nullptr;
  }
  const auto until = Clock::now() + kReadyDeadline;
  while (peer->output().find("ready") == std::string::npos) {
    int status = 0;
    if (waitpid(peer->pid_, &status, WNOHANG) == peer->pid_) {
      // Already reaped here, so the destructor must not signal a pid the system may have given to
      // another process.
      peer->pid_ = -1;
      ADD_FAILURE() << argv[0] << " ended before it was ready:\n" << peer->output();
      return nullptr;
    }
    if (Clock::now() > until) {
      ADD_FAILURE() << argv[0] << " said nothing for " << kReadyDeadline.count() << " s:\n" << peer->output();
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return peer;
}

PeerProcess::~PeerProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  if (reaped(pid_, kStopDeadline)) return;
  ::kill(pid_, SIGKILL);
  reaped(pid_, kStopDeadline);
}

std::string PeerProcess::output() const { return read_file(log_); }

}  // namespace itest
