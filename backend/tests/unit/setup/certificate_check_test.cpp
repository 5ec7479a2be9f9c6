/*
 * Generates keys and certificates with OpenSSL, writes them as PEM files into a temporary folder,
 * and runs check_certificate_files on pairs of paths. One table holds the accepted pairs and the
 * faulty ones, each fault with a piece of the message it must produce. Validity periods are set
 * relative to the current time, so the files do not go stale as fixtures checked in would.
 */
#include "setup/certificate_check.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../http/temp_folder.hpp"

namespace brisel::setup {
namespace {

using http::testing_support::TempFolder;

// OpenSSL objects must be released by their own free functions, so the unique_ptr aliases below
// need these deleters.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

Key new_key() { return Key(EVP_EC_gen("P-256")); }

// A self-signed certificate valid from `from` to `until` seconds after now.
Cert certificate_for(EVP_PKEY* key, long from, long until) {
  Cert cert(X509_new());
  // The version field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
  // The offset is in seconds from now and may be negative: -24 * 3600 is this time yesterday.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), from);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), until);
  // The certificate takes its own reference to the key, so the caller still owns the one it
  // passed.
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("brisel.example.com"), -1, -1, 0);
  // An issuer equal to the subject is what makes the certificate self-issued.
  X509_set_issuer_name(cert.get(), name);
  // Signing comes last because the signature covers the fields set above; a later change would
  // invalidate it.
  X509_sign(cert.get(), key, EVP_sha256());
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  // The data pointer belongs to the BIO, so the bytes are copied before BIO_free.
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

std::string pem_of(EVP_PKEY* key, const char* passphrase = nullptr) {
  BIO* bio = BIO_new(BIO_s_mem());
  // A null cipher writes the key in the clear; with a passphrase the PEM block is encrypted.
  const EVP_CIPHER* cipher = passphrase ? EVP_aes_128_cbc() : nullptr;
  PEM_write_bio_PrivateKey(bio, key, cipher, reinterpret_cast<const unsigned char*>(passphrase),
                           passphrase ? static_cast<int>(std::strlen(passphrase)) : 0, nullptr, nullptr);
  char* data = nullptr;
  long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}

TEST(CertificateCheck, AValidPairPassesAndEachFaultIsNamed) {
  constexpr long kDay = 24 * 3600;
  TempFolder folder;
  Key key = new_key();
  Key other_key = new_key();
  Cert valid = certificate_for(key.get(), -kDay, 90 * kDay);
  Cert expired = certificate_for(key.get(), -90 * kDay, -kDay);
  Cert chain_leaf = certificate_for(key.get(), -kDay, 30 * kDay);
  // The second certificate carries other_key, so the chain case passes only when the first
  // certificate in the file is the one compared with the private key.
  Cert chain_issuer = certificate_for(other_key.get(), -kDay, 300 * kDay);

  const auto cert = folder.write("fullchain.pem", pem_of(valid.get())).string();
  const auto chain = folder.write("chain.pem", pem_of(chain_leaf.get()) + pem_of(chain_issuer.get())).string();
  const auto private_key = folder.write("privkey.pem", pem_of(key.get())).string();
  const auto foreign_key = folder.write("other.pem", pem_of(other_key.get())).string();
  const auto locked_key = folder.write("locked.pem", pem_of(key.get(), "passphrase")).string();
  const auto old_cert = folder.write("expired.pem", pem_of(expired.get())).string();
  const auto not_pem = folder.write("cert.der", "this is not a certificate").string();
  // Nothing is written under this name, so the path is absolute but leads to no file.
  const auto missing = (folder.path() / "missing.pem").string();

  struct Case {
    const char* label;
    std::string cert;
    std::string key;
    std::string refusal;  // "" when the pair is accepted
  };
  // The text file without PEM serves both as certificate and as key, and the prefix in the message
  // tells which of the two settings is blamed. The relative path bears the name of a file that
  // does exist in the folder, so it is the form of the path that is refused.
  const std::vector<Case> cases = {
      {"valid pair", cert, private_key, ""},
      {"leaf first in a chain", chain, private_key, ""},
      {"key of another certificate", cert, foreign_key, "tls.key_path: the private key does not belong to the certificate"},
      {"expired certificate", old_cert, private_key, "has expired"},
      {"certificate file not PEM", not_pem, private_key, "tls.cert_path: " + not_pem + " holds no PEM certificate"},
      {"key file not PEM", cert, not_pem, "tls.key_path: "},
      {"key behind a passphrase", cert, locked_key, "without a passphrase"},
      {"certificate missing", missing, private_key, "tls.cert_path: the certificate file"},
      {"key missing", cert, missing, "tls.key_path: the private key file"},
      {"a folder for the certificate", folder.path().string(), private_key, "is not a file"},
      {"relative path", "fullchain.pem", private_key, "not an absolute path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Status checked = check_certificate_files(c.cert, c.key);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      // The refusal is a fragment of the message, so the wording around it may change.
      EXPECT_NE(checked.error().find(c.refusal), std::string::npos) << checked.error();
    }
  }
}

}  // namespace
}  // namespace brisel::setup
