// Document processing: a queue of document ids worked off by a bounded pool of threads. Processing
// reads the original file, converts it to Markdown, runs the analyzer and stores the result in one
// transaction. Documents left unsettled by a stop or a crash are processed again at the next start.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "detect/analyzer.hpp"
#include "shell/result.hpp"
#include "store/store.hpp"

namespace brisel::pipeline {

class Pipeline {
 public:
  Pipeline(store::Store& store, std::size_t workers);
  ~Pipeline();

  // Queues the documents the database still holds as queued or processing, then starts the workers.
  // They wait for the analyzer before the first document.
  Status start();
  // Hands the loaded analyzer to the workers.
  void set_analyzer(std::unique_ptr<detect::Analyzer> analyzer);
  bool analyzer_ready() const { return analyzer_ready_.load(std::memory_order_acquire); }
  const detect::Analyzer* analyzer() const;

  void enqueue(const std::string& document_id);
  // Stops the processing of these documents (deleted); their work is dropped at the next check.
  void cancel(const std::vector<std::string>& document_ids);
  // Ends the workers: a document in the middle of its processing is left for the next start.
  void stop();

 private:
  void work();
  void process(const std::string& document_id);
  bool cancelled(const std::string& document_id);

  store::Store& store_;
  std::size_t worker_count_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::string> queue_;
  std::unordered_set<std::string> cancelled_;
  std::unique_ptr<detect::Analyzer> analyzer_;
  std::atomic<bool> analyzer_ready_{false};
  std::atomic<bool> stopping_{false};
};

}  // namespace brisel::pipeline
