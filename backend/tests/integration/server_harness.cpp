/*
 * Runs the server program as a child process on a loopback port and talks to it with a small HTTP
 * client of its own. Server::start prepares the folder, port and environment, spawns the child and
 * polls /health until the analyzer is ready. Each request opens its own connection and passes from
 * send through request and exchange_raw to parse_response; when the exchange fails, a default
 * HttpResponse comes back instead of an exception. Once the child has been waited for, pid_
 * becomes -1, since its number may then belong to another process.
 */
#include "server_harness.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <sqlite3.h>

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace itest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The sizes are compared first, which keeps the index valid for both. The casts matter: tolower is
// undefined for the negative values a plain char can hold.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The environment variable wins over the path compiled in under the same name; an empty variable
// counts as unset.
std::string server_program() {
  const char* chosen = std::getenv("BRISEL_SERVER_BIN");
  return chosen && *chosen ? chosen : BRISEL_SERVER_BIN;
}

namespace {

// The environment of the tests without any BRISEL_* setting, then `env`.
std::vector<std::string> child_environment(const Headers& env) {
  // Settings from the developer's shell would otherwise reach the server and change what the tests
  // see. The others, such as PATH, are kept.
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "BRISEL_", 7) != 0) out.emplace_back(*e);
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// Returns the child's pid, or -1 after recording a test failure. Output goes to files and not to
// pipes, so a talkative server cannot block on a full pipe and its text can still be read after it
// has ended.
pid_t spawn_server(const Headers& env, const fs::path& stdout_path, const fs::path& stderr_path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> environment = child_environment(env);
  std::vector<char*> envp;
  // envp points into these strings, so environment must stay alive and unchanged until posix_spawn
  // returns.
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = server_program();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number itself, which is why strerror gets rc and not errno. The
  // program is taken as a path; PATH is not searched.
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for the child to end: its exit code, -2 when a signal ended it, -1 when still running at the deadline.
int wait_exit(pid_t pid, std::chrono::seconds deadline) {
  auto until = Clock::now() + deadline;
  for (;;) {
    int status = 0;
    // WNOHANG makes this a poll, as waitpid has no timeout. It comes before the deadline check, so
    // even a deadline of zero looks once.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    // Also reached when the pid is no longer a child to wait for, so -2 does not prove that a
    // signal ended it.
    if (r < 0 && errno != EINTR) return -2;
    if (Clock::now() > until) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Decodes a chunked body; nullopt while incomplete.
std::optional<std::string> dechunk(std::string_view data) {
  // For "4\r\nabcd\r\n0\r\n\r\n" the size line ends at 1 and the data starts at 3; pos then moves
  // to 3 + 4 + 2 = 9, where the zero chunk ends the body as "abcd".
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto eol = data.find("\r\n", pos);
    if (eol == std::string_view::npos) return std::nullopt;
    // strtoul stops at the first character that is no hex digit, so a chunk extension after ';' is
    // ignored. It needs a terminated string, hence the copy.
    std::size_t size = std::strtoul(std::string(data.substr(pos, eol - pos)).c_str(), nullptr, 16);
    pos = eol + 2;
    if (size == 0) {
      // Trailers end with an empty line.
      return data.find("\r\n", pos) == std::string_view::npos ? std::nullopt : std::optional(out);
    }
    // Waits for the chunk's closing CRLF too, so that pos lands on the next size line.
    if (data.size() < pos + size + 2) return std::nullopt;
    out.append(data.substr(pos, size));
    pos += size + 2;
  }
}

// Parses one answer from `data`; nullopt while more bytes are needed (unless `at_end`).
std::optional<HttpResponse> parse_response(std::string_view data, bool at_end) {
  // Starts afresh on all the bytes received so far at each call, so no state has to be kept
  // between reads.
  auto head_end = data.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::nullopt;
  HttpResponse response;
  std::istringstream head{std::string(data.substr(0, head_end))};
  std::string line;
  std::getline(head, line);
  // "HTTP/1.1 200" is 12 characters long, with the status at index 9. Anything else gives a
  // default response and not nullopt, so the caller stops reading.
  if (line.size() < 12 || line.compare(0, 5, "HTTP/") != 0) return HttpResponse{};
  response.status = std::atoi(line.c_str() + 9);
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.erase(value.begin());
    response.headers.emplace_back(line.substr(0, colon), value);
  }
  std::string_view rest = data.substr(head_end + 4);
  // These statuses have no body; without this return, an answer that gives no length would be
  // waited on until the connection closes.
  if (response.status == 204 || response.status == 304 || response.status / 100 == 1) return response;
  // Looked at before Content-Length, because in HTTP the transfer coding takes precedence when
  // both are present.
  if (auto te = response.header("Transfer-Encoding"); te && equals_ignoring_case(*te, "chunked")) {
    auto body = dechunk(rest);
    if (!body) return std::nullopt;
    response.body = std::move(*body);
    return response;
  }
  if (auto length = response.header("Content-Length")) {
    std::size_t n = std::strtoull(length->c_str(), nullptr, 10);
    // Holds at the end of the connection as well: a body cut short becomes a default response, not
    // a truncated one.
    if (rest.size() < n) return std::nullopt;
    response.body = std::string(rest.substr(0, n));
    return response;
  }
  // With neither length nor chunks, the close of the connection marks the end of the body.
  if (!at_end) return std::nullopt;
  response.body = std::string(rest);
  return response;
}

int connect_loopback(unsigned short port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and the real path is known
  // only after the call.
  std::string pattern = (fs::temp_directory_path() / "brisel-itest-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Binding to port 0 lets the system choose a port, which getsockname then reads back. The socket
// is closed before returning so that the server can bind the port itself.
unsigned short free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("cannot find a free port");
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Names compare without regard to case; when a header is repeated, its first value is returned.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equals_ignoring_case(n, name)) return v;
  return std::nullopt;
}

// Parses without exceptions: a body that is not JSON gives a discarded value, so callers test
// is_object() before they use members.
nlohmann::json HttpResponse::json() const { return nlohmann::json::parse(body, nullptr, false); }

HttpResponse exchange_raw(unsigned short port, std::string_view request_bytes, std::chrono::seconds timeout) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  auto until = Clock::now() + timeout;
  // The server may answer (413) and close before it has read everything: a failed send still lets us read.
  std::size_t sent = 0;
  while (sent < request_bytes.size()) {
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test program.
    ssize_t n = ::send(fd, request_bytes.data() + sent, request_bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string data;
  std::optional<HttpResponse> response;
  char buffer[65536];
  for (;;) {
    // Worked out again on each round, so neither interruptions nor an answer that trickles in can
    // extend the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The connection is closed or broken: one last parse with at_end set accepts a body that has
      // no declared length.
      response = parse_response(data, true);
      break;
    }
    data.append(buffer, static_cast<std::size_t>(n));
    // Parsing after each piece lets a complete answer return without waiting for the server to
    // close.
    if ((response = parse_response(data, false))) break;
  }
  ::close(fd);
  return response.value_or(HttpResponse{});
}

HttpResponse request(unsigned short port, std::string_view method, std::string_view target, std::string_view body,
                     const Headers& headers) {
  std::string text = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\n";
  // A caller's own Host or Content-Length is sent as given; the defaults are added only when they
  // are missing.
  bool has_host = false, has_length = false;
  for (const auto& [name, value] : headers) {
    has_host |= equals_ignoring_case(name, "Host");
    has_length |= equals_ignoring_case(name, "Content-Length");
    text += name + ": " + value + "\r\n";
  }
  if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // A POST, PATCH or PUT without a body still announces a length of 0, as the undo request does; a
  // GET without a body sends no length.
  if (!has_length && (!body.empty() || method == "POST" || method == "PATCH" || method == "PUT"))
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  text += body;
  return exchange_raw(port, text);
}

Multipart multipart(const std::vector<FilePart>& files) {
  // A random number makes it unlikely that the boundary occurs inside a file; the bytes are not
  // searched for it.
  std::string boundary = "----brisel-itest-" + std::to_string(std::random_device{}());
  Multipart out;
  out.content_type = "multipart/form-data; boundary=" + boundary;
  for (const auto& file : files) {
    out.body += "--" + boundary + "\r\n";
    out.body += "Content-Disposition: form-data; name=\"" + file.field + "\"; filename=\"" + file.filename + "\"\r\n";
    out.body += "Content-Type: application/octet-stream\r\n\r\n";
    out.body += file.bytes;
    // This CRLF belongs to the delimiter that follows, so the file's own bytes arrive unchanged.
    out.body += "\r\n";
  }
  out.body += "--" + boundary + "--\r\n";
  return out;
}

// Throws on malformed input rather than replacing it, so a test cannot go on with shifted offsets.
// "é" (C3 A9) has length 2 and gives (3 << 6) | 0x29 = 0xE9, one unit.
std::u16string utf16(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    // The leading bits give the sequence length; a continuation byte in first place matches none
    // of them and gives 0.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > utf8.size()) throw std::invalid_argument("not UTF-8");
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(utf8[i + k]);
      if ((cc & 0xC0) != 0x80) throw std::invalid_argument("not UTF-8");
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp >= 0x10000) {
      // Beyond the 16-bit range a character becomes a surrogate pair: U+1F389 leaves 0xF389, whose
      // upper and lower ten bits give D83C and DF89.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// A file that cannot be opened reads as "", without an exception; office_fixture relies on this
// when it checks for empty bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Returns the first column's first value that is neither NULL nor empty, so "" may also mean that
// no row came back. Failures are returned as text starting with "error: ".
std::string sqlite_text(const fs::path& database, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string text = "error: " + std::string(db ? sqlite3_errmsg(db) : "cannot open");
    // SQLite usually hands out a handle even when opening fails, and it must be closed; closing a
    // null handle does nothing.
    sqlite3_close(db);
    return text;
  }
  std::string result;
  auto on_row = [](void* out, int columns, char** values, char**) {
    auto* text = static_cast<std::string*>(out);
    if (text->empty() && columns > 0 && values[0]) *text = values[0];
    return 0;
  };
  char* failure = nullptr;
  if (sqlite3_exec(db, sql.c_str(), on_row, &result, &failure) != SQLITE_OK) {
    // Replaces any value already collected, so a script that fails halfway does not look like a
    // success.
    result = "error: " + std::string(failure ? failure : "failed");
    sqlite3_free(failure);
  }
  sqlite3_close(db);
  return result;
}

// ---------------------------------------------------------------------------------------------------

std::unique_ptr<Server> Server::start(Options options) {
  std::unique_ptr<Server> server(new Server());
  // Made even when the caller brings a data folder, because the logs live here. A folder from
  // options is not removed with the Server, so a later one can start on the same data.
  server->own_dir_ = std::make_unique<TempDir>();
  server->data_dir_ = options.data_dir ? *options.data_dir : server->own_dir_->path() / "data";
  server->stdout_path_ = server->own_dir_->path() / "stdout.log";
  server->stderr_path_ = server->own_dir_->path() / "stderr.log";
  server->port_ = options.port ? options.port : free_port();
  Headers env = {{"BRISEL_HOST", "127.0.0.1"},
                 {"BRISEL_PORT", std::to_string(server->port_)},
                 {"BRISEL_DATA_DIR", server->data_dir_.string()}};
  env.insert(env.end(), options.extra_env.begin(), options.extra_env.end());
  server->pid_ = spawn_server(env, server->stdout_path_, server->stderr_path_);
  if (server->pid_ < 0) return nullptr;
  if (options.wait_until_ready && !server->wait_ready(std::chrono::seconds(180))) {
    // The logs are read before returning: dropping server stops a child that still runs and
    // removes the folder they are in.
    ADD_FAILURE() << "brisel-server did not become ready\nstdout:\n"
                  << server->stdout_text() << "\nstderr:\n"
                  << server->stderr_text();
    return nullptr;
  }
  return server;
}

Server::~Server() {
  // Runs before the members are destroyed, so the child has been killed by the time its folder is
  // removed.
  if (running()) kill();
}

bool Server::wait_ready(std::chrono::seconds deadline) {
  auto until = Clock::now() + deadline;
  while (Clock::now() < until) {
    int status = 0;
    // Notices a server that ended during startup at once instead of polling until the deadline.
    // This call also reaps the child, hence the reset of pid_.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    HttpResponse health = request(port_, "GET", "/health", {}, {});
    if (health.status == 200) {
      auto body = health.json();
      // A 200 alone is not enough: the server can answer before its analyzer is ready to process
      // documents.
      if (body.is_object() && body.value("analyzer_ready", false)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

HttpResponse Server::send(std::string_view method, std::string_view target, std::string_view body,
                          const Headers& headers) const {
  return request(port_, method, target, body, headers);
}

HttpResponse Server::get(std::string_view target, const Headers& headers) const { return send("GET", target, {}, headers); }

HttpResponse Server::del(std::string_view target, const Headers& headers) const {
  return send("DELETE", target, {}, headers);
}

HttpResponse Server::post_json(std::string_view target, const nlohmann::json& body, const Headers& headers) const {
  Headers all = headers;
  // Added after the caller's headers without looking for one already there, so a caller should not
  // pass its own Content-Type.
  all.emplace_back("Content-Type", "application/json");
  return send("POST", target, body.dump(), all);
}

HttpResponse Server::patch_json(std::string_view target, const nlohmann::json& body, const Headers& headers) const {
  Headers all = headers;
  all.emplace_back("Content-Type", "application/json");
  return send("PATCH", target, body.dump(), all);
}

HttpResponse Server::upload(const std::string& session_id, const std::vector<FilePart>& files,
                            const Headers& headers) const {
  Multipart form = multipart(files);
  Headers all = headers;
  all.emplace_back("Content-Type", form.content_type);
  return send("POST", "/api/sessions/" + session_id + "/documents", form.body, all);
}

std::string Server::create_session(const std::string& name) {
  HttpResponse r = post_json("/api/sessions", {{"name", name}});
  EXPECT_EQ(r.status, 201) << r.body;
  auto body = r.json();
  return body.is_object() ? body.value("id", std::string()) : std::string();
}

// Any status other than "queued" or "processing" counts as settled, "error" included. At the
// deadline the last answer is returned without a test failure, so the caller has to check it.
nlohmann::json Server::wait_settled(const std::string& document_id, std::chrono::seconds deadline) const {
  auto until = Clock::now() + deadline;
  nlohmann::json last;
  while (Clock::now() < until) {
    HttpResponse r = get("/api/documents/" + document_id + "/status");
    last = r.json();
    if (r.status != 200 || !last.is_object()) return last;
    std::string status = last.value("status", "");
    if (status != "queued" && status != "processing") return last;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return last;
}

std::map<std::string, std::string> Server::wait_all_settled(const std::vector<std::string>& document_ids,
                                                            std::chrono::seconds deadline) const {
  auto until = Clock::now() + deadline;
  std::map<std::string, std::string> statuses;
  for (const auto& id : document_ids) {
    auto left = std::chrono::duration_cast<std::chrono::seconds>(until - Clock::now());
    // All documents share one deadline, but each gets at least a second, so those late in the list
    // are still asked for their status once the time is used up.
    auto last = wait_settled(id, std::max(left, std::chrono::seconds(1)));
    statuses[id] = last.is_object() ? last.value("status", "") : "";
  }
  return statuses;
}

int Server::reap(std::chrono::seconds deadline) {
  int code = wait_exit(pid_, deadline);
  // The child ignored the deadline. The second wait collects it after SIGKILL so that no zombie
  // stays, while the caller still gets -1 and can tell this from a clean exit.
  if (code == -1) {
    ::kill(pid_, SIGKILL);
    wait_exit(pid_, std::chrono::seconds(30));
  }
  pid_ = -1;
  return code;
}

int Server::terminate(std::chrono::seconds deadline) {
  if (!running()) return -2;
  ::kill(pid_, SIGTERM);
  return reap(deadline);
}

void Server::kill() {
  // Has to come before the signal: ::kill with a pid of -1 would address every process the user
  // may signal.
  if (!running()) return;
  ::kill(pid_, SIGKILL);
  wait_exit(pid_, std::chrono::seconds(30));
  pid_ = -1;
}

std::string Server::stdout_text() const { return read_file(stdout_path_); }
std::string Server::stderr_text() const { return read_file(stderr_path_); }

// For starts that should end by themselves, such as a refused setting. A code of -1 means the
// child was still running at the deadline and was killed; the logs are read before their folder
// goes at the end of the function.
ExitResult run_to_exit(const Headers& env, std::chrono::seconds deadline) {
  TempDir logs;
  ExitResult result;
  pid_t pid = spawn_server(env, logs.path() / "stdout.log", logs.path() / "stderr.log");
  if (pid < 0) return result;
  result.code = wait_exit(pid, deadline);
  if (result.code == -1) {
    ::kill(pid, SIGKILL);
    wait_exit(pid, std::chrono::seconds(30));
  }
  result.stdout_text = read_file(logs.path() / "stdout.log");
  result.stderr_text = read_file(logs.path() / "stderr.log");
  return result;
}

}  // namespace itest
