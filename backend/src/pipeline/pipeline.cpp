/*
 * Works through queued document ids on a fixed set of threads. enqueue and start fill the queue,
 * work() takes one id at a time, and process() claims the document, analyses its bytes and stores
 * the result. One mutex guards the queue, the cancelled ids and the analyzer pointer, and it is
 * not held while a document is processed. Cancelling and stopping are cooperative: process() asks
 * at fixed points and returns early.
 */
#include "pipeline/pipeline.hpp"

#include <chrono>

#include "pipeline/process_document.hpp"
#include "shell/log.hpp"
#include "store/documents.hpp"
#include "store/entities.hpp"

namespace brisel::pipeline {

namespace {
constexpr const char* kTarget = "brisel_server::pipeline";
}

// Zero workers becomes one, or the queue would never be worked off.
Pipeline::Pipeline(store::Store& store, std::size_t workers) : store_(store), worker_count_(workers ? workers : 1) {}

Pipeline::~Pipeline() { stop(); }

Status Pipeline::start() {
  auto db = store_.connection();
  if (!db) return brisel::error(db.error());
  if (auto st = store::requeue_processing(**db); !st) return st;
  auto pending = store::unsettled_documents(**db);
  if (!pending) return brisel::error(pending.error());
  if (!pending->empty()) log::info(kTarget, "Resuming {} unfinished document(s)", pending->size());
  {
    // The queue is filled before the first worker exists; the lock is for an enqueue from another
    // thread at the same time.
    std::lock_guard lock(mutex_);
    for (auto& id : *pending) queue_.push_back(std::move(id));
  }
  for (std::size_t i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { work(); });
  return {};
}

void Pipeline::set_analyzer(std::unique_ptr<detect::Analyzer> analyzer) {
  {
    std::lock_guard lock(mutex_);
    analyzer_ = std::move(analyzer);
    analyzer_ready_.store(true, std::memory_order_release);
  }
  // Wakes all workers, since several documents may have queued up while none could start.
  wake_.notify_all();
}

// Null until set_analyzer has run; the pipeline keeps ownership.
const detect::Analyzer* Pipeline::analyzer() const {
  std::lock_guard lock(mutex_);
  return analyzer_.get();
}

void Pipeline::enqueue(const std::string& document_id) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(document_id);
  }
  wake_.notify_one();
}

void Pipeline::cancel(const std::vector<std::string>& document_ids) {
  std::lock_guard lock(mutex_);
  for (const auto& id : document_ids) cancelled_.insert(id);
}

// Also true for every document once the pipeline is stopping, so one check serves both cases.
bool Pipeline::cancelled(const std::string& document_id) {
  std::lock_guard lock(mutex_);
  return cancelled_.count(document_id) > 0 || stopping_.load();
}

void Pipeline::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a worker between testing its wait condition and falling asleep
    // cannot miss the wake-up. A repeated call, such as the destructor's after an explicit stop,
    // finds no workers and returns.
    if (stopping_.exchange(true) && workers_.empty()) return;
  }
  wake_.notify_all();
  for (auto& worker : workers_)
    if (worker.joinable()) worker.join();
  workers_.clear();
}

void Pipeline::work() {
  for (;;) {
    std::string id;
    {
      std::unique_lock lock(mutex_);
      // Ids stay queued while there is no analyzer. Stopping is tested first after waking, so ids
      // still in the queue are left there.
      wake_.wait(lock, [this] { return stopping_.load() || (analyzer_ && !queue_.empty()); });
      if (stopping_.load()) return;
      id = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      process(id);
    } catch (const std::exception& e) {
      // A document must never take the service down; it ends in error and the worker goes on.
      log::error(kTarget, "Processing {} failed: {}", id, e.what());
      if (auto db = store_.connection()) (void)store::set_error(**db, id, "Internal error while processing the document");
    }
    std::lock_guard lock(mutex_);
    // Forgotten only after processing, also when it threw; otherwise the same id queued again
    // later would be dropped at its first check.
    cancelled_.erase(id);
  }
}

void Pipeline::process(const std::string& document_id) {
  auto db = store_.connection();
  if (!db) {
    log::error(kTarget, "Cannot process {}: {}", document_id, db.error());
    return;
  }
  // What processing writes can be made again from the stored original, so its commits skip the
  // flush to disk that uploads wait for; a power cut then costs a new run, never an upload.
  (void)(*db)->exec("PRAGMA synchronous=NORMAL");
  // Restores full flushing on every return path and on an exception. Declared after `db`, it is
  // destroyed first, while the connection is still held.
  struct Durable {
    store::Connection& db;
    ~Durable() { (void)db.exec("PRAGMA synchronous=FULL"); }
  } durable{**db};
  auto claimed = store::claim_document(**db, document_id);
  if (!claimed) {
    // Left queued: the next start takes it up again.
    log::error(kTarget, "Cannot start processing {}: {}", document_id, claimed.error());
    return;
  }
  if (!*claimed) return;  // deleted, or settled already
  auto source = store::load_source(**db, document_id);
  if (!source) {
    log::error(kTarget, "Cannot read document {}: {}", document_id, source.error());
    return;
  }
  if (!*source) return;
  if (cancelled(document_id)) return;

  auto started = std::chrono::steady_clock::now();
  // No null check is needed: work() hands out no id before the analyzer is set.
  auto processed = process_file(*analyzer_, (*source)->filename, (*source)->bytes);
  auto analysed = std::chrono::steady_clock::now();
  // Asked again because the analysis can take long, and before the failure is looked at, so that a
  // cancelled document gets neither a result nor an error.
  if (cancelled(document_id)) return;
  if (!processed) {
    log::warn(kTarget, "Document {} could not be read: {}", document_id, processed.error());
    if (auto st = store::set_error(**db, document_id, processed.error()); !st)
      log::error(kTarget, "Cannot record the failure of {}: {}", document_id, st.error());
    return;
  }
  auto saved = store::save_processed(**db, document_id, processed->markdown, processed->encoding, processed->found,
                                     processed->pictures);
  if (!saved) {
    log::error(kTarget, "Cannot store document {}: {}", document_id, saved.error());
    (void)store::set_error(**db, document_id, "The document could not be stored");
    return;
  }
  auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
  auto stored = std::chrono::steady_clock::now();
  if (*saved)
    log::info(kTarget, "Document {} processed: {} finding(s) in {:.2f} s (reading and analysis {:.2f} s, storing {:.2f} s)",
              document_id, processed->found.size(), seconds(started, stored), seconds(started, analysed), seconds(analysed, stored));
}

}  // namespace brisel::pipeline
