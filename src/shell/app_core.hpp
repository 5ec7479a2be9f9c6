// The shell's own record of the running application, shared by every copy of the handle.
#pragma once

#include <atomic>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace brisel {

struct AppCore final : ShellDelegate, std::enable_shared_from_this<AppCore> {
  Config config;
  std::filesystem::path executable;
  std::vector<std::string> arguments;
  std::unique_ptr<Backend> backend;
  CommandTable commands;
  std::vector<MenuEventHandler> menu_listeners;
  std::function<Status(const AppHandle&)> setup;
  std::function<void(const AppHandle&, std::vector<std::string>, std::string)> on_second_instance;

  std::mutex state_mutex;
  std::unordered_map<std::type_index, std::shared_ptr<void>> state;

  // Main thread only.
  bool exit_requested = false;
  int exit_code = 0;
  bool restart_requested = false;

  AppHandle handle() { return AppHandle(shared_from_this()); }
  void request_exit(int code, bool restart);

  void menu_event(const std::string& item_id, const MenuEventHandler* tray_handler) override;
  void standard_item_chosen(StandardItem item) override;
  void invoke(const std::string& name, nlohmann::json args,
              std::function<void(Result<nlohmann::json>)> done) override;
  void handover(std::vector<std::string> args, std::string cwd) override;

  // Runs `work` on the main thread and gives back its outcome; fails once the loop has ended.
  template <class T>
  Result<T> on_main(std::function<Result<T>()> work) {
    if (backend->on_main_thread_impl()) return work();
    auto promise = std::make_shared<std::promise<Result<T>>>();
    auto future = promise->get_future();
    auto task = [promise, work] {
      try {
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());  // the caller gets its text
        throw;                                              // and the loop logs it
      }
    };
    if (!backend->post_impl(task)) return error("the event loop has ended");
    try {
      return future.get();
    } catch (const std::future_error&) {
      return error("the event loop has ended");
    } catch (const std::exception& e) {
      return error(e.what());
    } catch (...) {
      return error("unknown exception");
    }
  }
};

}  // namespace brisel
