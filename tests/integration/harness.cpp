#include "harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace brisel::integration {

namespace {

// One fixed port for all tests, so two tests running at once on a machine would collide. SetUp and
// kill_leftovers both insist that it is free.
constexpr unsigned short kBackendPort = 8741;

// Tests the port by really binding it and closing the socket again. A socket that cannot be
// created also counts as "not free".
bool port_is_free() {
  int fd = bind_loopback(kBackendPort);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Builds the null-terminated array that execve expects. The pointers lead into the strings of
// `items`, so that vector must outlive the result and must not be changed meanwhile.
std::vector<char*> pointers(std::vector<std::string>& items) {
  std::vector<char*> out;
  for (auto& item : items) out.push_back(item.data());
  out.push_back(nullptr);
  return out;
}

// Exit code 3 gives 3, death by SIGKILL gives -9. The status must come from a waitpid without
// WUNTRACED, so that "not exited" can only mean "killed by a signal".
Ended decode(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -WTERMSIG(status);
}

// Variables of the test's own environment that the program must not see.
bool dropped_variable(std::string_view name) {
  static const std::set<std::string_view> names{"HOME",          "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                                "STANDIN_DIR",   "PATH",            "ASAN_OPTIONS",  "UBSAN_OPTIONS",
                                                "XPC_SERVICE_NAME"};
  // The prefix covers each BRISEL_ variable, so settings in the developer's shell cannot change a
  // result. A test sets the ones it wants through env_changes.
  return names.count(name) > 0 || name.rfind("BRISEL_", 0) == 0;
}

}  // namespace

int bind_loopback(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // Lets the bind succeed while closed connections of an earlier test linger in TIME_WAIT. A
  // socket that still listens on the port makes it fail all the same.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

json app_menu(const std::string& settings, const std::string& edit, const std::string& window) {
  // In nlohmann's brace syntax a list made up of [string, value] pairs becomes an object, other
  // lists become arrays. This one is therefore {"standard": "about"} and the like.
  auto standard = [](const char* name) { return json{{"standard", name}}; };
  const json separator{{"separator", true}};
  return json::array({
      {{"text", "Brisel"},
       {"enabled", true},
       {"items",
        {standard("about"), separator,
         {{"id", "settings"}, {"text", settings}, {"enabled", true}, {"accelerator", "CmdOrCtrl+,"}}, separator,
         standard("hide"), standard("hide_others"), standard("show_all"), separator, standard("quit")}}},
      {{"text", edit},
       {"enabled", true},
       {"items",
        {standard("undo"), standard("redo"), separator, standard("cut"), standard("copy"), standard("paste"),
         standard("select_all")}}},
      {{"text", window},
       {"enabled", true},
       {"items", {standard("minimize"), standard("maximize"), separator, standard("close_window")}}},
  });
}

// `done` is called at least once, even with a zero timeout, and not again after it has returned
// true. Callers that collect a process with waitpid inside it rely on that, because a second wait
// for the same id would fail.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    // One last question after the deadline, so a condition that came true during the final sleep
    // still counts.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(20ms);
  }
}

// Date and time have fixed widths, so their brackets must stand at 0, 11 and 21, and the target
// starts at 23. Lines of another shape, such as the continuation of a multi-line message, give
// nullopt.
std::optional<LogLine> parse_log_line(const std::string& line) {
  // [YYYY-MM-DD][HH:MM:SS][target][LEVEL] message
  if (line.size() < 24 || line[0] != '[' || line.compare(11, 2, "][") != 0 || line.compare(21, 2, "][") != 0)
    return std::nullopt;
  LogLine out;
  out.date = line.substr(1, 10);
  out.time = line.substr(13, 8);
  auto target_end = line.find("][", 23);
  if (target_end == std::string::npos) return std::nullopt;
  out.target = line.substr(23, target_end - 23);
  // The first "] " after the target ends the level, so later brackets belong to the message:
  // "[app][INFO] [tray] hi" gives level "INFO" and message "[tray] hi".
  auto level_end = line.find("] ", target_end + 2);
  if (level_end == std::string::npos) return std::nullopt;
  out.level = line.substr(target_end + 2, level_end - target_end - 2);
  out.message = line.substr(level_end + 2);
  return out;
}

