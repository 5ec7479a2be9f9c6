/*
 * Runs one update pass, from the check to the installed bundle, and answers the page.
 * check_and_install_update takes the guard, calls run_update_routine and turns its result into
 * JSON. The routine takes no guard itself, so its caller must hold one. It checks for an offer,
 * tests write access, announces the download, then downloads and installs, and it logs each
 * failure before returning it.
 */
#include "updater/update_command.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include <fmt/format.h>

#include "lib/targets.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/text.hpp"
#include "shell/updater/updater.hpp"
#include "updater/update_guard.hpp"

namespace brisel {

namespace {

constexpr std::uint64_t kProgressStep = 20ull * 1024 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string location_message(const std::filesystem::path& folder, int errno_value) {
  return fmt::format(
      "{} pour « {} » ({}). Réinstallez Brisel depuis le compte qui l'exécute (administrateur), ou dans le dossier "
      "Applications de ce compte.",
      kLocationPrefix, folder.string(), os_error_text(errno_value));
}

}  // namespace

// An executable at X.app/Contents/MacOS/name gives X.app after three steps up.
std::optional<std::filesystem::path> current_bundle() {
  auto executable = current_executable();
  if (!executable) return std::nullopt;
  std::filesystem::path bundle = executable.value();
  for (int level = 0; level < 3; ++level) {
    // The parent of "/" is "/" itself, so a path that is too shallow has to be caught here.
    if (!bundle.has_relative_path()) return std::nullopt;
    bundle = bundle.parent_path();
  }
  if (bundle.extension() != ".app") return std::nullopt;
  return bundle;
}

// access tests the real user and group, not the effective ones. errno is read only after a
// refusal, since a success does not reset it.
int os_write_access(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0 ? 0 : errno; }

std::optional<std::string> install_location_problem(const std::filesystem::path& bundle,
                                                    const WriteAccessTest& can_write) {
  if (!bundle.has_relative_path()) return std::nullopt;
  auto parent = bundle.parent_path();
  // The parent comes first because replacing the bundle changes that folder's entries. The first
  // refusal ends the loop and is the one reported.
  for (const auto& folder : {parent, bundle}) {
    if (int refused = can_write(folder); refused != 0) return location_message(folder, refused);
  }
  return std::nullopt;
}

Result<std::optional<std::string>> run_update_routine(const AppHandle& app) {
  const Config& config = app.config();
  auto executable = current_executable();
  // When the executable cannot be found, the path is left empty and the check still runs.
  updater::UpdaterConfig settings{config.updater, config.version, executable ? executable.value() : "", {}, {}, {}};
  auto built = updater::Updater::build(std::move(settings));
  if (!built) {
    log::error(target::kUpdater, "[updater] builder failed: {}", built.error());
    return error(built.error());
  }
  log::info(target::kUpdater, "[updater] checking for updates");
  auto offer = built.value().check();
  if (!offer) {
    log::error(target::kUpdater, "[updater] check failed: {}", offer.error());
    return error(offer.error());
  }
  // The outer result carries a failure; an empty inner value means that the check worked and
  // offered nothing.
  if (!offer.value()) {
    log::info(target::kUpdater, "[updater] no update available");
    return std::optional<std::string>();
  }
  const updater::Update& update = *offer.value();
  log::info(target::kUpdater, "[updater] update available: {} -> {}", config.version, update.version);

  // Tested before the event and the download, so that a refusal costs no transfer and the page
  // hears of no start. Without a bundle the test is skipped, and download_and_install looks for
  // the place itself.
  if (auto bundle = current_bundle()) {
    if (auto problem = install_location_problem(*bundle)) {
      log::error(target::kUpdater, "[updater] {}", *problem);
      return error(*problem);
    }
  }
  (void)app.emit("update-download-starting", update.version);

  const auto start = std::chrono::steady_clock::now();
  // The callbacks hold these counters by reference, which works because download_and_install
  // blocks until it is done with them.
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> threshold{kProgressStep};
  auto on_chunk = [&](std::size_t length, std::optional<std::uint64_t> total) {
    // fetch_add returns the value before the addition, so length is added again to count this
    // chunk.
    auto count = received.fetch_add(length, std::memory_order_relaxed) + length;
    if (count < threshold.load(std::memory_order_relaxed)) return;
    log::info(target::kUpdater, "[updater] downloaded {} / {} bytes (elapsed {:.1f}s)", count,
              total ? fmt::format("Some({})", *total) : std::string("None"), seconds_since(start));
    // If a first chunk brought 50 MiB, it would log one line and move the threshold from 20 to 40
    // MiB, so the next chunk would log too.
    threshold.fetch_add(kProgressStep, std::memory_order_relaxed);  // once per chunk, however far it reached
  };
  auto on_finish = [&] {
    log::info(target::kUpdater, "[updater] download finished after {:.1f}s, starting install", seconds_since(start));
  };
  auto installed = update.download_and_install(on_chunk, on_finish);
  if (!installed) {
    log::error(target::kUpdater, "[updater] download_and_install failed after {:.1f}s ({} bytes received): Error({})",
               seconds_since(start), received.load(std::memory_order_relaxed), in_quotes(installed.error()));
    return error(installed.error());
  }
  log::info(target::kUpdater, "[updater] install complete (elapsed {:.1f}s)", seconds_since(start));
  return std::optional<std::string>(update.version);
}

Result<nlohmann::json> check_and_install_update(const AppHandle& app, const nlohmann::json&) {
  // The guard lives until this function returns, so it covers the whole routine.
  auto guard = UpdateGuard::try_take();
  if (!guard) {
    log::info(target::kUpdater, "[updater] page check skipped — another update flow is in flight");
    return error(kUpdateInProgress);
  }
  auto outcome = run_update_routine(app);
  if (!outcome) return error(outcome.error());
  if (!outcome.value()) return nlohmann::json{{"status", "no-update"}};
  // Reached only after an install. On the returns above, the guard's destructor frees the flag, so
  // a later attempt can run.
  guard->keep_until_exit();  // the page relaunches into the new version
  return nlohmann::json{{"status", "installed"}, {"version", *outcome.value()}};
}

}  // namespace brisel
