// The async run time (a small shared thread pool for tasks), detached background threads, the clock
// that tasks and threads wait on, and the fatal stop.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace brisel {

// Runs a task on the shared pool; the caller does not wait for it.
void spawn_task(std::function<void()> task);

// Starts a detached thread; a thread that cannot be created is fatal ("failed to spawn thread").
void spawn_thread(std::function<void()> body);

// Prints the message to standard error and the log, and ends the process with status 101.
[[noreturn]] void fatal(std::string_view message);

// Time as the program's waits see it. Tests inject their own to drive time without waiting.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
  // Seconds since local midnight.
  virtual long local_seconds_of_day() const = 0;
};

Clock& real_clock();

}  // namespace brisel
