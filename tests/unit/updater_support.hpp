// Test peers for the updater: temporary folders, minisign keys and signatures made by the minisign
// tool, tar.gz archives made with libarchive, a loopback HTTP or HTTPS server with canned answers,
// and a snapshot of a folder tree to compare bundles with.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "shell/process.hpp"

namespace brisel::updater::testing {

namespace fs = std::filesystem;

// Owns one folder for its lifetime. Copying is deleted because two owners would each remove the
// same tree.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "brisel-updater-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the final
    // name is known only after the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Reads in binary mode, byte for byte. A file that cannot be opened gives an empty string, just
// like an empty file.
inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline std::string to_base64(std::string_view bytes) {
  // sodium_init returns 0 the first time and 1 on later calls, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  // The encoded length counts the terminating NUL: 3 input bytes give 5 here, and the resize below
  // leaves the 4 base64 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// --- minisign ------------------------------------------------------------------------------------

// A key pair made by the minisign tool; signatures are made by the tool too.
class MinisignKey {
 public:
  // -W makes a secret key without a password, so neither this call nor the later signing stops at
  // a prompt.
  MinisignKey() {
    auto made = run_captured("minisign", {"-G", "-W", "-p", (dir_.path() / "key.pub").string(), "-s",
                                          (dir_.path() / "key.sec").string()});
    if (!made || !made->status.success()) throw std::runtime_error("minisign -G failed");
  }

  std::string public_key_text() const { return read_file(dir_.path() / "key.pub"); }
  std::string public_key_base64() const { return to_base64(public_key_text()); }

  // The text of the signature file for `data`.
  std::string sign(std::string_view data, bool legacy = false, const std::string& trusted_comment = "") const {
    // Each call overwrites the same two files in the key's folder, so although the method is
    // const, calls on one key must not overlap.
    fs::path file = dir_.path() / "data";
    fs::path sig = dir_.path() / "data.sig";
    write_file(file, data);
    std::vector<std::string> args = {"-S", "-s", (dir_.path() / "key.sec").string(), "-m", file.string(),
                                     "-x", sig.string()};
    // -l asks for the legacy signature format, which signs the data itself instead of its hash.
    if (legacy) args.push_back("-l");
    // Without -t the tool writes a trusted comment of its own, so an empty string here means the
    // tool's default and not an empty comment.
    if (!trusted_comment.empty()) {
      args.push_back("-t");
      args.push_back(trusted_comment);
    }
    auto signed_ = run_captured("minisign", args);
    if (!signed_ || !signed_->status.success()) throw std::runtime_error("minisign -S failed");
    return read_file(sig);
  }
  std::string sign_base64(std::string_view data, bool legacy = false) const { return to_base64(sign(data, legacy)); }

 private:
  TempDir dir_;
};

// Made once per test program: making keys is the slow part.
inline const MinisignKey& test_key() {
  // Built on the first call and kept until the program exits, when its folder is removed. If
  // making the key throws, the next call tries again.
  static const MinisignKey key;
  return key;
}
inline const MinisignKey& other_key() {
  // A second, unrelated pair: what it signs does not verify against the public key of test_key().
  static const MinisignKey key;
  return key;
}

// --- archives ------------------------------------------------------------------------------------

struct TarEntry {
  enum Kind { Dir, File, Symlink, Hardlink, CharDevice } kind = File;
  std::string path;
  std::string data;  // the content of a file, or a link's target
  int mode = 0644;
};

// Builds the archive in memory: libarchive hands its output to the append callback, which adds it
// to `out`. Entries are written in the given order, and paths and link targets go in as they
// stand, so a test can describe unusual archives.
inline std::vector<std::uint8_t> make_archive(const std::vector<TarEntry>& entries, bool gzip = true) {
  std::vector<std::uint8_t> out;
  archive* a = archive_write_new();
  if (gzip) archive_write_add_filter_gzip(a);
  // Restricted pax writes plain ustar headers and adds extended ones only for entries that need
  // them, such as those with very long paths.
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no padding after the end, so that a cut shows
  // Captures nothing, so that it converts to the C callback type; the buffer arrives through
  // `user` instead. Returning the full size tells libarchive that the whole block was taken.
  auto append = [](archive*, void* user, const void* data, size_t size) -> la_ssize_t {
    auto* buffer = static_cast<std::vector<std::uint8_t>*>(user);
    buffer->insert(buffer->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return static_cast<la_ssize_t>(size);
  };
  archive_write_open(a, &out, nullptr, append, nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // A fixed time keeps the entry headers the same from run to run.
    archive_entry_set_mtime(entry, 1700000000, 0);
    switch (e.kind) {
      case TarEntry::Dir: archive_entry_set_filetype(entry, AE_IFDIR); break;
      case TarEntry::File:
        archive_entry_set_filetype(entry, AE_IFREG);
        // The size is stored in the tar header, so it must be set before archive_write_header;
        // data beyond it would not be written.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
        break;
      case TarEntry::Symlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.data.c_str());
        break;
      case TarEntry::Hardlink:
        // A hard link is a regular entry that names an earlier path and carries no data, so no
        // size is set.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.data.c_str());
        break;
      case TarEntry::CharDevice:
        archive_entry_set_filetype(entry, AE_IFCHR);
        archive_entry_set_rdev(entry, makedev(1, 3));
        break;
    }
    archive_write_header(a, entry);
    // For links, `data` is the target and is already in the header; only files have content to
    // write.
    if (e.kind == TarEntry::File) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end-of-archive blocks and flushes the gzip filter through the callback, so
  // `out` is complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// Every entry below `root`: "kind mode content-or-target", by relative path.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
  // Keyed by relative path, so two trees compare equal whatever order the file system lists them
  // in.
  std::map<std::string, std::string> out;
  // The iterator does not descend into symlinks to folders by default, so a link out of the tree
  // adds just its own entry.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // lstat describes a link itself; stat would report its target and the link would pass for a
    // file or folder.
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string rel = it->path().lexically_relative(root).string();
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits:
    // 0100755 becomes "755".
    std::string mode = fmt::format("{:o}", st.st_mode & 07777);
    if (S_ISLNK(st.st_mode))
      out[rel] = "link -> " + fs::read_symlink(it->path()).string();
    else if (S_ISDIR(st.st_mode))
      out[rel] = "dir " + mode;
    else
      out[rel] = fmt::format("file {} {}", mode, read_file(it->path()));
  }
  return out;
}

// --- a loopback HTTP server ----------------------------------------------------------------------

struct CannedResponse {
  int status = 200;
  std::string reason = "OK";
  // Pairs in a vector keep the given order and allow the same name twice.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> body_parts;  // written one after another
  bool content_length = true;           // without it, the end of the connection ends the body
};

struct RecordedRequest {
  std::string target;  // path and query
  std::map<std::string, std::string> headers;  // names in lower case
};

// A TLS server side with a throwaway self-signed certificate (clients must not verify it).
class TlsContext {
 public:
  TlsContext() {
    ::signal(SIGPIPE, SIG_IGN);  // SSL_write to a client that has gone must not end the test program
    ctx_ = SSL_CTX_new(TLS_server_method());
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The version field counts from zero, so 2 means X.509 v3.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-signed. All fields must be set before
    // X509_sign, because the signature covers them.
    X509_set_issuer_name(cert, name);
    bool ready = key && X509_sign(cert, key, EVP_sha256()) > 0 && SSL_CTX_use_certificate(ctx_, cert) == 1 &&
                 SSL_CTX_use_PrivateKey(ctx_, key) == 1;
    // The SSL_CTX holds its own references to the certificate and key, so both local ones are
    // released whether or not the setup worked.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (!ready) throw std::runtime_error("the test TLS certificate could not be made");
  }
  ~TlsContext() { SSL_CTX_free(ctx_); }
  TlsContext(const TlsContext&) = delete;
  TlsContext& operator=(const TlsContext&) = delete;
  SSL_CTX* get() const { return ctx_; }

 private:
  SSL_CTX* ctx_ = nullptr;
};

// Serves canned answers by request target (path and query, or the path alone), one connection at a
// time, over plain HTTP or HTTPS; every connection is closed after its answer. Unknown targets get 404.
class TestServer {
 public:
  enum class Transport { Plain, Tls };

  explicit TestServer(Transport transport = Transport::Plain) {
    if (transport == Transport::Tls) tls_ = std::make_unique<TlsContext>();
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, which lets the kernel pick a free one; getsockname below reads back which.
    // Servers can thus run side by side.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0)
      throw std::runtime_error("the test server could not listen");
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses tls_ and listener_ at once. The socket is already
    // listening, so a client can connect as soon as the constructor returns.
    thread_ = std::thread([this] { serve_loop(); });
  }
  ~TestServer() {
    // The flag is set before the shutdown, so when the blocked accept fails the loop sees it and
    // ends. The join waits for a connection still being served, and the listener is closed only
    // once the thread no longer uses it.
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string url(const std::string& target) const {
    return fmt::format("{}://127.0.0.1:{}{}", tls_ ? "https" : "http", port_, target);
  }

  // May be called while the server runs; a second answer for the same target replaces the first.
  void answer(const std::string& target, CannedResponse response) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(response);
  }
  std::vector<RecordedRequest> requests() const {
    // Returns a copy made under the lock, so the caller can go through it while the server thread
    // records more.
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // One accepted connection, in the clear or through TLS.
  struct Connection {
    // Borrowed handles: serve_loop frees and closes them. A null ssl means plain HTTP.
    int fd;
    SSL* ssl;
    ssize_t receive(char* buffer, size_t size) const {
      return ssl ? SSL_read(ssl, buffer, static_cast<int>(size)) : ::recv(fd, buffer, size, 0);
    }
    ssize_t send(std::string_view data) const {
      return ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                 : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    }
  };

  void serve_loop() {
    while (!stopping_) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      SSL* ssl = nullptr;
      if (tls_) {
        ssl = SSL_new(tls_->get());
        SSL_set_fd(ssl, fd);
      }
      // A client that breaks off the TLS handshake is dropped here, and no request is recorded for
      // it.
      if (!ssl || SSL_accept(ssl) == 1) handle(Connection{fd, ssl});
      if (ssl) {
        // Sends close_notify before the socket closes, so a TLS client can tell the end of a body
        // without Content-Length from a cut connection.
        SSL_shutdown(ssl);
        SSL_free(ssl);
      }
      ::close(fd);
    }
  }

  void handle(const Connection& connection) {
    std::string request;
    char buffer[4096];
    // The head may arrive in several pieces, so reading goes on until the blank line. A request
    // body is not parsed, and a client that leaves earlier is not recorded.
    while (request.find("\r\n\r\n") == std::string::npos) {
      ssize_t got = connection.receive(buffer, sizeof buffer);
      if (got <= 0) return;
      request.append(buffer, static_cast<size_t>(got));
    }
    RecordedRequest recorded;
    std::istringstream lines(request.substr(0, request.find("\r\n\r\n")));
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    std::string method;
    // Splitting at whitespace takes the method and target and leaves the protocol version unread.
    first >> method >> recorded.target;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      // "Range: bytes=5-" is stored as "range" with the value "bytes=5-"; a repeated name keeps
      // its last value.
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      recorded.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
    }

    CannedResponse response{404, "Not Found", {}, {"no such thing"}, true};
    {
      std::lock_guard lock(mutex_);
      // Recorded before anything is sent, so a client that has its answer will find its request in
      // requests().
      requests_.push_back(recorded);
      auto it = routes_.find(recorded.target);
      // An exact match, query included, wins; otherwise "/a?x=1" falls back to the answer for
      // "/a". Without a '?' this repeats the same lookup.
      if (it == routes_.end()) it = routes_.find(recorded.target.substr(0, recorded.target.find('?')));
      // Copied under the lock, so the sending below holds no lock and a slow client cannot block
      // answer() or requests().
      if (it != routes_.end()) response = it->second;
    }
    size_t total = 0;
    for (const auto& part : response.body_parts) total += part.size();
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", response.status, response.reason);
    // A 204 answer must not carry Content-Length; other empty bodies get an explicit 0.
    if (response.content_length && response.status != 204) head += fmt::format("Content-Length: {}\r\n", total);
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    head += "\r\n";
    send_all(connection, head);
    for (const auto& part : response.body_parts) send_all(connection, part);
  }

  static void send_all(const Connection& connection, std::string_view data) {
    while (!data.empty()) {
      // A send may take only part of the data, so the rest is retried. On an error the remainder
      // is dropped, and serve_loop closes the connection.
      ssize_t sent = connection.send(data);
      if (sent <= 0) return;
      data.remove_prefix(static_cast<size_t>(sent));
    }
  }

  std::unique_ptr<TlsContext> tls_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> routes_;
  std::vector<RecordedRequest> requests_;
};

// A port on which nothing listens: bound, then released.
inline int closed_port() {
  // The socket never listens, so connecting to the port is refused. Nothing reserves the number
  // after the close, so use it soon.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace brisel::updater::testing
