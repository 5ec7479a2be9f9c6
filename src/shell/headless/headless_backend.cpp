// The headless backend: menus, tray and windows are state in memory, shown and clicked through the
// control socket, which is also the single-instance rendezvous.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "shell/backend.hpp"
#include "shell/headless/control_channel.hpp"
#include "shell/headless/control_server.hpp"
#include "shell/headless/event_loop.hpp"
#include "shell/log.hpp"
#include "shell/process.hpp"
#include "shell/runtime.hpp"
#include "shell/text.hpp"

namespace brisel {

namespace {

using nlohmann::json;

// A later launch looks for the running instance's socket this long, and waits this long for each step
// of the exchange with it.
constexpr auto kHandOverRetries = std::chrono::seconds(2);
constexpr auto kHandOverWaitLimit = std::chrono::milliseconds(5000);

// What the control socket can show and click of a tray item. The icon is kept only as present or
// absent, since nothing is drawn.
struct Tray {
  std::string id;
  std::optional<std::string> title;
  bool icon = false;
  bool menu_on_left_click = false;
  std::vector<MenuItem> items;
  MenuEventHandler handler;
};

const char* policy_name(ActivationPolicy policy) {
  switch (policy) {
    case ActivationPolicy::Regular: return "regular";
    case ActivationPolicy::Accessory: return "accessory";
    case ActivationPolicy::Prohibited: return "prohibited";
  }
  // Reached only by a value outside the enumerators.
  return "regular";
}

// Keeps menu and tray as plain members that the control socket reads and clicks. Calls from
// clients come in through server_ on the loop's thread and go to the delegate, while events go out
// through emit_impl. The members have no lock, so they are to be touched on that thread only.
class HeadlessBackend final : public Backend {
 public:
  // handlers() runs while the object is still being built. That works because its lambdas only
  // capture this and are called later, from the loop.
  HeadlessBackend(const Config& config, ShellDelegate& delegate)
      : delegate_(delegate),
        menu_(platform_default_menu(config.product_name)),
        socket_path_(headless::control_socket_path(config.identifier)),
        server_(loop_, handlers()) {}

  // The body runs before the members are destroyed, so the server can still unwatch its
  // descriptors in loop_. A cleanup done earlier does no harm, as both steps check whether
  // anything is open.
  ~HeadlessBackend() override { cleanup_impl(); }

  bool post_impl(std::function<void()> task) override { return loop_.post(std::move(task)); }
  bool on_main_thread_impl() const override { return loop_.on_loop_thread(); }

  void run_loop_impl(const std::function<void()>& on_ready) override {
    // Claimed before on_ready, so that on_main_thread_impl already answers true for calls made
    // during start-up.
    loop_.adopt_current_thread();
    on_ready();
    loop_.run();
  }
  void stop_loop_impl() override { loop_.stop(); }

  Status set_menu_impl(Menu menu) override {
    menu_ = std::move(menu);
    return {};
  }
  void set_activation_policy_impl(ActivationPolicy policy) override { policy_ = policy; }

  Status build_tray_impl(TrayBuilder builder) override {
    if (builder.id.empty()) return error("a tray item needs an id");
    // There is room for one tray item: a second is refused whatever its id, and the message names
    // the one in place.
    if (tray_) return error(fmt::format("a tray item with the id \"{}\" exists already", tray_->id));
    tray_ = Tray{builder.id,          builder.title, builder.icon.has_value(), builder.menu_on_left_click,
                 std::move(builder.menu), std::move(builder.on_menu_event)};
    return {};
  }

  Status set_tray_title_impl(const std::string& tray_id, std::optional<std::string> title) override {
    if (!tray_ || tray_->id != tray_id) return error(fmt::format("no tray item \"{}\"", tray_id));
    // An empty optional removes the title, and state then reports null.
    tray_->title = std::move(title);
    return {};
  }

