// What every API handler reaches: the database, the processing pipeline, the data folder and the
// progress of running exports. add_routes() registers every endpoint of the service.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/outbox.hpp"
#include "api/rate_limit.hpp"
#include "auth/challenge_book.hpp"
#include "http/public_site.hpp"
#include "http/router.hpp"
#include "pipeline/pipeline.hpp"
#include "store/store.hpp"

namespace brisel::api {

// Whole-session exports in progress, by session id.
class ExportProgress {
 public:
  struct State {
    std::size_t done = 0;
    std::size_t total = 0;
  };
  // False when an export of that session is running already.
  bool begin(const std::string& session_id, std::size_t total);
  void advance(const std::string& session_id);
  void end(const std::string& session_id);
  std::optional<State> get(const std::string& session_id) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, State> running_;
};

// What signing in keeps between requests: pending passkey ceremonies, the limits on link requests
// and the thread that sends the mail.
struct SignIn {
  auth::ChallengeBook challenges{auth::ChallengeBook::kDefaultLife};
  RateLimit links_per_address{5, std::chrono::minutes(15)};
  RateLimit links_per_client{20, std::chrono::minutes(15)};
  Outbox outbox{256};
};

struct App {
  store::Store& store;
  pipeline::Pipeline& pipeline;
  std::filesystem::path scratch_dir;                // temporary export files
  std::optional<std::filesystem::path> static_dir;  // the web-mode page, served at "/"
  ExportProgress exports;
  std::filesystem::path data_dir;  // where setup writes Caddyfile and litestream.yml beside brisel.db
  unsigned short port = 8741;      // the port this service listens on, which Caddy forwards to
  // Set once the service is set up; the server accepts its Host and Origin from then on.
  std::shared_ptr<http::PublicSite> public_site = std::make_shared<http::PublicSite>();
  SignIn sign_in{};
  bool backups_available = false;  // a Litestream program would replicate what setup configures
};

// Largest upload accepted (every file of one request together).
inline constexpr std::size_t kMaxUploadBytes = 200u << 20;

void add_routes(http::Router& router, App& app);

}  // namespace brisel::api
