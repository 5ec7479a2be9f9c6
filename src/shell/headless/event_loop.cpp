#include "shell/headless/event_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace brisel::headless {

EventLoop::EventLoop() {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  loop_thread_ = std::this_thread::get_id();
}

EventLoop::~EventLoop() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool EventLoop::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
  }
  char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);  // a full pipe already means "wake up"
  (void)ignored;
  return true;
}

void EventLoop::watch(int fd, std::function<void()> on_readable) { watched_[fd] = std::move(on_readable); }

void EventLoop::unwatch(int fd) { watched_.erase(fd); }

void EventLoop::drain_tasks() {
  char buffer[256];
  while (::read(wake_[0], buffer, sizeof buffer) > 0) {
  }
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty() || stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void EventLoop::run() {
  loop_thread_ = std::this_thread::get_id();
  drain_tasks();
  while (!stopping_) {
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (const auto& [fd, handler] : watched_) fds.push_back({fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = 1; i < fds.size() && !stopping_; ++i) {
      if (!fds[i].revents) continue;
      auto it = watched_.find(fds[i].fd);
      if (it == watched_.end()) continue;
      auto handler = it->second;  // the handler may unwatch itself
      handler();
    }
    drain_tasks();
  }
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // Dropped tasks release whatever they hold (waiting callers see their promise broken) off the lock.
}

}  // namespace brisel::headless
