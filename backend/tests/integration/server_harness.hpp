// Runs the real brisel-server for the integration tests: a free loopback port, a fresh data folder,
// its output in files; a small HTTP/1.1 client over a plain socket; multipart bodies; UTF-16 slicing.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace itest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A folder under the system temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The brisel-server the tests start: BRISEL_SERVER_BIN from the environment (the test command points
// it at the sanitizer build's), else the one built beside these tests.
std::string server_program();

// A loopback port nobody listens on right now (bound to port 0, read back, closed).
unsigned short free_port();

struct HttpResponse {
  int status = 0;  // 0: no answer (connection refused, closed or timed out)
  Headers headers;  // names as sent
  std::string body;

  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
  nlohmann::json json() const;  // the body parsed; a discarded value when it is not JSON
};

// Sends these bytes as they are to 127.0.0.1:port and reads one answer (the socket closed afterwards).
HttpResponse exchange_raw(unsigned short port, std::string_view request_bytes,
                          std::chrono::seconds timeout = std::chrono::seconds(60));

// One request with "Connection: close"; Host is 127.0.0.1:port unless `headers` names one.
HttpResponse request(unsigned short port, std::string_view method, std::string_view target, std::string_view body = {},
                     const Headers& headers = {});

// multipart/form-data with one part per file.
struct FilePart {
  std::string filename;
  std::string bytes;
  std::string field = "files";
};
struct Multipart {
  std::string content_type;
  std::string body;
};
Multipart multipart(const std::vector<FilePart>& files);

// UTF-8 to UTF-16 (the page slices JavaScript strings); invalid input throws.
std::u16string utf16(std::string_view utf8);

// The real server as a child process.
class Server {
 public:
  struct Options {
    std::optional<std::filesystem::path> data_dir;  // default: a fresh folder owned by the Server
    unsigned short port = 0;                         // 0: a free port
    Headers extra_env;
    bool wait_until_ready = true;  // /health answers and analyzer_ready is true
  };

  // Starts the server; returns null (and records a test failure with the output) when it does not come up.
  static std::unique_ptr<Server> start(Options options);
  static std::unique_ptr<Server> start() { return start(Options{}); }
  static std::unique_ptr<Server> start_in(const std::filesystem::path& data_dir) {
    Options options;
    options.data_dir = data_dir;
    return start(std::move(options));
  }
  ~Server();  // SIGKILL when still running

  unsigned short port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  std::filesystem::path database() const { return data_dir_ / "brisel.db"; }
  pid_t pid() const { return pid_; }
  bool running() const { return pid_ > 0; }

  HttpResponse get(std::string_view target, const Headers& headers = {}) const;
  HttpResponse del(std::string_view target, const Headers& headers = {}) const;
  HttpResponse post_json(std::string_view target, const nlohmann::json& body, const Headers& headers = {}) const;
  HttpResponse patch_json(std::string_view target, const nlohmann::json& body, const Headers& headers = {}) const;
  HttpResponse send(std::string_view method, std::string_view target, std::string_view body = {},
                    const Headers& headers = {}) const;
  HttpResponse upload(const std::string& session_id, const std::vector<FilePart>& files, const Headers& headers = {}) const;

  // Creates a session and returns its id (a test failure when that does not answer 201).
  std::string create_session(const std::string& name = "Dossier");
  // Polls the document's status until it leaves queued/processing; returns the last status answer.
  nlohmann::json wait_settled(const std::string& document_id,
                              std::chrono::seconds deadline = std::chrono::seconds(120)) const;

  // The same for several documents under one deadline: id → last status ("" when unreadable).
  std::map<std::string, std::string> wait_all_settled(const std::vector<std::string>& document_ids,
                                                      std::chrono::seconds deadline = std::chrono::seconds(180)) const;

  // SIGTERM, then waits (generously); the exit code, or -1 when it had to be killed, -2 on a signal death.
  int terminate(std::chrono::seconds deadline = std::chrono::seconds(60));
  void kill();  // SIGKILL and reap

  std::string stdout_text() const;
  std::string stderr_text() const;

 private:
  Server() = default;
  bool wait_ready(std::chrono::seconds deadline);
  int reap(std::chrono::seconds deadline);

  pid_t pid_ = -1;
  unsigned short port_ = 0;
  std::unique_ptr<TempDir> own_dir_;  // logs, and the data folder when none was given
  std::filesystem::path data_dir_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

// Runs the server to its end with this environment (for starts that must fail); kills it after `deadline`.
struct ExitResult {
  int code = -1;  // exit code; -1 when it was still running at the deadline
  std::string stdout_text;
  std::string stderr_text;
};
ExitResult run_to_exit(const Headers& env, std::chrono::seconds deadline = std::chrono::seconds(60));

std::string read_file(const std::filesystem::path& path);

// Runs SQL on a database file (the server stopped) and returns the first column of the first row,
// or "error: …".
std::string sqlite_text(const std::filesystem::path& database, const std::string& sql);

}  // namespace itest
