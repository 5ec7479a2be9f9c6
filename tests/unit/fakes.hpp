// Test doubles: a clock that moves only when told, and a child process that follows a script.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace brisel::testing {

class FakeClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override { return now_; }
  void sleep_for(std::chrono::nanoseconds duration) override {
    sleeps.push_back(duration);
    now_ += duration;
    if (on_sleep) on_sleep();
  }
  long local_seconds_of_day() const override { return seconds_of_day; }
  void advance(std::chrono::nanoseconds duration) { now_ += duration; }

  std::vector<std::chrono::nanoseconds> sleeps;
  std::function<void()> on_sleep;
  long seconds_of_day = 0;

 private:
  std::chrono::steady_clock::time_point now_{};
};

// What a fake child does and what was done to it; shared so a test can look after the child is gone.
struct ChildScript {
  std::optional<int> polls_until_end;  // ends at this status query; never when unset
  ExitStatus end_status{true, 0};
  std::optional<std::string> status_error;
  int polls = 0;
  bool killed = false;
  bool group_killed = false;
  int group_running_looks = 0;  // how many looks at the group still find a live member
  bool reaped = false;
};

class FakeChild final : public Child {
 public:
  FakeChild(pid_t pid, std::shared_ptr<ChildScript> script) : pid_(pid), script_(std::move(script)) {}
  pid_t pid() const override { return pid_; }
  Result<std::optional<ExitStatus>> try_status() override {
    ++script_->polls;
    if (script_->status_error) return error(*script_->status_error);
    if (script_->polls_until_end && script_->polls >= *script_->polls_until_end)
      return std::optional<ExitStatus>(script_->end_status);
    return std::optional<ExitStatus>();
  }
  Result<ExitStatus> wait_ended() override { return script_->end_status; }
  void reap() override { script_->reaped = true; }
  void kill() override { script_->killed = true; }
  void kill_group() override { script_->group_killed = true; }
  bool group_running() const override {
    if (script_->group_running_looks == 0) return false;
    --script_->group_running_looks;
    return true;
  }

 private:
  pid_t pid_;
  std::shared_ptr<ChildScript> script_;
};

}  // namespace brisel::testing
