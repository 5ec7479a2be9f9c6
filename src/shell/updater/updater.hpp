// The updater facility: build it from the configuration, check the manifest URLs for a newer
// version, then download, verify and install the offered bundle.
//
//   auto updater = updater::Updater::build({app.config().updater, app.config().version, executable});
//   auto offer = updater->check();                       // Result<std::optional<Update>>
//   if (offer && *offer) (*offer)->download_and_install(on_chunk, on_finish);
//
// All calls block; the caller runs them as tasks of the async run time. The callbacks run on the
// thread that downloads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/config.hpp"
#include "shell/result.hpp"
#include "shell/updater/http.hpp"

namespace brisel::updater {

// After each received chunk: its length, and the total length when the server sent one.
using ChunkCallback = std::function<void(std::size_t chunk_length, std::optional<std::uint64_t> total)>;
// Once, when the whole body has arrived (before it is verified).
using FinishCallback = std::function<void()>;

struct UpdaterConfig {
  UpdaterSettings settings;           // endpoints, public key, the dangerous options
  std::string current_version;        // the application's version
  std::filesystem::path executable;   // the running executable; an install replaces its bundle
  ClientSettings client;              // the client hook: timeouts, keep-alive
  Headers headers;                    // extra request headers (this program sets none)
  std::optional<std::string> target;  // an explicit platform key (this program sets none)
};

struct UpdateContext;

class Update {
 public:
  std::string current_version;
  std::string version;  // the offered version, as parsed ("1.5.0" for "v1.5.0")
  std::string download_url;
  std::string signature;  // Base64 of the minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json manifest;  // as received

  // The archive, verified against the configured public key.
  Result<std::vector<std::uint8_t>> download(const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;
  // Replaces the bundle of the running executable with the one in a verified archive.
  Status install(std::span<const std::uint8_t> archive) const;
  // The bundle's place is found first, so that nothing is downloaded when there is none.
  Status download_and_install(const ChunkCallback& on_chunk, const FinishCallback& on_finish) const;

 private:
  friend class Updater;
  std::shared_ptr<const UpdateContext> context_;
};

class Updater {
 public:
  // Fails on an endpoint that is not https (unless allowed), on no endpoints, or on a current version
  // that is not a semantic version.
  static Result<Updater> build(UpdaterConfig config);

  // Asks the endpoints in order until one answers with a manifest; offers its version when it is
  // newer than the current one.
  Result<std::optional<Update>> check() const;

 private:
  explicit Updater(std::shared_ptr<const UpdateContext> context) : context_(std::move(context)) {}
  std::shared_ptr<const UpdateContext> context_;
};

}  // namespace brisel::updater
