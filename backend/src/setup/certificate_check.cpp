/*
 * Decides whether a certificate and private key pair can be handed to Caddy, stopping at the first
 * problem with an error that starts with the setting's name. File checks by stat come first for
 * both paths, then OpenSSL parses the certificate and the key, and last the two are compared and
 * the expiry date is read. The OpenSSL objects are held in smart pointers, so the early returns
 * release them.
 */
#include "setup/certificate_check.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace brisel::setup {

namespace {

// Certificate chains and keys are a few KiB; anything far larger is not one.
constexpr off_t kMaxPemBytes = 1 << 20;

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A key protected by a passphrase is refused rather than prompted for: Caddy could not open it either.
int no_passphrase(char*, int, int, void*) { return -1; }

// The order matters: front() needs a non-empty path, and the type and size are read from what stat
// filled in. stat follows symbolic links, so a link to a regular file passes.
Status readable_file(const std::string& path, std::string_view member, std::string_view what) {
  if (path.empty()) return brisel::error(fmt::format("{}: the {} file is required", member, what));
  if (path.front() != '/') return brisel::error(fmt::format("{}: {} is not an absolute path", member, path));
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return brisel::error(fmt::format("{}: the {} file {} cannot be found: {}", member, what, path, std::strerror(errno)));
  if (!S_ISREG(info.st_mode)) return brisel::error(fmt::format("{}: {} is not a file", member, path));
  // A file of exactly 1048576 bytes still passes.
  if (info.st_size > kMaxPemBytes) return brisel::error(fmt::format("{}: {} is too large to be a {} file", member, path, what));
  return {};
}

std::unique_ptr<BIO, BioFree> open_file(const std::string& path) { return std::unique_ptr<BIO, BioFree>(BIO_new_file(path.c_str(), "r")); }

}  // namespace

Status check_certificate_files(const std::string& cert_path, const std::string& key_path) {
  if (auto st = readable_file(cert_path, "tls.cert_path", "certificate"); !st) return st;
  if (auto st = readable_file(key_path, "tls.key_path", "private key"); !st) return st;

  // OpenSSL's error queue belongs to this thread: leave it empty for whoever comes next.
  struct ClearErrors {
    // Declared ahead of the BIOs, certificate and key, so it is destroyed after them and runs on
    // each return below.
    ~ClearErrors() { ERR_clear_error(); }
  } clear_errors;

  auto cert_bio = open_file(cert_path);
  if (!cert_bio)
    return brisel::error(fmt::format("tls.cert_path: the certificate file {} cannot be read: {}", cert_path, std::strerror(errno)));
  // Reads the first certificate in the file; a chain after it is not looked at.
  std::unique_ptr<X509, X509Free> cert(PEM_read_bio_X509(cert_bio.get(), nullptr, no_passphrase, nullptr));
  if (!cert) return brisel::error(fmt::format("tls.cert_path: {} holds no PEM certificate", cert_path));

  auto key_bio = open_file(key_path);
  if (!key_bio)
    return brisel::error(fmt::format("tls.key_path: the private key file {} cannot be read: {}", key_path, std::strerror(errno)));
  // The callback's -1 makes an encrypted key fail to load here, where OpenSSL's default callback
  // would prompt on the terminal.
  std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, no_passphrase, nullptr));
  if (!key)
    return brisel::error(fmt::format("tls.key_path: {} holds no PEM private key without a passphrase", key_path));

  if (X509_check_private_key(cert.get(), key.get()) != 1)
    return brisel::error("tls.key_path: the private key does not belong to the certificate");
  // The comparison gives 0 when the date cannot be read, so such a certificate is refused along
  // with expired ones.
  if (X509_cmp_current_time(X509_get0_notAfter(cert.get())) <= 0)
    return brisel::error(fmt::format("tls.cert_path: the certificate in {} has expired", cert_path));
  return {};
}

}  // namespace brisel::setup
