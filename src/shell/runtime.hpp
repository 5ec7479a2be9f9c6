// The async run time (a small shared thread pool for tasks), detached background threads, the clock
// that tasks and threads wait on, and the fatal stop.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace brisel {

// Runs a task on the shared pool; the caller does not wait for it. An exception that escapes the task
// is logged as an Error line and the pool goes on with the next task.
void spawn_task(std::function<void()> task);

// Starts a detached thread; a thread that cannot be created is fatal ("failed to spawn thread"). An
// exception that escapes the body is logged as an Error line and ends that thread only.
void spawn_thread(std::function<void()> body);

// Prints the message to standard error and the log, runs the fatal clean-up, and ends the process with
// status 101.
[[noreturn]] void fatal(std::string_view message);

// What must happen before the process ends through `fatal` (the program stops its children there). Also
// routes an exception that nothing caught to `fatal`, so it takes the same path. Set once at start-up.
void set_fatal_cleanup(void (*cleanup)());

// In a catch block: the exception's what(), or a placeholder for one that is not a std::exception.
std::string current_exception_text();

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
