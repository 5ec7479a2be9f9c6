/*
 * Opens the database and lends out connections from a pool. A lease takes an idle connection or
 * opens a new one, and its destructor settles the connection and returns it. The mutex guards only
 * the idle list.
 */
#include "store/store.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "store/schema.hpp"

namespace brisel::store {

namespace {
constexpr std::size_t kMaxIdleConnections = 8;
}

// Migration runs here alone; connections opened later rely on it.
Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& data_dir) {
  std::unique_ptr<Store> store(new Store(data_dir / "brisel.db"));
  auto connection = Connection::open(store->path_);
  if (!connection) return brisel::error(connection.error());
  // Documents, their originals and the server's secrets live here: for this user's eyes only (the
  // journal files SQLite makes beside it take the same mode).
  if (::chmod(store->path_.c_str(), 0600) != 0)
    return brisel::error(fmt::format("cannot restrict {} to its owner: {}", store->path_.string(), std::strerror(errno)));
  if (auto st = migrate(*connection); !st) return brisel::error(st.error());
  store->idle_.push_back(std::make_unique<Connection>(std::move(*connection)));
  return store;
}

// Leases must be gone by now, as their destructors call back into the store.
Store::~Store() = default;

Result<Store::Lease> Store::connection() {
  {
    std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(connection));
    }
  }
  // Opened outside the lock, since this can wait on the database.
  auto connection = Connection::open(path_);
  if (!connection) return brisel::error(connection.error());
  return Lease(*this, std::make_unique<Connection>(std::move(*connection)));
}

void Store::give_back(std::unique_ptr<Connection> connection) {
  // Must come before the connection is visible to others in the idle list.
  connection->settle();
  std::lock_guard lock(mutex_);
  // Limits idle connections, not leases: of 10 returned together, 8 stay and 2 close.
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

Store::Lease::~Lease() {
  if (store_ && connection_) store_->give_back(std::move(connection_));
}

}  // namespace brisel::store
