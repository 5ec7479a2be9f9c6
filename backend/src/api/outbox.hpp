// Mail goes out on a thread of its own: a sign-in request is answered at once, and the same way
// whether or not a mail was sent, so that neither the answer nor its time tells whether an address
// is a user's.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace brisel::api {

class Outbox {
 public:
  explicit Outbox(std::size_t capacity = 256);
  ~Outbox();  // sends what is queued, then stops
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // False when the queue is full (the job is dropped).
  bool post(std::function<void()> job);
  // Returns once every job posted before has run (for tests and shutdown).
  void drain();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  std::size_t capacity_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace brisel::api
