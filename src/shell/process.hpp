// Child processes: one owning type, started with posix_spawn, killed (SIGKILL) when released while it
// still runs. The end of a process can be noticed without reaping it, so that whoever records its id
// can clear the record before the id may be handed to another process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/result.hpp"

namespace brisel {

struct ExitStatus {
  bool exited = true;  // false: ended by a signal
  int code = 0;        // exit code, or the signal's number
  bool success() const { return exited && code == 0; }
  // The platform's words: "exit status: 3" or "signal: 9 (SIGKILL)".
  std::string to_string() const;
};

struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the inherited environment
  std::optional<std::filesystem::path> cwd;
  bool own_process_group = false;  // setpgid(0, 0) in the child
  bool kill_on_release = true;

  // One line: the variables set, the program and its arguments, each value quoted.
  std::string render() const;
};

// What a running child can be asked; the readiness probe and the supervisors use it, and unit tests
// replace it with a fake.
class Child {
 public:
  virtual ~Child() = default;
  virtual pid_t pid() const = 0;
  // Has it ended? Does not reap.
  virtual Result<std::optional<ExitStatus>> try_status() = 0;
  // Blocks until it has ended. Does not reap.
  virtual Result<ExitStatus> wait_ended() = 0;
  // Collects the ended process; its id is free for reuse afterwards.
  virtual void reap() = 0;
  // SIGKILL to the process alone, unless it was reaped already.
  virtual void kill() = 0;
  // SIGKILL to the process group it leads (the process alone when it leads none), unless it was
  // reaped already: the leader's id pins the group's id until then.
  virtual void kill_group() { kill(); }
  // Whether a live process (zombies aside) is left in the group it leads; false when it leads none.
  virtual bool group_running() const { return false; }
};

class ChildProcess final : public Child {
 public:
  static Result<ChildProcess> spawn(const Command& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() override;

  pid_t pid() const override { return pid_; }
  Result<std::optional<ExitStatus>> try_status() override;
  Result<ExitStatus> wait_ended() override;
  void reap() override;
  void kill() override;
  void kill_group() override;
  bool group_running() const override;

 private:
  ChildProcess(pid_t pid, bool kill_on_release, bool own_group)
      : pid_(pid), kill_on_release_(kill_on_release), own_group_(own_group) {}
  void release();

  pid_t pid_ = -1;
  bool kill_on_release_ = true;
  bool own_group_ = false;
  bool reaped_ = false;
};

// Whether a process that is not a zombie has `pgid` as its process group.
bool process_group_running(pid_t pgid);

struct CapturedRun {
  ExitStatus status;
  std::string out;
  std::string err;
};

// Runs a program found through PATH with its output captured, and waits for it.
Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args);

// Starts a program found through PATH and lets it go: it is neither waited for nor tracked.
Status spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace brisel
