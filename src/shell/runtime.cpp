#include "shell/runtime.hpp"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>
#include <thread>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shell/log.hpp"

namespace brisel {

namespace {

asio::thread_pool& pool() {
  // Never destroyed: the process ends through _exit while tasks may still be running.
  static auto* instance = new asio::thread_pool(4);
  return *instance;
}

class RealClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
  long local_seconds_of_day() const override {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec;
  }
};

}  // namespace

void spawn_task(std::function<void()> task) { asio::post(pool(), std::move(task)); }

void spawn_thread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
  } catch (const std::system_error&) {
    fatal("failed to spawn thread");
  }
}

void fatal(std::string_view message) {
  log::error("brisel_desktop_lib", "{}", message);
  std::string line = std::string(message) + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  _exit(101);
}

Clock& real_clock() {
  static RealClock clock;
  return clock;
}

}  // namespace brisel