// --- set-up and tear-down ---------------------------------------------------------------------------

void DesktopTest::SetUp() {
  // Stand-ins outlive the program when it ends first; as their subreaper the tests can collect them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  // mkdtemp writes the chosen name over the six X characters, so the pattern has to be a writable
  // string.
  std::string pattern = (fs::temp_directory_path() / "brisel-integ-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
  // Resolves symbolic links in the temporary path, so paths built from root are real ones.
  root = fs::canonical(pattern);
  home = root / "home";
  runtime_dir = root / "run";
  standin_dir = root / "standin";
  bin_dir = root / "bin";
  for (const auto& dir : {home, standin_dir, bin_dir}) fs::create_directories(dir);
  fs::create_directory(runtime_dir);
  // Sets the mode outright, because create_directory leaves it to the umask. The XDG rules want
  // the runtime folder open to its owner alone.
  fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
  for (const char* command : {"launchctl", "xdg-open"}) fs::copy_file(BRISEL_STANDIN_BIN, bin_dir / command);
  bundle = make_bundle(root);
  ASSERT_TRUE(poll_until(port_is_free)) << "port " << kBackendPort << " is taken by something outside this test";
}

void DesktopTest::TearDown() {
  // The order matters: processes must be gone before their reports are read, and a report adds a
  // failure, which in turn decides whether the folder is kept for inspection.
  kill_leftovers();
  check_sanitizer_reports();
  if (HasFailure()) {
    std::cerr << "[ kept     ] " << root << "\n--- log ---\n" << log_text() << "-----------\n";
  } else {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
}

void DesktopTest::kill_leftovers() {
  // These are direct children not yet collected by wait_exit. The wait may block, since SIGKILL
  // cannot be caught or ignored.
  for (pid_t pid : launched_) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  launched_.clear();
  const std::string mark = "STANDIN_DIR=" + standin_dir.string();
  // Looks for the mark as a whole entry in the process's starting environment, where entries are
  // separated by NUL bytes. A process that is gone or may not be read gives an empty text and so
  // does not match.
  auto ours = [&](long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::stringstream entries(env);
    for (std::string entry; std::getline(entries, entry, '\0');)
      if (entry == mark) return true;
    return false;
  };
  // Every process that carries this test's mark: stand-ins, and programs an update relaunched.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    // Names that are not numbers, such as "self", turn into 0 and are skipped.
    long pid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
    if (pid > 0 && pid != ::getpid() && ours(pid)) ::kill(static_cast<pid_t>(pid), SIGKILL);
  }
  // Collect what was handed to us, then make sure the backend's port is free for the next test.
  poll_until([] {
    // Collects all children that have ended by now, without blocking. The loop stops at 0 (some
    // still run) or -1 (none left), and the next poll tries again.
    int status = 0;
    while (::waitpid(-1, &status, WNOHANG) > 0) {
    }
    return port_is_free();
  });
  EXPECT_TRUE(port_is_free()) << "port " << kBackendPort << " still taken after the test";
}

void DesktopTest::check_sanitizer_reports() {
  std::error_code ec;
  // The sanitizers append the process id to the log_path given in environment(), giving names such
  // as "asan.1234", hence the comparison by prefix. The folder's top level is enough because
  // log_path points there.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    auto name = entry.path().filename().string();
    if (name.rfind("asan", 0) == 0 || name.rfind("ubsan", 0) == 0)
      ADD_FAILURE() << "sanitizer report " << entry.path() << ":\n" << read_file(entry.path());
  }
}

// --- bundle -----------------------------------------------------------------------------------------