  Status set_menu_item_text_impl(const std::string& tray_id, const std::string& item_id, std::string text) override {
    if (!tray_ || tray_->id != tray_id) return error(fmt::format("no tray item \"{}\"", tray_id));
    for (auto& item : tray_->items) {
      // Only custom items of the tray are searched, not the menu bar, and the first match is
      // changed.
      if (item.kind == MenuItem::Kind::Custom && item.id == item_id) {
        item.text = std::move(text);
        return {};
      }
    }
    return error(fmt::format("no menu item \"{}\"", item_id));
  }

  // No window is ever opened here: the configuration declares none.
  bool has_window_impl(const std::string&) const override { return false; }
  Status set_window_title_impl(const std::string& label, std::string) override {
    return error(fmt::format("no window labelled \"{}\"", label));
  }
  Status focus_window_impl(const std::string& label) override {
    return error(fmt::format("no window labelled \"{}\"", label));
  }

  void emit_impl(const std::string& event, const json& payload) override { server_.broadcast(event, payload); }

  // Debian's `open` is openvt, never the browser.
  Status open_url_impl(const std::string& url) override { return spawn_detached("xdg-open", {url}); }

  // Returns true when this process is the first instance and now listens, false when its arguments
  // were handed to the running one, and an error when that instance could not be reached or
  // refused.
  Result<bool> single_instance_impl(const std::vector<std::string>& args, const std::string& cwd) override {
    auto folder = socket_path_.parent_path();
    if (auto ready = headless::ensure_private_folder(folder); !ready) fatal_build(ready.error());
    auto lock_path = folder / "instance.lock";
    // The file's content does not matter, only the lock on it. O_CLOEXEC keeps started programs
    // from inheriting the descriptor and holding the lock after this process has ended.
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_fd_ < 0) fatal_build(fmt::format("cannot open {}: {}", in_quotes(lock_path), os_error_text(errno)));
    // The system releases the lock when the process ends, even after a crash, so a leftover file
    // does not block the next launch.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
      // Listening comes after the lock because listen unlinks the socket path; without the lock it
      // could remove the socket of a live instance.
      if (auto listening = server_.listen(socket_path_); !listening) fatal_build(listening.error());
      return true;
    }
    // Another instance holds the lock. Going on without reaching it would make a second supervisor of
    // the same children and port.
    auto handed = hand_over(args, cwd);
    if (!handed) return error(handed.error());
    return false;
  }

  void cleanup_impl() override {
    // The socket goes before the lock. If the lock were released first, a new launch could bind
    // its own socket at this path and this call would then remove it.
    server_.close();
    if (lock_fd_ >= 0) {
      ::close(lock_fd_);
      // Marks the lock as given up, so that a second cleanup does not close a number that may by
      // then belong to another file.
      lock_fd_ = -1;
    }
  }

 private:
  [[noreturn]] static void fatal_build(const std::string& why) {
    fatal(fmt::format("error while building the application: {}", why));
  }

