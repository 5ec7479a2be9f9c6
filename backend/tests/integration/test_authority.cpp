/*
 * Builds a short-lived chain of trust with OpenSSL and writes it to disk as PEM.
 * make_test_authority generates two P-256 keys, has the authority sign its own certificate, then
 * signs the server certificate with the authority's key and name. The authority's key is not
 * written out: it is freed on return, so nothing more can be signed afterwards. The helpers report
 * failure as a null pointer or false, and make_test_authority turns that into a recorded test
 * failure.
 */
#include "test_authority.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace itest {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

// Counted from now, not from the backdated start, so the whole window spans 25 hours.
constexpr long kValidSeconds = 24L * 60 * 60;

Key new_key() { return Key(EVP_EC_gen("P-256"), EVP_PKEY_free); }

// A certificate for `common_name` valid from an hour ago (clocks differ a little) for a day,
// signed by `issuer_key`: itself when `issuer` is null.
Certificate new_certificate(const char* common_name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuer_key, long serial,
                            const std::vector<std::pair<int, const char*>>& extensions) {
  Certificate certificate(X509_new(), X509_free);
  if (!certificate) return certificate;
  X509* c = certificate.get();
  // The version field counts from zero: 2 means X.509 v3, which extensions require.
  bool ok = X509_set_version(c, 2) == 1 && ASN1_INTEGER_set(X509_get_serialNumber(c), serial) == 1 &&
            X509_gmtime_adj(X509_getm_notBefore(c), -3600) && X509_gmtime_adj(X509_getm_notAfter(c), kValidSeconds) &&
            X509_set_pubkey(c, key) == 1;
  X509_NAME* name = X509_get_subject_name(c);
  ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                                        -1, -1, 0) == 1;
  // Copies the name, so the CN must already be in it for a self-signed certificate.
  ok = ok && X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer) : name) == 1;
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // "hash" reads the subject's public key and "keyid" the issuer's key identifier, so the key is
  // set earlier and the authority carries that identifier.
  X509V3_set_ctx(&context, issuer ? issuer : c, c, nullptr, nullptr, 0);
  for (const auto& [nid, value] : extensions) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
    ok = ok && extension && X509_add_ext(c, extension, -1) == 1;
    X509_EXTENSION_free(extension);
  }
  // Signed last, because the signature covers every field above. Success is the signature's
  // length, hence > 0.
  ok = ok && X509_sign(c, issuer_key, EVP_sha256()) > 0;
  if (!ok) certificate.reset();
  return certificate;
}

// Writes the certificate when there is one, otherwise the key, without a passphrase.
bool write_pem(const std::filesystem::path& path, X509* certificate, EVP_PKEY* key) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  bool ok = certificate ? PEM_write_X509(file, certificate) == 1
                        : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  // fclose comes first so that the file is closed even after a failed write, and a failed flush
  // counts as failure.
  return std::fclose(file) == 0 && ok;
}

}  // namespace

TestAuthority make_test_authority(const std::filesystem::path& folder) {
  Key ca_key = new_key();
  Key server_key = new_key();
  if (!ca_key || !server_key) {
    ADD_FAILURE() << "OpenSSL made no P-256 key";
    return {};
  }
  Certificate ca = new_certificate("Brisel Test Authority", ca_key.get(), nullptr, ca_key.get(), 1,
                                   {{NID_basic_constraints, "critical,CA:TRUE"},
                                    {NID_key_usage, "critical,keyCertSign,cRLSign"},
                                    {NID_subject_key_identifier, "hash"}});
  Certificate server = ca ? new_certificate("localhost", server_key.get(), ca.get(), ca_key.get(), 2,
                                            {{NID_basic_constraints, "critical,CA:FALSE"},
                                             {NID_key_usage, "critical,digitalSignature"},
                                             {NID_ext_key_usage, "serverAuth"},
                                             {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
                                             {NID_authority_key_identifier, "keyid"}})
                          : Certificate(nullptr, X509_free);
  TestAuthority authority{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  // A null server also covers a failed authority. Files written before a failing one stay in the
  // folder.
  if (!server || !write_pem(authority.ca_certificate, ca.get(), nullptr) ||
      !write_pem(authority.server_certificate, server.get(), nullptr) ||
      !write_pem(authority.server_key, nullptr, server_key.get())) {
    ADD_FAILURE() << "the test authority's certificates could not be made in " << folder;
    return {};
  }
  return authority;
}

}  // namespace itest