fs::path DesktopTest::make_bundle(const fs::path& parent, const BundleContents& contents) {
  fs::path app = parent / "Brisel Server.app";
  fs::create_directories(app / "Contents" / "MacOS");
  fs::copy_file(BRISEL_DESKTOP_BIN, executable_of(app), fs::copy_options::overwrite_existing);
  fs::path resources = resources_of(app);
  fs::create_directories(resources);
  auto add_standin = [&](const char* dir, const char* name) {
    fs::create_directories(resources / dir);
    fs::copy_file(BRISEL_STANDIN_BIN, resources / dir / name, fs::copy_options::overwrite_existing);
  };
  if (contents.backend) add_standin("brisel-server", "brisel-server");
  if (contents.caddy) add_standin("caddy", "caddy");
  if (contents.litestream) add_standin("litestream", "litestream");
  if (contents.static_page) {
    fs::create_directories(resources / "static");
    write_file(resources / "static" / "index.html", "<!doctype html><title>Brisel</title>\n");
  }
  return app;
}

// --- processes --------------------------------------------------------------------------------------

std::vector<std::string> DesktopTest::environment() const {
  // Keyed by name, so a later assignment replaces an earlier one and the program gets one entry
  // per variable.
  std::map<std::string, std::string> env;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string item(*entry);
    auto equals = item.find('=');
    // Entries without "=" are left out along with the dropped names.
    if (equals == std::string::npos || dropped_variable(item.substr(0, equals))) continue;
    env[item.substr(0, equals)] = item.substr(equals + 1);
  }
  const char* path = std::getenv("PATH");
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["HOME"] = home.string();
  env["XDG_RUNTIME_DIR"] = runtime_dir.string();
  env["STANDIN_DIR"] = standin_dir.string();
  env["PATH"] = bin_dir.string() + ":" + (path ? path : "/usr/bin:/bin");
  env["BRISEL_NO_AUTO_UPDATE"] = "1";
  // Keeps the options the tests were started with and adds the report path at the end: "a=1"
  // becomes "a=1:log_path=<root>/asan".
  env["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "log_path=" + (root / "asan").string();
  env["UBSAN_OPTIONS"] = "log_path=" + (root / "ubsan").string() + ":print_stacktrace=1";
  // Applied last, so a test can override or remove even the values set just above, HOME included.
  for (const auto& [name, value] : env_changes) {
    if (value)
      env[name] = *value;
    else
      env.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

pid_t DesktopTest::spawn(const std::vector<std::string>& argv_items, const fs::path& out, const fs::path& err) {
  // Everything the child needs is prepared before the fork.
  auto argv_copy = argv_items;
  // Built in the parent because ctl() may run on two threads: after a fork in a threaded process
  // the child must not allocate memory, as another thread may have held the allocator's lock.
  auto env_items = environment();
  auto argv = pointers(argv_copy);
  auto envp = pointers(env_items);
  std::string out_path = out.string(), err_path = err.string(), cwd = root.string();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the tests
    // Had the tests died before prctl took effect, no death signal would come. A changed parent id
    // reveals that case.
    if (::getppid() != parent) _exit(127);
    int in = ::open("/dev/null", O_RDONLY);
    // Appending matters because launch() can use the same file names again for a later run.
    int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int e = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (in < 0 || o < 0 || e < 0 || ::chdir(cwd.c_str()) != 0) _exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(o, STDOUT_FILENO);
    ::dup2(e, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    // Reached only when execve failed. _exit skips the exit handlers and buffered output copied
    // from the test process. The caller sees exit code 127, as from a shell that cannot find a
    // command.
    _exit(127);
  }
  return pid;
}

pid_t DesktopTest::launch(const fs::path& which) {
  fs::path app = which.empty() ? bundle : which;
  // The number is how many processes are listed at the moment, not a running count. After
  // wait_exit has removed the first program, the next launch writes to desktop-0 again, behind the
  // earlier output.
  auto n = std::to_string(launched_.size());
  pid_t pid = spawn({executable_of(app).string()}, root / ("desktop-" + n + ".out"), root / ("desktop-" + n + ".err"));
  EXPECT_GT(pid, 0) << "cannot start the program";
  if (pid > 0) launched_.push_back(pid);
  return pid;
}

Ended DesktopTest::wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  Ended ended;
  poll_until(
      [&] {
        int status = 0;
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) ended = decode(status);
        // Stops on an error too, for example when `pid` was already collected. The result is then
        // nullopt, as after a timeout.
        return got != 0;
      },
      timeout);
  // A collected id may be given to a new process by the system, so it must leave the list before
  // kill_leftovers sends SIGKILL to it.
  if (ended) std::erase(launched_, pid);
  return ended;
}

