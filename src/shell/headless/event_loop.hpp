// The main thread's event loop: a task queue woken through a pipe, plus file descriptors to watch.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace brisel::headless {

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
  void unwatch(int fd);
  void run();  // until stop(); then refuses further tasks
  void stop() { stopping_ = true; }

 private:
  void drain_tasks();

  int wake_[2] = {-1, -1};
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
  bool stopping_ = false;
  std::thread::id loop_thread_;
  std::map<int, std::function<void()>> watched_;
};

}  // namespace brisel::headless
