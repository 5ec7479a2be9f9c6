/*
 * Starts child processes with posix_spawn and follows them to their end. ChildProcess owns one
 * pid: its end is observed with waitid and WNOWAIT, and a separate reap gives the pid back to the
 * system. The free functions serve short uses: run_captured collects both output streams before it
 * waits, and spawn_detached leaves the waiting to a background thread. All three ways of starting
 * share the same signal attributes.
 */
#include "shell/process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "shell/text.hpp"

extern char** environ;

namespace brisel {

std::string ExitStatus::to_string() const {
  if (exited) return fmt::format("exit status: {}", code);
  // sigabbrev_np returns null for a number without an abbreviation, and then the number stands
  // alone.
  const char* name = sigabbrev_np(code);
  return name ? fmt::format("signal: {} (SIG{})", code, name) : fmt::format("signal: {}", code);
}

std::string Command::render() const {
  std::string line;
  for (const auto& [name, value] : env) line += fmt::format("{}={} ", name, in_quotes(value));
  line += in_quotes(program);
  for (const auto& arg : args) line += " " + in_quotes(arg);
  return line;
}

namespace {

// The inherited environment with the command's variables set on top, in a stable order.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& overrides) {
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view item(*entry);
    // Without a '=' find gives npos, so the whole entry counts as the name.
    auto name = item.substr(0, item.find('='));
    bool replaced = false;
    for (const auto& [key, value] : overrides) replaced |= (key == name);
    if (!replaced) out.emplace_back(item);
  }
  // Overridden names were skipped above, so with an inherited PATH=/a and an override PATH=/b the
  // child sees only PATH=/b.
  for (const auto& [key, value] : overrides) out.push_back(key + "=" + value);
  return out;
}

// The result points into the strings of items, which must stay alive and unchanged until the spawn
// call returns. The closing nullptr marks the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// si_status holds the exit code when si_code is CLD_EXITED, and otherwise the number of the signal
// that ended the process.
ExitStatus from_siginfo(const siginfo_t& info) {
  if (info.si_code == CLD_EXITED) return {true, info.si_status};
  return {false, info.si_status};
}

ExitStatus from_wait_status(int status) {
  if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
  return {false, WTERMSIG(status)};
}

// Spawn attributes shared by every start: default dispositions for the signals this program handles
// or ignores, an empty signal mask, and optionally a process group of the child's own.
struct SpawnAttributes {
  posix_spawnattr_t attr;
  // Ignored signals and the signal mask survive exec, so without these settings a child would
  // start with whatever this program ignores or blocks.
  explicit SpawnAttributes(bool own_group) {
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    // posix_spawn looks at an attribute only when its flag is set; the setters alone have no
    // effect.
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      // Group 0 makes the child the leader of a new group whose id equals its pid, which is why
      // kill_group can signal -pid_.
      posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

Result<ChildProcess> ChildProcess::spawn(const Command& command) {
  SpawnAttributes attributes(command.own_process_group);
  FileActions files;
  // The directory change happens in the child before exec, so a relative program path is resolved
  // against cwd.
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&files.actions, command.cwd->c_str());
  std::vector<std::string> argv_items{command.program.string()};
  argv_items.insert(argv_items.end(), command.args.begin(), command.args.end());
  auto env_items = merged_environment(command.env);
  auto argv = pointers(argv_items);
  auto envp = pointers(env_items);
  pid_t pid = -1;
  // posix_spawn does not search PATH, and it returns the error number instead of setting errno.
  int rc = posix_spawn(&pid, command.program.c_str(), &files.actions, &attributes.attr, argv.data(), envp.data());
  if (rc != 0) return error(os_error_text(rc));
  return ChildProcess(pid, command.kill_on_release, command.own_process_group);
}

// The source is left with pid -1, which turns its later release into a no-op, so only one object
// ever kills or reaps the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      kill_on_release_(other.kill_on_release_),
      own_group_(other.own_group_),
      reaped_(other.reaped_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // The child held so far must be let go first, or its pid would be overwritten without being
    // killed or reaped.
    release();
    pid_ = std::exchange(other.pid_, -1);
    kill_on_release_ = other.kill_on_release_;
    own_group_ = other.own_group_;
    reaped_ = other.reaped_;
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

// With kill_on_release_ set this blocks until the killed child has been collected. Otherwise the
// pid is merely forgotten and the child runs on.
void ChildProcess::release() {
  if (pid_ <= 0 || reaped_) return;
  if (kill_on_release_) {
    // Only a process that has not been reaped can be signalled here, so the id is still ours.
    kill();
    reap();
  }
  pid_ = -1;
}

Result<std::optional<ExitStatus>> ChildProcess::try_status() {
  siginfo_t info{};
  // WNOWAIT leaves an ended child as a zombie, so its pid stays reserved until reap. WNOHANG
  // returns at once, with si_pid 0 while the child still runs.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return error(os_error_text(errno));
  if (info.si_pid == 0) return std::optional<ExitStatus>{};
  return std::optional<ExitStatus>{from_siginfo(info)};
}

Result<ExitStatus> ChildProcess::wait_ended() {
  siginfo_t info{};
  // Blocks until the end, again without reaping; a signal that interrupts the wait just starts it
  // again.
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
    if (errno != EINTR) return error(os_error_text(errno));
  }
  return from_siginfo(info);
}

void ChildProcess::kill() {
  // Once reaped, the pid may belong to another process, so no signal is sent.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

// Blocks if the child still runs, and discards the status; read that through try_status or
// wait_ended first.
void ChildProcess::reap() {
  if (reaped_ || pid_ <= 0) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

Result<CapturedRun> run_captured(const std::string& program, const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of other programs started meanwhile, where an inherited
  // write end would hold back end of file. The dup2 copies made for this child do not carry the
  // flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return error(os_error_text(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    // close may overwrite errno, so the cause is saved first.
    int saved = errno;
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return error(os_error_text(saved));
  }
  SpawnAttributes attributes(false);
  FileActions files;
  // A program that reads its standard input sees end of file at once instead of waiting for input.
  posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&files.actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&files.actions, err_pipe[1], STDERR_FILENO);
  std::vector<std::string> argv_items{program};
  argv_items.insert(argv_items.end(), args.begin(), args.end());
  auto argv = pointers(argv_items);
  pid_t pid = -1;
  // The parent's write ends are closed straight after this call, because a read reports end of
  // file only when no write end is left open.
  int rc = posix_spawnp(&pid, program.c_str(), &files.actions, &attributes.attr, argv.data(), environ);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (rc != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return error(os_error_text(rc));
  }
  CapturedRun run;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buffer[4096];
  // Both pipes are drained together: reading one to its end first could block forever while the
  // child waits for room in the other.
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up may arrive with data still in the pipe, so it leads to a read too, and only a
      // read of 0 or a real error closes the pipe.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips entries with a negative descriptor.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& fd : fds)
    if (fd.fd >= 0) ::close(fd.fd);
  int status = 0;
  // Waiting comes after the draining, since a child stuck on a full pipe would never end.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = from_wait_status(status);
  return run;
}

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  // No file actions are passed, so the program shares this process's standard streams. Only a
  // failure to start is reported.
  SpawnAttributes attributes(false);
  std::vector<std::string> argv_items{program};
  argv_items.insert(argv_items.end(), args.begin(), args.end());
  auto argv = pointers(argv_items);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), nullptr, &attributes.attr, argv.data(), environ);
  if (rc != 0) return error(os_error_text(rc));
  // Reap it in the background so that it leaves no zombie.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace brisel