void DesktopTest::terminate(pid_t pid, int times) {
  // The kernel merges equal signals that are still pending, so the program may notice fewer than
  // `times`.
  for (int i = 0; i < times; ++i) ::kill(pid, SIGTERM);
}

void DesktopTest::run_once_until(const std::string& message_part, const fs::path& which) {
  // The log carries over from run to run within a test. Counting first keeps an earlier run's
  // lines from satisfying this one.
  const size_t before = log_lines().size();
  auto seen = [&](const std::string& part) {
    auto lines = log_lines();
    for (size_t i = before; i < lines.size(); ++i)
      if (lines[i].message.find(part) != std::string::npos) return true;
    return false;
  };
  pid_t pid = launch(which);
  // A failed assertion returns from this helper but does not stop the calling test. The program
  // then stays in launched_ and is killed by TearDown.
  ASSERT_TRUE(poll_until([&] { return seen(message_part); })) << "no line with \"" << message_part << "\"\n"
                                                                 << log_text();
  // The backend task starts after the SIGTERM handler is in place: its first line says start-up is done.
  ASSERT_TRUE(poll_until([&] { return seen("Starting bundled server") || seen("Failed to start FastAPI backend"); }))
      << log_text();
  terminate(pid);
  EXPECT_EQ(wait_exit(pid), Ended(0));
}

// --- log --------------------------------------------------------------------------------------------

fs::path DesktopTest::log_file() const { return home / "Library" / "Logs" / "fr.brisel.server" / "Brisel Server.log"; }

std::string DesktopTest::log_text() const { return read_file(log_file()); }

// Reads the file afresh at each call and skips lines that do not parse. Indexes and sizes used by
// the tests therefore count parsed lines, not lines of the file.
std::vector<LogLine> DesktopTest::log_lines() const {
  std::vector<LogLine> out;
  std::stringstream text(log_text());
  for (std::string line; std::getline(text, line);)
    if (auto parsed = parse_log_line(line)) out.push_back(*parsed);
  return out;
}

std::vector<LogLine> DesktopTest::lines_equal(const std::string& message) const {
  std::vector<LogLine> out;
  for (auto& line : log_lines())
    if (line.message == message) out.push_back(line);
  return out;
}

std::vector<LogLine> DesktopTest::lines_containing(const std::string& part) const {
  std::vector<LogLine> out;
  for (auto& line : log_lines())
    if (line.message.find(part) != std::string::npos) out.push_back(line);
  return out;
}

bool DesktopTest::wait_for_log(const std::string& part, std::chrono::milliseconds timeout) const {
  return poll_until([&] { return index_of(part) >= 0; }, timeout);
}

int DesktopTest::index_of(const std::string& part) const {
  auto lines = log_lines();
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].message.find(part) != std::string::npos) return static_cast<int>(i);
  return -1;
}

// --- brisel-ctl -------------------------------------------------------------------------------------

CtlResult DesktopTest::ctl(const std::vector<std::string>& args) {
  // The atomic counter gives two threads different file names. start_event_stream draws from it as
  // well.
  auto n = std::to_string(ctl_runs_++);
  fs::path out = root / ("ctl-" + n + ".out"), err = root / ("ctl-" + n + ".err");
  std::vector<std::string> argv{BRISEL_CTL_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = spawn(argv, out, err);
  CtlResult result;
  int status = 0;
  // The process is not put into launched_, so it has to be collected here, or killed and collected
  // below. In that case, and when it died from a signal, status stays -1.
  bool ended = poll_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "brisel-ctl did not end";
  } else if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = read_file(out);
  result.err = read_file(err);
  return result;
}

