// The service's one database (brisel.db in the data folder) and a pool of connections to it: one
// writer at a time (BEGIN IMMEDIATE), readers in parallel.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/result.hpp"
#include "store/sqlite.hpp"

namespace brisel::store {

class Store {
 public:
  // Opens or creates data_dir/brisel.db and migrates it.
  static Result<std::unique_ptr<Store>> open(const std::filesystem::path& data_dir);
  ~Store();

  class Lease {
   public:
    Lease(Store& store, std::unique_ptr<Connection> connection) : store_(&store), connection_(std::move(connection)) {}
    Lease(Lease&&) = default;
    ~Lease();
    Connection& operator*() { return *connection_; }
    Connection* operator->() { return connection_.get(); }

   private:
    Store* store_;
    std::unique_ptr<Connection> connection_;
  };

  // A connection for the calling thread's use; returned to the pool when the lease ends.
  Result<Lease> connection();
  const std::filesystem::path& path() const { return path_; }

 private:
  explicit Store(std::filesystem::path path) : path_(std::move(path)) {}
  void give_back(std::unique_ptr<Connection> connection);

  std::filesystem::path path_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;
};

}  // namespace brisel::store
