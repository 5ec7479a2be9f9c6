/*
 * Runs posted jobs one at a time, in order, on a single worker thread; one mutex guards the queue
 * and both flags.
 */
#include "api/outbox.hpp"

namespace brisel::api {

// `worker_` is declared last, so the members `run` uses exist before the thread starts.
Outbox::Outbox(std::size_t capacity) : capacity_(capacity), worker_([this] { run(); }) {}

Outbox::~Outbox() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

bool Outbox::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (jobs_.size() >= capacity_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void Outbox::drain() {
  std::unique_lock lock(mutex_);
  // A running job has already left the queue, so `busy_` must be checked too.
  idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void Outbox::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    // Unlocked so that `post` need not wait for a slow job.
    lock.unlock();
    job();  // jobs catch their own failures; a send failure is logged by the job
    lock.lock();
    busy_ = false;
    if (jobs_.empty()) idle_.notify_all();
  }
}

}  // namespace brisel::api
