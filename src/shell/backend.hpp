// What a platform gives the window shell. One backend per platform; the headless one serves Linux.
// Methods named *_impl that touch the user interface run on the main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace brisel {

// What the backend reports back to the shell core (clicks, calls and hand-overs from outside).
class ShellDelegate {
 public:
  virtual ~ShellDelegate() = default;
  virtual void menu_event(const std::string& item_id, const MenuEventHandler* tray_handler) = 0;
  virtual void standard_item_chosen(StandardItem item) = 0;
  virtual void invoke(const std::string& name, nlohmann::json args,
                      std::function<void(Result<nlohmann::json>)> done) = 0;
  virtual void handover(std::vector<std::string> args, std::string cwd) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual bool post_impl(std::function<void()> task) = 0;  // false once the loop has ended
  virtual bool on_main_thread_impl() const = 0;
  virtual void run_loop_impl(const std::function<void()>& on_ready) = 0;  // returns when stopped
  virtual void stop_loop_impl() = 0;

  virtual Status set_menu_impl(Menu menu) = 0;
  virtual void set_activation_policy_impl(ActivationPolicy policy) = 0;
  virtual Status build_tray_impl(TrayBuilder builder) = 0;
  virtual Status set_tray_title_impl(const std::string& tray_id, std::optional<std::string> title) = 0;
  virtual Status set_menu_item_text_impl(const std::string& tray_id, const std::string& item_id,
                                         std::string text) = 0;
  virtual bool has_window_impl(const std::string& label) const = 0;
  virtual Status set_window_title_impl(const std::string& label, std::string title) = 0;
  virtual Status focus_window_impl(const std::string& label) = 0;
  virtual void emit_impl(const std::string& event, const nlohmann::json& payload) = 0;
  virtual Status open_url_impl(const std::string& url) = 0;

  // Single instance: true when this process is the only instance (it then listens for later launches);
  // false when it handed its arguments to the running one; an error when another instance runs but
  // could not be reached.
  virtual Result<bool> single_instance_impl(const std::vector<std::string>& args, const std::string& cwd) = 0;
  // Facility clean-up before the process ends.
  virtual void cleanup_impl() = 0;
};

std::unique_ptr<Backend> make_platform_backend(const Config& config, ShellDelegate& delegate);

}  // namespace brisel
