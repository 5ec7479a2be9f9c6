// One update at a time, whoever asks: the page's command, the tray and the nightly pass share
// this guard, so that two installs never replace the bundle at once.
#pragma once

#include <atomic>
#include <optional>

namespace brisel {

// True while an update flow runs (or after an install, until the process ends).
extern std::atomic<bool> UPDATE_IN_FLIGHT;

// Holds UPDATE_IN_FLIGHT and releases it when destroyed, on every path out of a flow.
class UpdateGuard {
 public:
  // Takes the guard with one exchange; none when another flow holds it.
  static std::optional<UpdateGuard> try_take();

  UpdateGuard(UpdateGuard&& other) noexcept : held_(other.held_) { other.held_ = false; }
  UpdateGuard& operator=(UpdateGuard&&) = delete;
  UpdateGuard(const UpdateGuard&) = delete;
  UpdateGuard& operator=(const UpdateGuard&) = delete;
  ~UpdateGuard();

  // After an install: this process still runs the old version, so no later flow may check or
  // install again before the new one starts.
  void keep_until_exit() { held_ = false; }

 private:
  UpdateGuard() = default;
  bool held_ = true;
};

}  // namespace brisel
