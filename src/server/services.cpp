/*
 * Finds the two configuration files in the server data folder and hands each matching bundled
 * program to its global supervisor. One polling thread checks both files; a start function then
 * resolves the binary, sets the supervisor's active flag and leaves supervise running on a thread
 * of its own. That flag keeps the poller from starting a child twice, and SHUTTING_DOWN ends the
 * poller.
 */
#include "server/services.hpp"

#include <sys/stat.h>

#include <chrono>
#include <system_error>

#include "lib/targets.hpp"
#include "server/supervised_child.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

constexpr auto kWatchPause = std::chrono::seconds(5);

// Succeeds for anything stat can reach, a directory included; read permission on the file itself
// is not tested.
bool status_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::filesystem::path caddy_config() { return server_data_dir() / "Caddyfile"; }
std::filesystem::path litestream_config() { return server_data_dir() / "litestream.yml"; }

}  // namespace

std::filesystem::path server_data_dir() {
  auto home = home_dir();
  if (!home) return "BriselServer";
  return std::filesystem::path(*home) / "Library" / "Application Support" / "BriselServer";
}

std::optional<std::filesystem::path> resource_binary(const AppHandle& app, const std::string& directory,
                                                     const std::string& name) {
  auto resources = app.resource_dir();
  if (!resources) {
    log::warn(target::kServer, "[{}] cannot resolve resource dir: {}", name, resources.error());
    return std::nullopt;
  }
  auto path = resources.value() / directory / name;
  if (!status_readable(path)) {
    log::warn(target::kServer, "[{}] binary not found at {}; disabled (bundled at build time by the build script)",
              name, in_quotes(path));
    return std::nullopt;
  }
  ::chmod(path.c_str(), 0755);
  return path;
}

void start_caddy(const AppHandle& app) {
  if (!status_readable(caddy_config())) {
    log::info(target::kServer, "[caddy] no Caddyfile; reverse proxy disabled");
    return;
  }
  auto executable = resource_binary(app, "caddy", "caddy");
  if (!executable) return;
  auto home = server_data_dir() / "caddy-home";
  std::error_code ec;
  std::filesystem::create_directories(home, ec);
  if (ec) log::warn(target::kServer, "[caddy] cannot create {}: {}", in_quotes(home), os_error_text(ec.value()));
  // Set before the thread starts, because supervise returns at once when it finds the flag false.
  // It stays set after supervise gives up, so the poller does not pick the child up again.
  CADDY.active.store(true);
  // Called anew for each start, possibly long after this function has returned, so it holds copies
  // of the paths.
  auto make_command = [program = *executable, home] {
    Command command;
    command.program = program;
    command.args = {"run", "--config", caddy_config().string(), "--adapter", "caddyfile"};
    command.env = {{"HOME", home.string()}, {"XDG_DATA_HOME", home.string()}, {"XDG_CONFIG_HOME", home.string()}};
    return command;
  };
  spawn_thread([make_command] { CADDY.supervise(make_command); });
}

void start_litestream(const AppHandle& app) {
  auto config = litestream_config();
  if (!status_readable(config)) {
    log::info(target::kServer, "[litestream] no config at {}; backups not configured", in_quotes(config));
    return;
  }
  auto executable = resource_binary(app, "litestream", "litestream");
  if (!executable) return;
  // If a stop slips in just before this store, the closed START_GATE still keeps supervise from
  // starting the program.
  LITESTREAM.active.store(true);
  auto make_command = [program = *executable] {
    Command command;
    command.program = program;
    command.args = {"replicate", "-config", litestream_config().string()};
    return command;
  };
  spawn_thread([make_command] { LITESTREAM.supervise(make_command); });
}

void start_children_when_configured(const AppHandle& app) {
  spawn_thread([app] {
    log::info(target::kServer, "[server] watching {} for litestream.yml / Caddyfile", in_quotes(server_data_dir()));
    for (;;) {
      if (SHUTTING_DOWN.load()) return;
      if (!LITESTREAM.active.load() && status_readable(litestream_config())) start_litestream(app);
      if (!CADDY.active.load() && status_readable(caddy_config())) start_caddy(app);
      // With only one file present the loop goes on, so the other can be added later and is
      // noticed within about 5 s.
      if (LITESTREAM.active.load() && CADDY.active.load()) return;
      real_clock().sleep_for(kWatchPause);
    }
  });
}

}  // namespace brisel
