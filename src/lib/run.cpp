#include "lib/run.hpp"

#include <pthread.h>
#include <unistd.h>

#include <optional>

#include "commands/commands.hpp"
#include "fastapi/backend.hpp"
#include "lib/targets.hpp"
#include "menu/app_menu.hpp"
#include "server/launch_agent.hpp"
#include "server/termination.hpp"
#include "server/tray.hpp"
#include "shell/log.hpp"
#include "shell/runtime.hpp"

namespace brisel {

namespace {

// The configuration is materialised on a thread of its own with an 8 MiB stack.
Config materialise_on_config_thread() {
  struct Job {
    std::optional<Config> config;
  } job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8u << 20);
  pthread_t thread;
  auto body = [](void* raw) -> void* {
    auto* work = static_cast<Job*>(raw);
    try {
      work->config = materialise_config();
    } catch (...) {
      // leaves config empty: reported below
      log::error(target::kLib, "the generated configuration failed: {}", current_exception_text());
    }
    return nullptr;
  };
  int created = pthread_create(&thread, &attributes, body, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) fatal("unable to create thread with 8MiB stack");
  pthread_join(thread, nullptr);
  if (!job.config) {
    const char message[] = "the generated configuration failed during creation\n";
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    _exit(101);
  }
  return std::move(*job.config);
}

Status startup_steps(const AppHandle& app) {
  auto menu = build_menu(app, "en");
  if (!menu) return error(menu.error());
  if (auto installed = app.set_menu(std::move(menu.value())); !installed) return installed;
  app.set_activation_policy(ActivationPolicy::Accessory);
  ensure_launch_agent();
  if (auto tray = setup_tray(app); !tray) return tray;
  install_sigterm_handler(app);
  spawn_task([app] { run_backend_task(app); });
  return {};
}

// An exception in a step ends the hook like a failed step: the shell stops with "Failed to setup app",
// and the fatal clean-up runs the shutdown sequence first.
Status startup_hook(const AppHandle& app) {
  try {
    return startup_steps(app);
  } catch (...) {
    return error(current_exception_text());
  }
}

void focus_main_window(const AppHandle& app, std::vector<std::string>, std::string) {
  if (auto window = app.get_window(kMainWindow)) (void)app.focus_window(*window);
}

}  // namespace

void run() {
  // Before the first thread: every thread inherits the blocked mask, so the termination watcher alone
  // takes the signals, and a signal that comes early waits for it.
  block_termination_signals();
  set_fatal_cleanup(run_shutdown_sequence);
  Builder builder;
  builder.logging().dialogs().files().updater().process().single_instance(focus_main_window);
  builder.commands(native_commands()).setup(startup_hook).on_menu_event(on_menu_event);
  Config config = materialise_on_config_thread();
  auto app = builder.build(std::move(config));
  if (!app) fatal("error while running the application: " + app.error());
  run_app(app.value(), on_run_event);
}

}  // namespace brisel
