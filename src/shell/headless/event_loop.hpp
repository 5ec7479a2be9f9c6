// The main thread's event loop: a task queue woken through a pipe, plus file descriptors to watch.
// An exception that escapes a task or a handler is logged as an Error line and the loop goes on.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace brisel::headless {

// Runs `body`. What escapes it ends here: an Error line "{what} failed: {text}", and its text is given
// back (nullopt when `body` returned normally).
std::optional<std::string> run_guarded(const char* what, const std::function<void()>& body);

class EventLoop {
 public:
  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Any thread. False once the loop has ended: the task is dropped.
  bool post(std::function<void()> task);
  bool on_loop_thread() const { return std::this_thread::get_id() == loop_thread_; }
  // Claims the calling thread as the loop's thread (before run, for calls made during start-up).
  void adopt_current_thread() { loop_thread_ = std::this_thread::get_id(); }

  // Loop thread only.
  void watch(int fd, std::function<void()> on_readable);
  // Until unwatch_writable: called whenever `fd` can take more bytes (it must be watched already).
  void watch_writable(int fd, std::function<void()> on_writable);
  void unwatch_writable(int fd);
  void unwatch(int fd);  // both directions
  void run();            // until stop(); then refuses further tasks
  void stop() { stopping_ = true; }

 private:
  struct Watch {
    std::function<void()> on_readable;
    std::function<void()> on_writable;
  };

  void drain_tasks();
  void dispatch(int fd, short revents);

  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  bool stopping_ = false;
  std::thread::id loop_thread_;
  std::map<int, Watch> watched_;
};

}  // namespace brisel::headless
