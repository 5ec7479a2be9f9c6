/*
 * Runs background work and ends the process when it cannot go on. Tasks go to a shared pool and
 * threads run detached, both behind one guard that logs escaping exceptions. Failed thread
 * creation and uncaught exceptions lead to fatal, where the first thread to arrive runs the
 * registered clean-up and then exits.
 */
#include "shell/runtime.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/log.hpp"

namespace brisel {

namespace {

// With four threads, a fifth task waits while four others block.
asio::thread_pool& pool() {
  // Never destroyed: the process ends through _exit while tasks may still be running.
  static auto* instance = new asio::thread_pool(4);
  return *instance;
}

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
  // Counts from the local wall clock: 13:01:05 gives 46800 + 60 + 5 = 46865.
  long local_seconds_of_day() const override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  }
};

constexpr std::string_view kTarget = "brisel_desktop_lib";

std::atomic<void (*)()> g_cleanup{nullptr};
std::atomic<bool> g_dying{false};
thread_local bool t_cleaning = false;  // this thread runs the fatal clean-up

// The boundary of every task and thread: an escaping exception is logged, never carried further.
void run_guarded(std::string_view what, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    log::error(kTarget, "{} ended with an exception: {}", what, current_exception_text());
  }
}

}  // namespace

void spawn_task(std::function<void()> task) {
  asio::post(pool(), [task = std::move(task)] { run_guarded("a task", task); });
}

void spawn_thread(std::function<void()> body) {
  // Only a failed thread start lands in this catch, because the body's own exceptions end in
  // run_guarded.
  try {
    std::thread([body = std::move(body)] { run_guarded("a thread", body); }).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

void fatal(std::string_view message) {
  log::error(kTarget, "{}", message);
  std::string line = std::string(message) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  // The exchange lets exactly one thread run the clean-up. If the clean-up itself calls fatal,
  // t_cleaning is set on that thread and it goes straight to _exit instead of waiting for itself.
  if (!g_dying.exchange(true)) {
    t_cleaning = true;
    if (auto cleanup = g_cleanup.load()) {
      try {
        cleanup();
      } catch (...) {
        log::error(kTarget, "the fatal clean-up failed: {}", current_exception_text());
      }
    }
  } else if (!t_cleaning) {
    // Another thread is cleaning up and ends the process when it is done.
    for (;;) ::pause();
  }
  // _exit skips static destructors and exit handlers, which could otherwise pull objects from
  // under threads that still run.
  _exit(101);
}

void set_fatal_cleanup(void (*cleanup)()) {
  g_cleanup.store(cleanup);
  // std::terminate called with no active exception also arrives here, with the text "no
  // exception".
  std::set_terminate([] { fatal("uncaught exception: " + current_exception_text()); });
}

std::string current_exception_text() {
  auto current = std::current_exception();
  if (!current) return "no exception";
  try {
    // Rethrowing is the way to reach the type behind an exception_ptr.
    std::rethrow_exception(current);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace brisel