json DesktopTest::state() {
  auto result = ctl({"state"});
  EXPECT_EQ(result.status, 0) << result.err;
  // With exceptions switched off, bad JSON yields a "discarded" value. The test records a failure
  // and the caller gets null.
  auto parsed = json::parse(result.out, nullptr, false);
  EXPECT_FALSE(parsed.is_discarded()) << result.out;
  return parsed.is_discarded() ? json() : parsed;
}

json DesktopTest::tray_item(const json& current, const std::string& id) const {
  if (!current.is_object() || !current["tray"].is_object()) return json();
  // Entries without an id, such as separators, count as having an empty one. An id that is not
  // found gives null.
  for (const auto& item : current["tray"]["items"])
    if (item.value("id", "") == id) return item;
  return json();
}

std::string DesktopTest::status_text() { return tray_item(state(), "server-status").value("text", ""); }

pid_t DesktopTest::start_event_stream(fs::path& output) {
  auto n = std::to_string(ctl_runs_++);
  output = root / ("events-" + n + ".out");
  fs::path errors = root / ("events-" + n + ".err");
  pid_t pid = spawn({BRISEL_CTL_BIN, "events"}, output, errors);
  if (pid <= 0) return pid;
  // Listed before the wait below, so TearDown ends the stream even if the test fails in between.
  launched_.push_back(pid);
  // Events sent before the stream has subscribed are not for it.
  poll_until([&] { return read_file(errors).find("listening for events") != std::string::npos; });
  return pid;
}

// --- stand-ins --------------------------------------------------------------------------------------

void DesktopTest::set_behaviour(const std::string& role, const std::string& text) {
  // Replaced in one step: a stand-in starting right now reads the old or the new text, never half.
  fs::path target = standin_dir / (role + ".behaviour");
  // Lies in the same folder as the target, because a rename is atomic only within one file system.
  fs::path temporary = standin_dir / (role + ".behaviour.new");
  write_file(temporary, text);
  fs::rename(temporary, target);
}

std::vector<json> DesktopTest::records(const std::string& role) const {
  std::vector<json> out;
  std::stringstream text(read_file(standin_dir / (role + ".log")));
  for (std::string line; std::getline(text, line);) {
    // The records are one JSON text per line. A line still being written does not parse and is
    // left out until a later read finds it complete.
    auto parsed = json::parse(line, nullptr, false);
    if (!parsed.is_discarded()) out.push_back(std::move(parsed));
  }
  return out;
}

std::vector<json> DesktopTest::records(const std::string& role, const std::string& event) const {
  std::vector<json> out;
  for (auto& record : records(role))
    if (record.value("event", "") == event) out.push_back(record);
  return out;
}

bool DesktopTest::wait_for_records(const std::string& role, const std::string& event, size_t count,
                                   std::chrono::milliseconds timeout) const {
  // Counts from the start of the test, not from the call: to wait for a second start, ask for 2.
  return poll_until([&] { return records(role, event).size() >= count; }, timeout);
}

std::vector<int> DesktopTest::signals_of(const std::string& role, long pid) const {
  std::vector<int> out;
  for (const auto& record : records(role, "signal"))
    if (record.value("pid", 0L) == pid) out.push_back(record.value("signal", 0));
  return out;
}

// --- files ------------------------------------------------------------------------------------------

void DesktopTest::write_data_file(const std::string& name, const std::string& content) {
  // A test may write its files before the first launch, when the program has had no chance to
  // create the folder.
  fs::create_directories(data_dir());
  write_file(data_dir() / name, content);
}

std::string DesktopTest::read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void DesktopTest::write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace brisel::integration
