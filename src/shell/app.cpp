/*
 * Connects the program's requests to a platform backend that owns the event loop. Builder::build
 * assembles an AppCore and settles whether this launch may go on; run_app then runs the loop,
 * reports Ready and Exit, and ends the process. AppHandle methods can be called from other threads
 * because changes to the interface are carried to the main thread, some waiting for the outcome
 * and some only queued. Exit and restart requests just stop the loop; what follows is decided in
 * run_app once the loop has returned.
 */
#include "shell/app.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "shell/app_core.hpp"
#include "shell/log.hpp"
#include "shell/paths.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"

namespace brisel {

using nlohmann::json;

// Exit status of a later launch that could not reach the running instance.
constexpr int kHandOverFailedStatus = 1;

// --- core ---------------------------------------------------------------------

void AppCore::request_exit(int code, bool restart) {
  // The posted closure may run after the caller has dropped its handle, so it holds the core
  // itself.
  auto self = shared_from_this();
  auto stop = [self, code, restart] {
    // This runs on the main thread alone, so the plain flags need no lock. If exit(0) is followed
    // by restart(), the program still ends with 0 and is not started again.
    if (self->exit_requested) return;  // the first request decides the status
    self->exit_requested = true;
    self->exit_code = code;
    self->restart_requested = restart;
    self->backend->stop_loop_impl();
  };
  if (backend->on_main_thread_impl())
    stop();
  else
    backend->post_impl(stop);
}

void AppCore::menu_event(const std::string& item_id, const MenuEventHandler* tray_handler) {
  auto app = handle();
  for (const auto& listener : menu_listeners) listener(app, item_id);
  // The pointer may be null and the handler it points to may be empty; both are tested. The
  // general listeners have already run by now.
  if (tray_handler && *tray_handler) (*tray_handler)(app, item_id);
}

void AppCore::standard_item_chosen(StandardItem item) {
  // The standard items' own actions; with no window only Quit has something to act on.
  if (item == StandardItem::Quit) request_exit(0, false);
}

// An unknown name is answered at once on the calling thread. A known command runs on a background
// task, and its answer is delivered on the main thread.
void AppCore::invoke(const std::string& name, json args, std::function<void(Result<json>)> done) {
  auto command = commands.find(name);
  if (command == commands.end()) {
    done(error(fmt::format("command {} not found", name)));
    return;
  }
  auto app = handle();
  auto run = command->second;
  spawn_task([app, run, args = std::move(args), done = std::move(done)]() mutable {
    // Held by shared pointer so that the closure posted below can be copied without copying the
    // result.
    auto outcome = std::make_shared<Result<json>>(run(app, args));
    // If the event loop has already ended, the post is refused and done is not called.
    app.core().backend->post_impl([outcome, done = std::move(done)] { done(*outcome); });
  });
}

void AppCore::handover(std::vector<std::string> args, std::string cwd) {
  if (on_second_instance) on_second_instance(handle(), std::move(args), std::move(cwd));
}

// --- handle -------------------------------------------------------------------

namespace {

// Carries a Status-returning change to the main thread and gives back its outcome.
Status on_main_status(AppCore& core, std::function<Status()> work) {
  // on_main hands back a value, and a Status has none, so monostate fills the place. An error from
  // the work and a failure to reach the main thread both come back as the same kind of error.
  auto outcome = core.on_main<std::monostate>([work = std::move(work)]() -> Result<std::monostate> {
    auto done = work();
    if (!done) return error(done.error());
    return std::monostate{};
  });
  if (!outcome) return error(outcome.error());
  return {};
}

}  // namespace

const Config& AppHandle::config() const { return core_->config; }

Result<std::filesystem::path> AppHandle::resource_dir() const { return resource_dir_of(core_->executable); }

std::optional<Icon> AppHandle::default_window_icon() const { return core_->config.default_window_icon; }

Status AppHandle::set_menu(Menu menu) const {
  auto core = core_;
  return on_main_status(*core_, [core, menu = std::move(menu)]() mutable {
    return core->backend->set_menu_impl(std::move(menu));
  });
}

// Returns nothing, so off the main thread the change is queued without waiting, and a failure to
// queue it goes unreported.
void AppHandle::set_activation_policy(ActivationPolicy policy) const {
  auto core = core_;
  if (core->backend->on_main_thread_impl())
    core->backend->set_activation_policy_impl(policy);
  else
    core->backend->post_impl([core, policy] { core->backend->set_activation_policy_impl(policy); });
}

Result<TrayHandle> AppHandle::build_tray(TrayBuilder builder) const {
  // Copied first, because the builder is moved into the closure below and its id is needed for the
  // returned handle.
  std::string id = builder.id;
  auto core = core_;
  auto built = on_main_status(*core_, [core, builder = std::move(builder)]() mutable {
    return core->backend->build_tray_impl(std::move(builder));
  });
  if (!built) return error(built.error());
  return TrayHandle{id};
}

Status AppHandle::set_tray_title(const TrayHandle& tray, std::optional<std::string> title) const {
  auto core = core_;
  return on_main_status(*core_, [core, id = tray.id, title = std::move(title)]() mutable {
    return core->backend->set_tray_title_impl(id, std::move(title));
  });
}

Status AppHandle::set_menu_item_text(const MenuItemHandle& item, std::string text) const {
  auto core = core_;
  return on_main_status(*core_, [core, item, text = std::move(text)]() mutable {
    return core->backend->set_menu_item_text_impl(item.tray_id, item.item_id, std::move(text));
  });
}

std::optional<WindowHandle> AppHandle::get_window(const std::string& label) const {
  auto core = core_;
  auto found = core_->on_main<bool>([core, label] { return Result<bool>(core->backend->has_window_impl(label)); });
  // A failed query looks the same to the caller as a missing window. The handle holds only the
  // label, so the window can be gone by the time it is used.
  if (!found || !found.value()) return std::nullopt;
  return WindowHandle{label};
}

Status AppHandle::set_window_title(const WindowHandle& window, std::string title) const {
  auto core = core_;
  return on_main_status(*core_, [core, label = window.label, title = std::move(title)]() mutable {
    return core->backend->set_window_title_impl(label, std::move(title));
  });
}

Status AppHandle::focus_window(const WindowHandle& window) const {
  auto core = core_;
  return on_main_status(*core_, [core, label = window.label] { return core->backend->focus_window_impl(label); });
}

Status AppHandle::emit(const std::string& event, json payload) const {
  if (event.empty()) return error("an event needs a name");
  auto core = core_;
  auto send = [core, event, payload = std::move(payload)] { core->backend->emit_impl(event, payload); };
  if (core->backend->on_main_thread_impl()) {
    send();
    return {};
  }
  // Success here means that the event was queued, not that it was delivered.
  if (!core->backend->post_impl(std::move(send))) return error("the event loop has ended");
  return {};
}

void AppHandle::invoke(const std::string& name, json args, std::function<void(Result<json>)> done) const {
  core_->invoke(name, std::move(args), std::move(done));
}

Status AppHandle::open_url(const std::string& url) const {
  if (url.empty()) return error("no URL to open");
  return core_->backend->open_url_impl(url);
}

void AppHandle::exit(int code) const { core_->request_exit(code, false); }

// The status is 0 here; the new process is started by run_app after the loop and the Exit event,
// not by this call.
void AppHandle::restart() const { core_->request_exit(0, true); }

void AppHandle::put_state(std::type_index type, std::shared_ptr<void> value) const {
  std::lock_guard lock(core_->state_mutex);
  core_->state.emplace(type, std::move(value));  // the first value of a type stays
}

// Returns a shared pointer, so the value stays alive for the caller after the lock is released;
// null when no value of this type was stored.
std::shared_ptr<void> AppHandle::get_state(std::type_index type) const {
  std::lock_guard lock(core_->state_mutex);
  auto it = core_->state.find(type);
  return it == core_->state.end() ? nullptr : it->second;
}

// --- builder ------------------------------------------------------------------

Builder& Builder::logging() {
  enabled_.push_back("log");
  log_ = true;
  return *this;
}
// Only records the name; logging and single_instance also set something that build acts on.
Builder& Builder::dialogs() {
  enabled_.push_back("dialog");
  return *this;
}
Builder& Builder::files() {
  enabled_.push_back("fs");
  return *this;
}
Builder& Builder::updater() {
  enabled_.push_back("updater");
  return *this;
}
Builder& Builder::process() {
  enabled_.push_back("process");
  return *this;
}
// build tests the callback itself, so an empty one leaves the single-instance check off although
// the name is recorded.
Builder& Builder::single_instance(
    std::function<void(const AppHandle&, std::vector<std::string>, std::string)> callback) {
  enabled_.push_back("single-instance");
  single_instance_ = std::move(callback);
  return *this;
}
Builder& Builder::commands(CommandTable table) {
  commands_ = std::move(table);
  return *this;
}
Builder& Builder::setup(std::function<Status(const AppHandle&)> hook) {
  setup_ = std::move(hook);
  return *this;
}
// Adds to the listeners, whereas commands, setup and single_instance replace what was set before.
Builder& Builder::on_menu_event(MenuEventHandler listener) {
  menu_listeners_.push_back(std::move(listener));
  return *this;
}

Result<AppHandle> Builder::build(Config config) {
  auto core = std::make_shared<AppCore>();
  auto executable = current_executable();
  if (!executable) return error(fmt::format("cannot find the running executable: {}", executable.error()));
  core->executable = executable.value();
  core->arguments = current_arguments();
  core->config = std::move(config);
  // The table, the listeners and the setup hook are moved out, so a builder serves for one build.
  core->commands = std::move(commands_);
  core->menu_listeners = std::move(menu_listeners_);
  core->setup = std::move(setup_);
  // Copied, not moved, because the member is tested again below to decide on the single-instance
  // check.
  core->on_second_instance = single_instance_;
  core->backend = make_platform_backend(core->config, *core);  // event loop and default menu

  if (log_) {
    // Opened before the single-instance check, so that a failed hand-over can still be logged.
    auto opened = log::open_file(log_directory(core->config), core->config.product_name + ".log");
    if (!opened) return error(opened.error());
  }
  if (single_instance_) {
    char cwd_buffer[4096];
    // An unreadable working directory, or one too long for the buffer, is passed on as an empty
    // string.
    std::string cwd = ::getcwd(cwd_buffer, sizeof cwd_buffer) ? cwd_buffer : "";
    // Three outcomes: true lets this launch go on, false means the running instance took the
    // arguments, and an error means it could not be reached.
    auto only = core->backend->single_instance_impl(core->arguments, cwd);
    if (!only) {
      // Another instance holds the lock but did not take our arguments: a second supervisor would fight
      // it over the children and the port, so this launch ends with a failure status instead.
      std::string message = fmt::format("single_instance failed to notify the running instance - exiting: {}",
                                        only.error());
      log::error("brisel_desktop_lib", "{}", message);
      message += "\n";
      ssize_t ignored = ::write(STDERR_FILENO, message.data(), message.size());
      (void)ignored;
    }
    // _exit skips destructors, so the backend and the log are released by hand first. The status
    // is 0 after a successful hand-over and 1 after a failed one.
    if (!only || !only.value()) {
      // Another instance runs and has our arguments now, or could not be reached.
      core->backend.reset();
      log::close_file();
      _exit(only ? 0 : kHandOverFailedStatus);
    }
  }
  return core->handle();
}

// Does not return: it ends the process itself, so nothing placed after a call to it will run.
void run_app(const AppHandle& app, std::function<void(const AppHandle&, RunEvent)> on_run_event) {
  AppCore& core = app.core();
  core.backend->run_loop_impl([&] {
    // Setup runs inside the started loop and before Ready, so handlers of Ready can rely on what
    // it prepared.
    if (core.setup) {
      auto done = core.setup(app);
      if (!done) fatal(fmt::format("Failed to setup app: {}", done.error()));
    }
    on_run_event(app, RunEvent::Ready);
  });
  // Reported before the replacement process is started below, so the handler can stop children
  // that the new instance will start again.
  on_run_event(app, RunEvent::Exit);
  core.backend->cleanup_impl();
  if (core.restart_requested) {
    Command again;
    again.program = core.executable;
    again.args = core.arguments;
    // The new process must outlive this handle and this process.
    again.kill_on_release = false;
    auto started = ChildProcess::spawn(again);
    if (!started) log::error("brisel_desktop_lib", "failed to restart the application: {}", started.error());
  }
  log::close_file();
  // Without a restart this is the status of the first exit request. A failed restart is only
  // logged and does not change it.
  _exit(core.exit_code);
}

}  // namespace brisel
