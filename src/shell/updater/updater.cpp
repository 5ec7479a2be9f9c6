/*
 * Finds, downloads and installs an update. Updater::build validates the configuration and puts it
 * with the HTTP client into a context, which check then shares with the Update it returns. check
 * asks the endpoints in order until one gives a readable manifest, picks the platform entry and
 * compares versions. The Update carries the chosen URL and signature, which download uses to fetch
 * the archive and verify it before returning the bytes for installation.
 */
#include "shell/updater/updater.hpp"


#include <algorithm>
#include <new>

#include <fmt/format.h>

#include "shell/log.hpp"
#include "shell/updater/endpoints.hpp"
#include "shell/updater/install.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"

namespace brisel::updater {

namespace {

constexpr const char* kLogTarget = "brisel_shell::updater";

void debug(const std::string& message) { log::write(log::Level::Debug, kLogTarget, message); }

bool successful(long status) { return status >= 200 && status <= 299; }

}  // namespace

// Held through a shared_ptr by the Updater and by each Update made from it, so an Update keeps its
// client and settings even after the Updater is gone.
struct UpdateContext {
  UpdaterConfig config;
  Version current;
  std::unique_ptr<HttpClient> client;

  // The configured headers, with Accept added unless one is configured.
  Headers headers_accepting(const char* type) const {
    Headers headers = config.headers;
    if (!header_value(headers, "Accept")) headers.emplace_back("Accept", type);
    return headers;
  }
};

Result<Updater> Updater::build(UpdaterConfig config) {
  if (Status checked = check_settings(config.settings); !checked) return error(checked.error());
  auto current = Version::parse(config.current_version);
  if (!current) return error(current.error());
  // Either place can switch these on: |= keeps a flag already set in the client options when the
  // settings leave it off. It must happen before the client is built from those options.
  config.client.accept_invalid_certs |= config.settings.dangerous_accept_invalid_certs;
  config.client.accept_invalid_hostnames |= config.settings.dangerous_accept_invalid_hostnames;
  auto context = std::make_shared<UpdateContext>();
  context->client = std::make_unique<HttpClient>(config.client);
  // Moved only now, since the version parsing and the client above still read from config.
  context->config = std::move(config);
  context->current = std::move(current.value());
  return Updater(std::move(context));
}

// An empty optional means there is nothing to install; an error means that no answer could be
// reached.
Result<std::optional<Update>> Updater::check() const {
  const UpdaterConfig& config = context_->config;
  const Headers headers = context_->headers_accepting("application/json");
  std::optional<Manifest> manifest;
  std::optional<std::string> last_error;

  for (const auto& endpoint : config.settings.endpoints) {
    auto url = manifest_url(endpoint, config.current_version);
    // An endpoint that gives no usable URL ends the check at once, unlike a failed request, which
    // moves on to the next endpoint.
    if (!url) return error(url.error());
    debug(fmt::format("checking for updates {}", *url));

    long status = 0;
    std::string body;
    ResponseSink sink;
    sink.on_head = [&](long given, const Headers&) -> Status {
      status = given;
      return {};
    };
    sink.on_chunk = [&](std::span<const char> chunk) -> Status {
      // The status recorded by on_head decides whether the body is kept, so error pages are
      // dropped.
      if (successful(status)) body.append(chunk.data(), chunk.size());
      return {};
    };
    if (Status fetched = context_->client->get(*url, headers, sink); !fetched) {
      log::error(kLogTarget, "failed to check for updates: {}", fetched.error());
      last_error = fetched.error();
      continue;
    }

    // 204 also lies in the 200 to 299 range, so it is handled before the general test; its empty
    // body would otherwise reach the JSON parser and fail. It also ends the check without asking
    // further endpoints.
    if (status == 204) {
      debug("update endpoint returned 204 No Content");
      return std::optional<Update>();
    }
    if (!successful(status)) {
      log::error(kLogTarget, "update endpoint did not respond with a successful status code");
      // last_error stays as it was: if no endpoint failed in another way, the general message
      // after the loop is returned.
      continue;
    }

    nlohmann::json json;
    try {
      json = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
      // A successful answer that is not JSON ends the check, while JSON that is not a valid
      // manifest lets the next endpoint try.
      return error(e.what());
    }
    debug(fmt::format("update response: {}", json.dump()));
    auto read = read_manifest(json);
    if (!read) {
      log::error(kLogTarget, "failed to deserialize update response: {}", read.error());
      last_error = read.error();
      continue;
    }
    debug(fmt::format("parsed release response {}", json.dump()));
    // Forgets the failures of earlier endpoints; otherwise the test after the loop would return
    // one of them despite the good manifest.
    last_error.reset();
    manifest = std::move(read.value());
    break;
  }

  if (last_error) return error(*last_error);
  if (!manifest) return error("Could not fetch a valid release JSON from the remote");

  // The platform is chosen before versions are compared, so a manifest without an entry for this
  // platform is an error even when it offers nothing newer.
  auto entry = config.target ? select_explicit_platform(*manifest, *config.target)
                             : select_platform(*manifest, fallback_platform_keys());
  if (!entry) return error(entry.error());
  // Only a strictly newer version counts: with 1.2.0 running, both 1.2.0 and 1.1.9 give an empty
  // result.
  if (!(manifest->version > context_->current)) return std::optional<Update>();

  Update update;
  update.current_version = config.current_version;
  update.version = manifest->version.to_string();
  update.download_url = std::move(entry->url);
  update.signature = std::move(entry->signature);
  update.notes = std::move(manifest->notes);
  update.pub_date = std::move(manifest->pub_date);
  update.manifest = std::move(manifest->json);
  update.context_ = context_;
  return std::optional<Update>(std::move(update));
}

// Collects the whole archive in memory, because the signature can be checked only once all of it
// has arrived.
Result<std::vector<std::uint8_t>> Update::download(const ChunkCallback& on_chunk,
                                                   const FinishCallback& on_finish) const {
  std::vector<std::uint8_t> body;
  std::optional<std::uint64_t> total;
  ResponseSink sink;
  sink.max_body = context_->config.settings.max_download_bytes;
  sink.on_head = [&](long status, const Headers& headers) -> Status {
    if (!successful(status)) return error(fmt::format("Download request failed with status: {}", status_text(status)));
    if (auto length = header_value(headers, "Content-Length")) total = parse_content_length(*length);
    try {
      if (total) {  // the client has refused a length above max_body before this point
        // Reserving the announced size avoids repeated growing and copying. It is only a hint: the
        // body's real size comes from the chunks, and a refused allocation does not end the
        // download.
        body.reserve(static_cast<size_t>(*total));
        prefault(body.data(), body.capacity());
      }
    } catch (const std::bad_alloc&) {
      // The body grows as it arrives instead.
    }
    return {};
  };
  sink.on_chunk = [&](std::span<const char> chunk) -> Status {
    body.insert(body.end(), reinterpret_cast<const std::uint8_t*>(chunk.data()),
                reinterpret_cast<const std::uint8_t*>(chunk.data()) + chunk.size());
    // Reports the size of this chunk, not a running sum, so the callback has to add up progress
    // itself. The total is empty when no length is known.
    if (on_chunk) on_chunk(chunk.size(), total);
    return {};
  };
  if (Status fetched = context_->client->get(download_url, context_->headers_accepting("application/octet-stream"), sink);
      !fetched)
    return error(fetched.error());
  // Marks the end of the transfer, not success: the signature check comes after it and can still
  // fail.
  if (on_finish) on_finish();

  if (Status verified = verify_signature(body, signature, context_->config.settings.pubkey); !verified)
    return error(verified.error());
  return body;
}

// Does no signature check of its own, so the archive should be the bytes that download returned.
Status Update::install(std::span<const std::uint8_t> archive) const {
  auto bundle = extract_path_of(context_->config.executable);
  if (!bundle) return error(bundle.error());
  return install_bundle(archive, *bundle);
}

Status Update::download_and_install(const ChunkCallback& on_chunk, const FinishCallback& on_finish) const {
  // Resolved before the download, so an executable outside a bundle fails at once instead of after
  // fetching the whole archive.
  auto bundle = extract_path_of(context_->config.executable);
  if (!bundle) return error(bundle.error());
  auto archive = download(on_chunk, on_finish);
  if (!archive) return error(archive.error());
  return install_bundle(*archive, *bundle);
}

}  // namespace brisel::updater
