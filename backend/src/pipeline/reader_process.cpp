#include "pipeline/reader_process.hpp"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "pipeline/reader_frame.hpp"
#include "shell/log.hpp"

namespace brisel::pipeline {

namespace {

constexpr const char* kTarget = "brisel_server::reader";
using Clock = std::chrono::steady_clock;

std::atomic<bool> READER_PROCESS{false};

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

unsigned positive_setting(const char* name, unsigned fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text, text + std::strlen(text), value);
  if (ec != std::errc() || *end != '\0' || value == 0) {
    log::warn(kTarget, "{} is not a positive whole number ({}); {} is used", name, text, fallback);
    return fallback;
  }
  return value;
}

// The file's extension in lower case, when it names a format: the child is told no more of the name.
std::string format_argument(std::string_view filename) {
  std::size_t dot = filename.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension(filename.substr(dot + 1));
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c < 'a' || c > 'z') return {};
  }
  if (formats::format_of("x." + extension) == formats::Format::Unknown) return {};
  return extension;
}

// What the libraries need, and nothing else of the service's environment.
std::vector<std::string> child_environment(const ReaderLimits& limits) {
  std::vector<std::string> out = {"LANG=C.UTF-8"};
  for (const char* name : {"TESSDATA_PREFIX", "OMP_THREAD_LIMIT"})
    if (const char* value = std::getenv(name)) out.push_back(fmt::format("{}={}", name, value));
  out.insert(out.end(), limits.environment.begin(), limits.environment.end());
  return out;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

struct Child {
  pid_t pid = -1;
  UniqueFd input;   // the child's standard input
  UniqueFd output;  // the child's standard output
};

Result<Child> spawn_reader(std::vector<std::string> argv, std::vector<std::string> environment) {
  // The input is a socket so that writing to a child that stopped reading fails with EPIPE instead
  // of raising SIGPIPE in a program that does not ignore it. Both ends close on exec, so that no
  // other reader started at the same time holds them open.
  int input[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0)
    return error(fmt::format("socketpair: {}", std::strerror(errno)));
  UniqueFd input_parent(input[0]), input_child(input[1]);
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return error(fmt::format("pipe2: {}", std::strerror(errno)));
  UniqueFd output_parent(output[0]), output_child(output[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input_child.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, output_child.get(), 1);
  // Sockets, the database and log files of the service stay out of a process that parses hostile
  // files, whether or not they were opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  // The child starts with no signal blocked and the default action for the signals the service
  // blocks or ignores, so that SIGXCPU, SIGPIPE and a stop of the service's group end it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGPIPE, SIGXCPU, SIGXFSZ, SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  auto argv_pointers = c_strings(argv);
  auto environment_pointers = c_strings(environment);
  pid_t pid = -1;
  int failed = ::posix_spawn(&pid, argv.front().c_str(), &actions, &attributes, argv_pointers.data(),
                             environment_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return error(fmt::format("cannot start {}: {}", argv.front(), std::strerror(failed)));
  return Child{pid, std::move(input_parent), std::move(output_parent)};
}

struct Exchange {
  std::string answer;
  bool timed_out = false;
  bool too_large = false;
  int io_error = 0;
};

// Writes the document to the child while reading its answer, so that neither side waits on a full
// pipe, until the child closes its output or the deadline passes.
Exchange exchange_with(Child& child, std::string_view bytes, Clock::time_point deadline, std::size_t limit) {
  Exchange out;
  std::size_t sent = 0;
  if (bytes.empty()) child.input.reset();
  char buffer[1 << 16];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      out.timed_out = true;
      return out;
    }
    pollfd fds[2] = {{child.output.get(), POLLIN, 0}, {child.input.get(), POLLOUT, 0}};
    bool writing = child.input.get() >= 0;
    int ready = ::poll(fds, writing ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      out.io_error = errno;
      return out;
    }
    if (writing && fds[1].revents != 0) {
      std::size_t chunk = std::min<std::size_t>(bytes.size() - sent, 1 << 16);
      ssize_t written = ::send(child.input.get(), bytes.data() + sent, chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (written > 0) sent += static_cast<std::size_t>(written);
      // A child that stopped reading tells why through its status; the rest of the input is moot.
      bool stopped = written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
      if (sent == bytes.size() || stopped) child.input.reset();
    }
    if (fds[0].revents != 0) {
      ssize_t got = ::read(child.output.get(), buffer, sizeof buffer);
      if (got == 0) return out;
      if (got < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        out.io_error = errno;
        return out;
      }
      if (out.answer.size() + static_cast<std::size_t>(got) > limit) {
        out.too_large = true;
        return out;
      }
      out.answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
}

struct Ending {
  int status = 0;
  double cpu_seconds = 0;
  bool timed_out = false;
};

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

Ending reap(pid_t pid, bool kill_now, Clock::time_point deadline) {
  Ending out;
  rusage usage{};
  auto wait_for = [&](int options) {
    pid_t done;
    do done = ::wait4(pid, &out.status, options, &usage);
    while (done < 0 && errno == EINTR);
    return done == pid;
  };
  if (!kill_now) {
    // The child has closed its output; it ends at once unless it is up to no good.
    while (!wait_for(WNOHANG)) {
      if (Clock::now() >= deadline) {
        out.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!out.timed_out) {
      out.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
      return out;
    }
  }
  ::kill(pid, SIGKILL);
  wait_for(0);
  out.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  return out;
}

struct Outcome {
  std::string user_text;  // on the document
  std::string cause;      // in the log
};

Outcome stopped_reader(const Ending& ending, const ReaderLimits& limits) {
  unsigned wall = limits.cpu_seconds + limits.grace_seconds;
  if (ending.timed_out)
    return {fmt::format("the document could not be read in time (over {} s)", wall),
            fmt::format("still running after {} s of wall-clock time, killed", wall)};
  int status = ending.status;
  if (WIFSIGNALED(status)) {
    int signal = WTERMSIG(status);
    // SIGXCPU at the soft limit, SIGKILL at the hard one.
    if (signal == SIGXCPU || ending.cpu_seconds >= limits.cpu_seconds)
      return {fmt::format("the document could not be read in time (over {} s)", limits.cpu_seconds),
              fmt::format("used its {} s of CPU time (signal {})", limits.cpu_seconds, signal)};
    return {fmt::format("the document could not be read: the reader stopped (signal {})", signal),
            fmt::format("killed by signal {} ({})", signal, strsignal(signal))};
  }
  int code = WEXITSTATUS(status);
  if (code == kReaderOutOfMemoryStatus)
    return {"the document needs more memory than allowed to read",
            fmt::format("ran out of its {} MiB of address space", limits.memory_mb)};
  return {fmt::format("the document could not be read: the reader stopped (status {})", code),
          fmt::format("ended with status {} without an answer", code)};
}

Error failed(std::string_view format, const Outcome& outcome) {
  log::warn(kTarget, "Reading a {} file in a child process failed: {}", format, outcome.cause);
  return error(outcome.user_text);
}

}  // namespace

ReaderLimits reader_limits_from_environment() {
  ReaderLimits limits;
  limits.memory_mb = positive_setting("BRISEL_READER_MEMORY_MB", limits.memory_mb);
  limits.cpu_seconds = positive_setting("BRISEL_READER_SECONDS", limits.cpu_seconds);
  return limits;
}

void enable_reader_process() { READER_PROCESS.store(true); }
bool reader_process_enabled() { return READER_PROCESS.load(); }

// Linux names the running executable here even after an update has moved or replaced the file, so
// that the child is always the same version as the service. (macOS: _NSGetExecutablePath.)
std::string own_executable() { return "/proc/self/exe"; }

Result<ReadDocument> read_in_child(std::string_view filename, std::string_view bytes, const ReaderLimits& limits) {
  std::string format = format_argument(filename);
  if (format.empty()) {
    // A name that is no known format is refused by name alone, with nothing parsed.
    auto refused = formats::to_markdown(filename, bytes);
    if (!refused) return error(refused.error());
    return ReadDocument{std::move(*refused), std::nullopt};
  }

  std::vector<std::string> argv = {limits.program.empty() ? own_executable() : limits.program, "read-document",
                                   format, fmt::format("--memory-mb={}", limits.memory_mb),
                                   fmt::format("--cpu-seconds={}", limits.cpu_seconds)};
  auto deadline = Clock::now() + std::chrono::seconds(limits.cpu_seconds + limits.grace_seconds);
  auto child = spawn_reader(std::move(argv), child_environment(limits));
  if (!child) return failed(format, {"the document could not be read: the reader could not start", child.error()});

  Exchange exchanged = exchange_with(*child, bytes, deadline, limits.answer_bytes);
  child->input.reset();
  child->output.reset();
  bool abandoned = exchanged.timed_out || exchanged.too_large || exchanged.io_error != 0;
  Ending ending = reap(child->pid, abandoned, deadline);
  if (exchanged.too_large)
    return failed(format, {fmt::format("the document could not be read: the reader's answer is over {} MiB",
                                       limits.answer_bytes >> 20),
                           "the answer was longer than allowed, killed"});
  if (exchanged.io_error != 0)
    return failed(format, {"the document could not be read: the reader could not be followed",
                           fmt::format("waiting for its answer: {}", std::strerror(exchanged.io_error))});
  ending.timed_out = ending.timed_out || exchanged.timed_out;
  if (ending.timed_out || !WIFEXITED(ending.status) || WEXITSTATUS(ending.status) != 0)
    return failed(format, stopped_reader(ending, limits));

  auto answer = decode_reader_frame(exchanged.answer);
  if (!answer)
    return failed(format, {"the document could not be read: the reader's answer is damaged", answer.error()});
  if (answer->reader_error) return error(*answer->reader_error);
  return ReadDocument{std::move(answer->converted), std::move(answer->words)};
}

}  // namespace brisel::pipeline
