/*
 * Runs posted tasks and descriptor handlers one at a time on a single thread. post queues a task
 * under the mutex and writes a byte to the wake pipe, which ends the poll in run; run then
 * dispatches the ready descriptors and drains the queue. The watch table and stopping_ have no
 * lock and belong to the loop's thread, while tasks_ and closed_ are shared through the mutex.
 */
#include "shell/headless/event_loop.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <vector>

#include "shell/log.hpp"

namespace brisel::headless {

// The loop goes on after a failed task or handler: the tray, quit and the control socket must keep
// working.
std::optional<std::string> run_guarded(const char* what, const std::function<void()>& body) {
  std::string text;
  try {
    body();
    return std::nullopt;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "unknown exception";
  }
  log::error("brisel_desktop_lib", "{} failed: {}", what, text);
  return text;
}

EventLoop::EventLoop() {
  // Both ends are non-blocking: drain_tasks reads until the pipe is empty, and post must not hang
  // on a full one.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  loop_thread_ = std::this_thread::get_id();
}

EventLoop::~EventLoop() {
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

bool EventLoop::post(std::function<void()> task) {
  {
    // The test and the push share one lock with the closing step in run, so no task enters the
    // queue after it was emptied for good. True means queued, not run: stop may still come first.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    tasks_.push_back(std::move(task));
  }
  char byte = 1;
  ssize_t ignored = ::write(wake_[1], &byte, 1);  // a full pipe already means "wake up"
  (void)ignored;
  return true;
}

void EventLoop::watch(int fd, std::function<void()> on_readable) { watched_[fd].on_readable = std::move(on_readable); }

void EventLoop::watch_writable(int fd, std::function<void()> on_writable) {
  auto it = watched_.find(fd);
  if (it != watched_.end()) it->second.on_writable = std::move(on_writable);
}

void EventLoop::unwatch_writable(int fd) {
  auto it = watched_.find(fd);
  if (it != watched_.end()) it->second.on_writable = nullptr;
}

void EventLoop::unwatch(int fd) { watched_.erase(fd); }

void EventLoop::drain_tasks() {
  char buffer[256];
  // The pipe is emptied before the queue is read. The other way round, the byte of a task posted
  // in between could be swallowed and the task would wait for another wake-up.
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
    // Runs without the lock, so a task may itself call post.
    run_guarded("event loop task", task);
  }
}

void EventLoop::dispatch(int fd, short revents) {
  const short ended = POLLHUP | POLLERR | POLLNVAL;  // the handlers find out what happened
  auto it = watched_.find(fd);
  if (it != watched_.end() && it->second.on_readable && (revents & (POLLIN | ended))) {
    auto handler = it->second.on_readable;  // the handler may unwatch itself
    run_guarded("event loop handler", handler);
  }
  // Looked up again, because the read handler may have unwatched the descriptor.
  it = watched_.find(fd);
  if (it != watched_.end() && it->second.on_writable && (revents & (POLLOUT | ended))) {
    // Copied because the handler may replace or clear on_writable while it runs, as a writer that
    // re-arms itself does.
    auto handler = it->second.on_writable;
    run_guarded("event loop handler", handler);
  }
}

void EventLoop::run() {
  loop_thread_ = std::this_thread::get_id();
  drain_tasks();
  while (!stopping_) {
    // Rebuilt each round since handlers change watched_. The wake pipe takes slot 0, which is why
    // the loop below starts at 1.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
    for (const auto& [fd, watch] : watched_) {
      short events = static_cast<short>((watch.on_readable ? POLLIN : 0) | (watch.on_writable ? POLLOUT : 0));
      fds.push_back({fd, events, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
    for (size_t i = 1; i < fds.size() && !stopping_; ++i)
      if (fds[i].revents) dispatch(fds[i].fd, fds[i].revents);
    drain_tasks();
  }
  // Declared outside the locked block so that the tasks are destroyed after the unlock; a
  // destructor that calls post would otherwise lock the mutex twice.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(tasks_);
  }
  // Dropped tasks release whatever they hold (waiting callers see their promise broken) off the lock.
}

}  // namespace brisel::headless
