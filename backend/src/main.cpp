// brisel-server: settings from the environment, the database, the processing pipeline, the HTTP
// server, then wait for SIGTERM (or SIGINT/SIGHUP) and stop in order.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "api/app.hpp"
#include "detect/analyzer.hpp"
#include "http/server.hpp"
#include "pipeline/reader_child.hpp"
#include "pipeline/reader_process.hpp"
#include "pipeline/pipeline.hpp"
#include "settings.hpp"
#include "shell/log.hpp"
#include "store/documents.hpp"
#include "store/server_setup.hpp"
#include "store/store.hpp"
#include "users_command.hpp"

namespace {

constexpr const char* kTarget = "brisel_server";

int fail(const std::string& text) {
  brisel::log::error(kTarget, "{}", text);
  std::fprintf(stderr, "brisel-server: %s\n", text.c_str());
  return 1;
}

// The same set is blocked and then waited for in main, because sigwait needs its signals blocked
// beforehand.
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace brisel;
  // The service starts itself this way to read an Office file, a PDF or a picture apart.
  if (argc >= 2 && std::string_view(argv[1]) == "read-document") pipeline::run_reader_child(argc, argv);
  // The machine's administrator manages who may sign in from the command line.
  if (argc >= 2 && std::string_view(argv[1]) == "users") {
    auto settings = server::settings_from_environment();
    if (!settings) return fail(settings.error());
    // Skips the program name and "users", so "users a b" passes on {"a", "b"}.
    return server::run_users_command(std::vector<std::string>(argv + 2, argv + argc), settings->data_dir, std::cout, std::cerr);
  }
  pipeline::enable_reader_process();
  // Stop signals are taken on this thread alone (sigwait); every thread started below inherits the mask.
  sigset_t signals = stop_signals();
  // Must come before the first thread starts: a thread with these signals unblocked could take
  // one, and its default action would end the process without the ordered stop below.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the client has closed would otherwise kill the process; now the write
  // returns an error.
  signal(SIGPIPE, SIG_IGN);

  auto settings = server::settings_from_environment();
  if (!settings) return fail(settings.error());
  if (auto st = server::prepare_data_dir(settings->data_dir); !st) return fail(st.error());
  auto store = store::Store::open(settings->data_dir);
  if (!store) return fail(store.error());
  // The result is dropped on purpose: a failed clean-up does not keep the service from starting.
  if (auto db = (*store)->connection()) (void)store::prune_cancelled(**db);

  // hardware_concurrency may return 0 when the number is unknown: 0 gives 1 worker, 2 gives 2 and
  // 16 gives 4.
  std::size_t workers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  pipeline::Pipeline pipeline(**store, workers);

  std::optional<std::filesystem::path> static_dir;
  if (settings->web_mode && settings->static_dir) static_dir = settings->static_dir;
  auto scratch = settings->data_dir / "tmp";
  std::error_code ec;
  // Done before the server and the pipeline start, so that no export in progress loses its files.
  // The error code keeps a failure from throwing.
  std::filesystem::remove_all(scratch, ec);  // exports a crash left behind
  api::App app{**store, pipeline, scratch, static_dir, {}, settings->data_dir, settings->port};
  if (auto db = (*store)->connection()) {
    auto site = store::read_sign_in_settings(**db);
    // A failed read ends the start, while settings that are merely absent leave the public site
    // unset.
    if (!site) return fail(site.error());
    if (*site) app.public_site->set((*site)->address.origin());
  }
  http::Router router;
  api::add_routes(router, app);

  http::ServerOptions options;
  options.host = settings->host;
  options.port = settings->port;
  std::string port = std::to_string(settings->port);
  options.allowed_hosts = {"127.0.0.1:" + port, "localhost:" + port, "[::1]:" + port};
  // With the host "myhost" and port 8741 this adds "myhost:8741"; the two names tested for are in
  // the list already.
  if (settings->host != "127.0.0.1" && settings->host != "localhost") options.allowed_hosts.push_back(settings->host + ":" + port);
  // Clients leave the default port 80 out of the Host header, so the bare names have to match as
  // well.
  if (settings->port == 80) {
    options.allowed_hosts.insert(options.allowed_hosts.end(), {"127.0.0.1", "localhost", "[::1]"});
  }
  options.same_origins = {"http://127.0.0.1:" + port, "http://localhost:" + port, "http://[::1]:" + port};
  options.cors_origins = {BRISEL_PAGE_ORIGIN};
#ifdef BRISEL_DEV_BUILD
  options.cors_origins.push_back(BRISEL_DEV_ORIGIN);
#endif

  app.backups_available = settings->backups_available;
  // The server shares the app's object, so an origin set later through the app is visible to both.
  options.public_site = app.public_site;
  auto server = http::Server::start(options, router);
  if (!server) return fail(server.error());
  log::info(kTarget, "brisel-server {} listening on http://{}:{} (data in {})", BRISEL_SERVER_VERSION, settings->host,
            (*server)->port(), settings->data_dir.string());
  // The server is already answering at this point, so it has to be stopped before a failed start
  // returns.
  if (auto st = pipeline.start(); !st) {
    (*server)->stop();
    return fail(st.error());
  }

  // The lists load while /health already answers (analyzer_ready false until then).
  std::thread loader([&pipeline] {
    auto started = std::chrono::steady_clock::now();
    auto analyzer = detect::Analyzer::load();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log::info(kTarget, "Analyzer ready in {} ms", ms);
    pipeline.set_analyzer(std::move(analyzer));
  });

  int received = 0;
  // A stop signal that came during start-up was blocked and stayed pending, so it is taken here at
  // once.
  sigwait(&signals, &received);
  log::info(kTarget, "Signal {} received, stopping", received);
  (*server)->stop();
  // The loader uses the pipeline by reference, so it must end before the pipeline stops. A signal
  // during loading therefore waits until the lists are loaded.
  loader.join();
  pipeline.stop();
  // Released only after the server and the pipeline, which both work on the store, have stopped.
  store->reset();
  log::info(kTarget, "Stopped");
  return 0;
}
