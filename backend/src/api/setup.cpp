// First-run setup: GET /api/setup/status for everyone; the tests of the mail server, the bucket and
// the folder, and POST /api/setup/complete, only from this machine (setup_access.hpp).
#include <chrono>
#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "api/app.hpp"
#include "api/responses.hpp"
#include "api/setup_access.hpp"
#include "setup/bucket_probe.hpp"
#include "setup/caddyfile.hpp"
#include "setup/certificate_check.hpp"
#include "setup/folder_probe.hpp"
#include "setup/litestream_config.hpp"
#include "setup/private_file.hpp"
#include "setup/setup_json.hpp"
#include "setup/sign_in_token.hpp"
#include "setup/smtp_probe.hpp"
#include "shell/log.hpp"
#include "store/server_setup.hpp"

namespace brisel::api {

namespace {

constexpr std::string_view kLogTarget = "brisel_server::setup";
// 65536 bytes, applied to the POST routes of setup through RouteOptions.
constexpr std::size_t kMaxSetupBody = 64 * 1024;

// One completion at a time: the check that setup is still open, the files and the rows go together.
std::mutex completion_mutex;

http::Response not_local() {
  return http::Response::error(403, "Setup answers only on this machine (http://localhost or http://127.0.0.1), "
                                    "not through a proxy");
}

// A failed probe is still a 200: the request itself worked, and the page reads the outcome from
// ok, with the text under message or error.
http::Response test_answer(const setup::ProbeResult& result) {
  if (result.ok) return http::Response::json(200, {{"ok", true}, {"message", result.text}});
  return http::Response::json(200, {{"ok", false}, {"error", result.text}});
}

// The request read into settings by `read`, then tried by `probe`; values the test cannot use are
// its failure, as the page shows it.
template <class Reader, class Probe>
http::Response run_test(const http::Request& request, Reader read, Probe probe) {
  // Comes before the body is parsed, so a request from elsewhere learns nothing about its values
  // and starts no probe.
  if (!is_local_request(request)) return not_local();
  auto body = json_object(request);
  if (!body) return unprocessable(body.error());
  auto settings = read(*body);
  // Malformed JSON is unprocessable, but settings that read refuses are answered like a failed
  // probe, so the page has one way to show both.
  if (!settings) return test_answer(setup::ProbeResult::failure(settings.error()));
  return test_answer(probe(*settings));
}

// Keeps a store failure apart from "not configured": callers must test the result before its
// value, or an unreachable database would look like an open setup.
Result<bool> configured(App& app) {
  auto db = app.store.connection();
  if (!db) return brisel::error(db.error());
  return store::is_configured(**db);
}

// The texts are held in memory until everything has been checked; litestream stays empty when no
// backup was chosen, and then no such file is written.
struct ConfigFiles {
  std::string caddyfile;
  std::optional<std::string> litestream;
};

// Both files' texts, or why the values cannot go into them.
Result<ConfigFiles> render_files(const App& app, const setup::Completion& completion) {
  ConfigFiles files;
  // The app's own port goes into the text along with the address, the certificate choice and the
  // mail address.
  auto caddyfile = setup::render_caddyfile({completion.address, completion.tls, completion.admin_email, app.port});
  if (!caddyfile) return brisel::error(caddyfile.error());
  files.caddyfile = std::move(*caddyfile);
  if (completion.backup) {
    // The path is built from data_dir, so the backup configuration names the brisel.db in this
    // instance's data directory.
    auto litestream = setup::render_litestream_config(app.data_dir / "brisel.db", *completion.backup);
    if (!litestream) return brisel::error(litestream.error());
    files.litestream = std::move(*litestream);
  }
  return files;
}

// Caddy and Litestream start as soon as their files appear, so the files are written last but one:
// only the rows, in one transaction, follow. Should those fail, the files go again.
http::Response complete(App& app, const http::Request& request) {
  if (!is_local_request(request)) return not_local();
  // Taken before configured is asked and held until the answer is built. Of two simultaneous
  // completions the second waits, then finds setup done and gets the 410; with the lock taken
  // later both could pass the check and overwrite each other's files.
  std::lock_guard lock(completion_mutex);
  auto done = configured(app);
  if (!done) return internal_error(done.error());
  if (*done) return http::Response::error(410, "This Brisel instance is already configured.");

  auto body = json_object(request);
  if (!body) return http::Response::error(400, body.error());
  auto completion = setup::completion_from_json(*body);
  if (!completion) return http::Response::error(400, completion.error());
  // Only the mode that uses given certificate files has paths to check; it happens now because a
  // bad pair should be reported before anything is written.
  if (completion->tls.mode == setup::TlsMode::Files) {
    if (auto st = setup::check_certificate_files(completion->tls.cert_path, completion->tls.key_path); !st)
      return http::Response::error(400, st.error());
  }
  // Rendering and the token come before the first write, so an unusable value or a failed token
  // leaves the disk untouched.
  auto files = render_files(app, *completion);
  if (!files) return http::Response::error(400, files.error());
  auto token = setup::new_sign_in_token();
  if (!token) return internal_error(token.error());

  const auto caddyfile_path = app.data_dir / "Caddyfile";
  const auto litestream_path = app.data_dir / "litestream.yml";
  // Passed to the removals so that they do not throw: a cleanup that fails must not replace the
  // error being reported.
  std::error_code ignored;
  if (auto st = setup::write_private_file(caddyfile_path, files->caddyfile); !st) return internal_error(st.error());
  if (files->litestream) {
    if (auto st = setup::write_private_file(litestream_path, *files->litestream); !st) {
      // The second file failed, so the first is taken back; otherwise a Caddyfile would remain for
      // a setup that was never saved.
      std::filesystem::remove(caddyfile_path, ignored);
      return internal_error(st.error());
    }
  }
  auto db = app.store.connection();
  // A missing connection is folded into the same result as a failed save, so both go through the
  // one cleanup below. Only the token's hash is handed to the store.
  Result<bool> saved = db ? store::save_setup(**db, *completion, token->hash, std::chrono::system_clock::now())
                          : Result<bool>(brisel::error(db.error()));
  // Three outcomes meet here: an error, false, and true. False means the store found setup already
  // done, so it becomes the 410 after the files are removed; only true goes on.
  if (!saved || !*saved) {
    std::filesystem::remove(caddyfile_path, ignored);
    if (files->litestream) std::filesystem::remove(litestream_path, ignored);
    if (saved) return http::Response::error(410, "This Brisel instance is already configured.");
    return internal_error(saved.error());
  }
  const char* backups = !completion->backup ? "none"
                        : std::holds_alternative<setup::BucketSettings>(*completion->backup) ? "to a bucket"
                                                                                              : "to a folder";
  // Set once the rows are saved, so a failed completion does not change the public address the
  // running server works with.
  app.public_site->set(completion->address.origin());
  log::info(kLogTarget, "First-run setup completed: {} with certificate mode {}, backups {}",
            completion->address.origin(), setup::tls_mode_name(completion->tls.mode), backups);
  // The token itself leaves only in this link. The log line above names the address, the
  // certificate mode and the kind of backup, but not the token.
  return http::Response::json(200, {{"sign_in_link", setup::sign_in_link(completion->address.origin(), token->token)}});
}

}  // namespace

void add_setup_routes(http::Router& router, App& app) {
  // Copied into each POST route below; the status route takes no body and keeps the router's
  // default options.
  const http::RouteOptions small{kMaxSetupBody};
  // `local_access`: this visitor may use the workspace without signing in (this machine, before setup).
  router.add("GET", "/api/setup/status", [&app](http::Request& request) {
    // Asked anew for each request, so the page sees the change as soon as a completion has been
    // saved.
    auto done = configured(app);
    if (!done) return internal_error(done.error());
    return http::Response::json(200, {{"configured", *done},
                                      {"local_access", !*done && is_local_request(request)},
                                      {"backups_available", app.backups_available}});
  });
  router.add(
      "POST", "/api/setup/test-path",
      [](http::Request& request) {
        // The first lambda turns the body into settings, the second tries them. Neither needs the
        // App, so these tests touch no stored state.
        return run_test(
            request, [](const nlohmann::json& body) { return setup::folder_from_json(body); },
            [](const setup::FolderSettings& folder) { return setup::probe_folder(folder.directory); });
      },
      small);
  router.add(
      "POST", "/api/setup/test-smtp",
      [](http::Request& request) {
        return run_test(request, setup::smtp_test_from_json,
                        [](const setup::SmtpTest& test) { return setup::send_test_mail(test.smtp, test.send_to); });
      },
      small);
  router.add(
      "POST", "/api/setup/test-bucket",
      [](http::Request& request) {
        return run_test(
            request, [](const nlohmann::json& body) { return setup::bucket_from_json(body); },
            [](const setup::BucketSettings& bucket) { return setup::probe_bucket(bucket); });
      },
      small);
  router.add("POST", "/api/setup/complete", [&app](http::Request& request) { return complete(app, request); }, small);
}

}  // namespace brisel::api
