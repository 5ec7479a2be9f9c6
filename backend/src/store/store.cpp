#include "store/store.hpp"

#include "store/schema.hpp"

namespace brisel::store {

namespace {
constexpr std::size_t kMaxIdleConnections = 8;
}

Result<std::unique_ptr<Store>> Store::open(const std::filesystem::path& data_dir) {
  std::unique_ptr<Store> store(new Store(data_dir / "brisel.db"));
  auto connection = Connection::open(store->path_);
  if (!connection) return brisel::error(connection.error());
  if (auto st = migrate(*connection); !st) return brisel::error(st.error());
  store->idle_.push_back(std::make_unique<Connection>(std::move(*connection)));
  return store;
}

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
  auto connection = Connection::open(path_);
  if (!connection) return brisel::error(connection.error());
  return Lease(*this, std::make_unique<Connection>(std::move(*connection)));
}

void Store::give_back(std::unique_ptr<Connection> connection) {
  connection->settle();
  std::lock_guard lock(mutex_);
  if (idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(connection));
}

Store::Lease::~Lease() {
  if (store_ && connection_) store_->give_back(std::move(connection_));
}

}  // namespace brisel::store