  // The running instance may still be binding its socket: connecting is tried again for a while. Each
  // exchange is bounded, so an instance that accepts and never answers cannot hold this launch.
  Status hand_over(const std::vector<std::string>& args, const std::string& cwd) const {
    // The limit is tested after a failed attempt, so there is at least one. With 100 ms between
    // attempts and connections that fail at once, about 20 fit into the 2 seconds.
    const auto give_up = std::chrono::steady_clock::now() + kHandOverRetries;
    for (;;) {
      auto fd = headless::connect_control(socket_path_, kHandOverWaitLimit);
      if (fd) {
        // Once connected, the request is sent a single time and its outcome is final, so a launch
        // is not handed over twice.
        auto answer = headless::request(*fd, json{{"op", "handover"}, {"args", args}, {"cwd", cwd}});
        ::close(*fd);
        if (answer && answer.value().value("ok", false)) return {};
        // The reason is the instance's own error text, "refused" if its answer has none, or the
        // failure of the exchange if no answer came.
        std::string why = answer ? answer.value().value("error", std::string("refused")) : answer.error();
        return error(fmt::format("{}: {}", in_quotes(socket_path_), why));
      }
      if (std::chrono::steady_clock::now() >= give_up)
        return error(fmt::format("{}: {}", in_quotes(socket_path_), fd.error()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // state and click give their result on return, whereas invoke passes on a callback through which
  // the delegate delivers the outcome, possibly later.
  headless::ControlHandlers handlers() {
    headless::ControlHandlers h;
    h.state = [this] { return state(); };
    h.click = [this](const std::string& id) { return click(id); };
    h.invoke = [this](const std::string& name, json args, std::function<void(Result<json>)> done) {
      delegate_.invoke(name, std::move(args), std::move(done));
    };
    h.handover = [this](std::vector<std::string> args, std::string cwd) {
      delegate_.handover(std::move(args), std::move(cwd));
    };
    return h;
  }

  json state() const {
    // Stays null when no tray was built, so a client can tell that from a tray without items.
    json tray = nullptr;
    if (tray_) {
      auto items = json::array();
      for (const auto& item : tray_->items) items.push_back(to_json(item));
      tray = {{"id", tray_->id},
              {"title", tray_->title ? json(*tray_->title) : json(nullptr)},
              {"icon", tray_->icon},
              {"menu_on_left_click", tray_->menu_on_left_click},
              {"items", std::move(items)}};
    }
    return {{"activation_policy", policy_name(policy_)},
            {"menu", to_json(menu_)},
            {"tray", std::move(tray)},
            {"windows", json::array()}};
  }

  Status click(const std::string& id) {
    if (id.rfind("standard:", 0) == 0) {
      // The prefix "standard:" has 9 characters, so "standard:abc" looks up the name "abc".
      auto standard = standard_item_from_name(id.substr(9));
      // A known name is not enough: the item must also be in the current menu, as a user could not
      // choose it otherwise.
      if (!standard || !menu_has_standard(*standard)) return error(fmt::format("no menu item \"{}\"", id));
      delegate_.standard_item_chosen(*standard);
      return {};
    }
    if (const MenuItem* item = find_custom(id)) {
      // A disabled item gets an error of its own, distinct from that of an unknown id, and the
      // delegate is not called.
      if (!item->enabled) return error(fmt::format("menu item \"{}\" is disabled", id));
      bool in_tray = tray_ && contains(tray_->items, id);
      // A copy that lives until this call returns. The delegate gets a pointer to it, or null for
      // an item of the menu bar, and must not keep that pointer.
      MenuEventHandler handler = in_tray ? tray_->handler : MenuEventHandler();
      delegate_.menu_event(id, in_tray ? &handler : nullptr);
      return {};
    }
    return error(fmt::format("no menu item \"{}\"", id));
  }

  static bool contains(const std::vector<MenuItem>& items, const std::string& id) {
    for (const auto& item : items)
      if (item.kind == MenuItem::Kind::Custom && item.id == id) return true;
    return false;
  }

  // Searches the menu bar first, then the tray. The pointer leads into menu_ or tray_ and is valid
  // only until that menu is replaced, so click reads the item before it calls the delegate.
  const MenuItem* find_custom(const std::string& id) const {
    for (const auto& submenu : menu_.submenus)
      for (const auto& item : submenu.items)
        if (item.kind == MenuItem::Kind::Custom && item.id == id) return &item;
    if (tray_)
      for (const auto& item : tray_->items)
        if (item.kind == MenuItem::Kind::Custom && item.id == id) return &item;
    return nullptr;
  }

  // Looks in the menu bar only; standard items in a tray do not count.
  bool menu_has_standard(StandardItem standard) const {
    for (const auto& submenu : menu_.submenus)
      for (const auto& item : submenu.items)
        if (item.kind == MenuItem::Kind::Standard && item.standard == standard) return true;
    return false;
  }

  ShellDelegate& delegate_;
  // Must stay declared before server_, which holds a reference to it and uses it in its
  // destructor; members are destroyed in reverse order.
  headless::EventLoop loop_;
  Menu menu_;
  ActivationPolicy policy_ = ActivationPolicy::Regular;
  std::optional<Tray> tray_;
  std::filesystem::path socket_path_;
  headless::ControlServer server_;
  // Held open for as long as this process is the running instance, since closing it gives up the
  // lock.
  int lock_fd_ = -1;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend(const Config& config, ShellDelegate& delegate) {
  return std::make_unique<HeadlessBackend>(config, delegate);
}

}  // namespace brisel
